#pragma once
// The three steps every piece of audio passes before the speech program or the page gets it:
// each track to 16 kHz, the two tracks mixed with the microphone ducked under system sound, the
// mix as a 16 kHz mono 16-bit WAV file in memory. All are pure functions of their input.

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace quillary {

class Track;

inline constexpr uint32_t kSpeechRate = 16000;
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

}  // namespace quillary
