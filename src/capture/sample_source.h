#pragma once
// Where the resampler and the mixer read a track from: samples in memory, a captured track in
// place, or (recording_spool.h) a track spooled on disk. An hour of two 48 kHz tracks is 1.4 GB,
// so a stop reads its tracks block by block through these and never copies one whole.

#include <cstdint>
#include <span>

#include "core/result.h"

namespace quillary {

class Track;

// Samples [first, first + out.size()) of a track; past its end reads as silence.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual Status read(uint64_t first, std::span<float> out) = 0;
};

// Samples in memory.
class SpanSource final : public SampleSource {
public:
    explicit SpanSource(std::span<const float> samples) : m_samples(samples) {}
    Status read(uint64_t first, std::span<float> out) override;

private:
    std::span<const float> m_samples;
};

// A captured track read in place.
class TrackSource final : public SampleSource {
public:
    explicit TrackSource(const Track& track) : m_track(track) {}
    Status read(uint64_t first, std::span<float> out) override;

private:
    const Track& m_track;
};

}  // namespace quillary
