#pragma once
// The mix as a 16 kHz mono 16-bit WAV file, the last of the three steps every piece of audio
// passes before the speech program or the page gets it: whole in memory, or written in blocks as
// the pieces are mixed.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "capture/mix.h"
#include "core/result.h"

namespace quillary {

inline constexpr size_t kWavHeaderSize = 44;

// A canonical 44-byte-header PCM WAV file, 16000 Hz, mono, 16 bits. Fails only when the data
// would not fit the format's 32-bit size fields.
Result<std::vector<uint8_t>> encode_wav(std::span<const float> samples);

// The same into a buffer the caller keeps between calls.
Status encode_wav_into(std::span<const float> samples, std::vector<uint8_t>& out);

using ByteSink = std::function<Status(std::span<const uint8_t> bytes)>;

// One WAV file of the pieces' mixes, one after another, written to `sink` in blocks. Answers
// the number of 16 kHz samples; fails as encode_wav does, or with the source's or sink's text.
Result<uint64_t> stream_mixed_wav(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                                  std::span<const MixPiece> pieces, const ByteSink& sink);

}  // namespace quillary
