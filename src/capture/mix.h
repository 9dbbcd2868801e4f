#pragma once
// The two tracks at 16 kHz mixed into one, the microphone ducked under system sound: the middle
// of the three steps every piece of audio passes before the speech program or the page gets it
// (resample.h before, wav.h after). Pure functions of their input.
//
// A live chunk, a whole recording and a recovered one all go through mix_piece, block by block
// into its destination, so that no full-length intermediate is ever made; mix_system_and_mic is
// it on whole inputs.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "capture/sample_source.h"
#include "core/result.h"

namespace quillary {

// 20 ms at 16 kHz: the unit in which the mixer decides whether system sound is playing.
inline constexpr size_t kMixFrame = 320;

// Adds the two 16 kHz tracks, muting the microphone from 300 ms before to 100 ms after every
// 20 ms frame in which the system track is audible (RMS above 0.01), so that the far side's
// voice picked up again by the microphone is not heard twice. The mix is as long as the longer
// track and clamped to -1..1.
std::vector<float> mix_system_and_mic(std::span<const float> system, std::span<const float> mic);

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

// A piece of both tracks resampled to 16 kHz and mixed, handed to `sink` in blocks of 2 s.
Status mix_piece(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                 const MixPiece& piece, const MixSink& sink);
// The same, the whole mix into `out` (what it held replaced, its room kept between calls).
Status mix_piece_into(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                      const MixPiece& piece, std::vector<float>& out);

}  // namespace quillary
