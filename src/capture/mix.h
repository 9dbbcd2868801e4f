#pragma once
// The three steps every piece of audio passes before the speech program or the page gets it:
// each track to 16 kHz, the two tracks mixed with the microphone ducked under system sound, the
// mix as a 16 kHz mono 16-bit WAV file in memory. All are pure functions of their input.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_timing.h"
#include "core/result.h"

namespace quillary {

class Track;

// 20 ms at 16 kHz: the unit in which the mixer decides whether system sound is playing.
inline constexpr size_t kMixFrame = 320;
inline constexpr size_t kWavHeaderSize = 44;

// Linear interpolation to 16000 Hz, without a low-pass filter. An empty input or rate 0 gives an
// empty result; rate 16000 gives a copy.
std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t rate);
// The same, read straight from a captured track's blocks (no contiguous copy first).
std::vector<float> resample_to_16k(const Track& samples, uint32_t rate);

// Adds the two 16 kHz tracks, muting the microphone from 300 ms before to 100 ms after every
// 20 ms frame in which the system track is audible (RMS above 0.01), so that the far side's
// voice picked up again by the microphone is not heard twice. The mix is as long as the longer
// track and clamped to -1..1.
std::vector<float> mix_system_and_mic(std::span<const float> system, std::span<const float> mic);

// A canonical 44-byte-header PCM WAV file, 16000 Hz, mono, 16 bits. Fails only when the data
// would not fit the format's 32-bit size fields.
Result<std::vector<uint8_t>> encode_wav(std::span<const float> samples);

// The same into a buffer the caller keeps between calls.
Status encode_wav_into(std::span<const float> samples, std::vector<uint8_t>& out);

// ---- In blocks ---------------------------------------------------------------------------------
//
// An hour of two 48 kHz tracks is 1.4 GB; the stop resamples, mixes and encodes it block by
// block into its destination, so no full-length intermediate is ever made. A live chunk, a
// whole recording and a recovered one all go through mix_piece; the functions above are it
// on whole inputs.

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

// A stretch of both tracks mixed on its own, as a live chunk is: [first, first + count) of each.
struct MixPiece {
    uint64_t system_first = 0;
    uint64_t system_count = 0;
    uint64_t mic_first = 0;
    uint64_t mic_count = 0;
};

// The 16 kHz length of a mixed piece.
uint64_t mixed_length(const MixPiece& piece, uint32_t system_rate, uint32_t mic_rate);

using MixSink = std::function<Status(std::span<const float> mixed)>;
using ByteSink = std::function<Status(std::span<const uint8_t> bytes)>;

// A piece of both tracks resampled to 16 kHz and mixed, handed to `sink` in blocks of 2 s.
Status mix_piece(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                 const MixPiece& piece, const MixSink& sink);
// The same, the whole mix into `out` (what it held replaced, its room kept between calls).
Status mix_piece_into(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                      const MixPiece& piece, std::vector<float>& out);

// One WAV file of the pieces' mixes, one after another, written to `sink` in blocks. Answers
// the number of 16 kHz samples; fails as encode_wav does, or with the source's or sink's text.
Result<uint64_t> stream_mixed_wav(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                                  std::span<const MixPiece> pieces, const ByteSink& sink);

// Standard Base64 (core's encoder) written as the bytes come; `finish` adds the last group and
// its padding.
class Base64Stream {
public:
    explicit Base64Stream(std::string& out) : m_out(out) {}
    void append(std::span<const uint8_t> bytes);
    void finish();
    // The length of the Base64 text of `bytes` bytes.
    static uint64_t encoded_size(uint64_t bytes) { return (bytes + 2) / 3 * 4; }

private:
    std::string& m_out;
    uint8_t m_carry[3] = {};
    size_t m_carried = 0;
};

}  // namespace quillary
