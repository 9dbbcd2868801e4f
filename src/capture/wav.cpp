// This file is compiled with -ffp-contract=off, as the other audio steps are, so that a
// recording encodes the same on every machine.

#include "capture/wav.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "capture/capture_timing.h"

namespace quillary {
namespace {

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Lowest byte first, as WAV wants it, whatever the machine's own order: 44 is stored as 2C 00 00
// 00.
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t to_pcm16(float x) {
    // A NaN would make the conversion below undefined; it carries no sound, so it becomes
    // silence.
    if (std::isnan(x)) return 0;
    // Louder samples are cut off at full scale instead of wrapping round. The scale is the same
    // both ways: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16383.5, stored as 16383.
    x = std::clamp(x, -1.0f, 1.0f);
    float scaled = x * 32767.0f;
    scaled = std::clamp(scaled, -32768.0f, 32767.0f);
    return static_cast<int16_t>(scaled);  // truncates toward zero
}

Status wav_fits(uint64_t samples) {
    // The larger of the two size fields holds the data plus 36 bytes of header, so 2147483629
    // samples are the most that fit.
    if (samples * 2 + 36 > std::numeric_limits<uint32_t>::max())
        return fail("WAV file too large: " + std::to_string(samples) + " samples");
    return {};
}

void put_wav_header(uint8_t* h, uint64_t samples) {
    const uint64_t data_size = samples * 2;
    std::copy_n("RIFF", 4, h);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    put_u32(h + 4, static_cast<uint32_t>(36 + data_size));
    std::copy_n("WAVE", 4, h + 8);
    std::copy_n("fmt ", 4, h + 12);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, 1);
    put_u32(h + 24, kSpeechRate);
    put_u32(h + 28, kSpeechRate * 2);
    put_u16(h + 32, 2);
    put_u16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    put_u32(h + 40, static_cast<uint32_t>(data_size));
}

void put_pcm16(uint8_t* p, std::span<const float> samples) {
    for (float x : samples) {
        put_u16(p, static_cast<uint16_t>(to_pcm16(x)));
        p += 2;
    }
}

}  // namespace

Result<std::vector<uint8_t>> encode_wav(std::span<const float> samples) {
    std::vector<uint8_t> out;
    TRY_STATUS(encode_wav_into(samples, out));
    return out;
}

Status encode_wav_into(std::span<const float> samples, std::vector<uint8_t>& out) {
    // Clearing first leaves the buffer empty on failure, yet keeps its memory for the next call.
    out.clear();
    TRY_STATUS(wav_fits(samples.size()));
    out.resize(kWavHeaderSize + samples.size() * 2);
    put_wav_header(out.data(), samples.size());
    put_pcm16(out.data() + kWavHeaderSize, samples);
    return {};
}

Result<uint64_t> stream_mixed_wav(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                                  std::span<const MixPiece> pieces, const ByteSink& sink) {
    uint64_t total = 0;
    // The header goes out before any audio and the sink cannot go back, so the sizes are computed
    // ahead. They are right only as long as mix_piece delivers exactly mixed_length samples for
    // each piece.
    for (const auto& piece : pieces) total += mixed_length(piece, system_rate, mic_rate);
    TRY_STATUS(wav_fits(total));
    uint8_t header[kWavHeaderSize];
    put_wav_header(header, total);
    TRY_STATUS(sink(header));
    std::vector<uint8_t> bytes;
    // One buffer serves all blocks, so the bytes a sink gets are valid only during that call.
    const MixSink to_pcm = [&](std::span<const float> mixed) -> Status {
        bytes.resize(mixed.size() * 2);
        put_pcm16(bytes.data(), mixed);
        return sink(bytes);
    };
    // An error here comes after the header and perhaps some audio were written, so the caller has
    // to discard what its sink received.
    for (const auto& piece : pieces) TRY_STATUS(mix_piece(system, system_rate, mic, mic_rate, piece, to_pcm));
    return total;
}

}  // namespace quillary
