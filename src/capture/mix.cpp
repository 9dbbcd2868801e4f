// This file is compiled with -ffp-contract=off: the interpolation and the level measurement
// must round every operation on its own, or the same recording would mix differently from one
// compiler or machine to the next.

#include "capture/mix.h"

#include "capture/sample_buffer.h"
#include "core/base64.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quillary {

namespace {

// Frames muted from 15 before to 5 after an active frame (300 ms before, 100 ms after).
constexpr size_t kBefore = 15;
constexpr size_t kAfter = 5;

float mixed_sample(float s, float m, bool muted) {
    float sum = s + (muted ? 0.0f : m);
    if (sum < -1.0f)
        sum = -1.0f;
    else if (sum > 1.0f)
        sum = 1.0f;
    return sum;
}

}  // namespace

namespace {

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t to_pcm16(float x) {
    // A NaN would make the conversion below undefined; it carries no sound, so it becomes
    // silence.
    if (std::isnan(x)) return 0;
    x = std::clamp(x, -1.0f, 1.0f);
    float scaled = x * 32767.0f;
    scaled = std::clamp(scaled, -32768.0f, 32767.0f);
    return static_cast<int16_t>(scaled);  // truncates toward zero
}

Status wav_fits(uint64_t samples) {
    if (samples * 2 + 36 > std::numeric_limits<uint32_t>::max())
        return fail("WAV file too large: " + std::to_string(samples) + " samples");
    return {};
}

void put_wav_header(uint8_t* h, uint64_t samples) {
    const uint64_t data_size = samples * 2;
    std::copy_n("RIFF", 4, h);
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
    out.clear();
    TRY_STATUS(wav_fits(samples.size()));
    out.resize(kWavHeaderSize + samples.size() * 2);
    put_wav_header(out.data(), samples.size());
    put_pcm16(out.data() + kWavHeaderSize, samples);
    return {};
}

// ---- The whole recording, in blocks ----

Status SpanSource::read(uint64_t first, std::span<float> out) {
    const uint64_t size = m_samples.size();
    const size_t n = first >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(size - first, out.size()));
    std::copy_n(m_samples.data() + first, n, out.data());
    std::fill(out.begin() + static_cast<ptrdiff_t>(n), out.end(), 0.0f);
    return {};
}

Status TrackSource::read(uint64_t first, std::span<float> out) {
    const uint64_t size = m_track.size();
    size_t done = 0;
    while (done < out.size() && first + done < size) {
        const uint64_t i = first + done;
        const size_t in_block = static_cast<size_t>(i % Track::kBlockSamples);
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>({Track::kBlockSamples - in_block, size - i, out.size() - done}));
        const float* block = m_track.block(static_cast<size_t>(i / Track::kBlockSamples));
        std::copy_n(block + in_block, n, out.data() + done);
        done += n;
    }
    std::fill(out.begin() + static_cast<ptrdiff_t>(done), out.end(), 0.0f);
    return {};
}

namespace {

uint64_t length_at_16k(uint64_t count, uint32_t rate) {
    return (count == 0 || rate == 0) ? 0 : count * kSpeechRate / rate;
}

// The one resampler: outputs [i0, i1) of one track of a piece at 16 kHz, by linear
// interpolation without a low-pass filter. Output i reads inputs floor(i * rate / 16000) and the
// next one, weighted by the remainder; stepping the position as a whole part and a remainder in
// sixteen-thousandths keeps it exact at any length (a floating-point position runs out of
// precision after about 17 minutes). `input` is scratch.
Status resample_block(SampleSource& source, uint64_t first, uint64_t count, uint32_t rate, uint64_t i0, uint64_t i1,
                      std::vector<float>& input, float* out) {
    if (i0 >= i1) return {};
    if (rate == kSpeechRate) return source.read(first + i0, std::span(out, static_cast<size_t>(i1 - i0)));
    const uint64_t j0 = i0 * rate / kSpeechRate;
    const uint64_t j_last = std::min<uint64_t>((i1 - 1) * rate / kSpeechRate + 1, count - 1);
    input.resize(static_cast<size_t>(j_last - j0 + 1));
    TRY_STATUS(source.read(first + j0, input));
    uint64_t j = j0;
    uint64_t part = (i0 * rate) % kSpeechRate;
    const uint64_t whole_step = rate / kSpeechRate;
    const uint64_t part_step = rate % kSpeechRate;
    for (uint64_t i = i0; i < i1; ++i) {
        const float a = input[std::min<uint64_t>(j, count - 1) - j0];
        const float b = input[std::min<uint64_t>(j + 1, count - 1) - j0];
        const float frac = static_cast<float>(part) / static_cast<float>(kSpeechRate);
        out[i - i0] = (b - a) * frac + a;
        j += whole_step;
        part += part_step;
        if (part >= kSpeechRate) {
            part -= kSpeechRate;
            ++j;
        }
    }
    return {};
}

// 100 mixing frames, 2 s at 16 kHz.
constexpr uint64_t kBlockFrames = 100;
constexpr uint64_t kBlockSamples16 = kBlockFrames * kMixFrame;

}  // namespace

Status mix_piece(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                 const MixPiece& piece, const MixSink& sink) {
    const uint64_t sys_n = length_at_16k(piece.system_count, system_rate);
    const uint64_t mic_n = length_at_16k(piece.mic_count, mic_rate);
    const uint64_t n = std::max(sys_n, mic_n);
    if (n == 0) return {};
    const uint64_t frames = (n + kMixFrame - 1) / kMixFrame;
    std::vector<float> input, system16(kBlockSamples16), mic16(kBlockSamples16), mixed(kBlockSamples16);

    // First pass: which frames have system sound (RMS, summed in sample order in single
    // precision, strictly above 0.01); the count of active frames before each frame then tells
    // at once whether a window holds one.
    std::vector<uint32_t> active_before(static_cast<size_t>(frames) + 1, 0);
    for (uint64_t f0 = 0; f0 < frames; f0 += kBlockFrames) {
        const uint64_t f1 = std::min(frames, f0 + kBlockFrames);
        const uint64_t i0 = f0 * kMixFrame;
        const uint64_t i1 = std::min(sys_n, f1 * kMixFrame);
        if (i0 < i1)
            TRY_STATUS(resample_block(system, piece.system_first, piece.system_count, system_rate, i0, i1, input,
                                      system16.data()));
        for (uint64_t f = f0; f < f1; ++f) {
            const uint64_t begin = f * kMixFrame;
            bool on = false;
            if (begin < sys_n) {
                const uint64_t end = std::min(sys_n, begin + kMixFrame);
                float sum = 0.0f;
                for (uint64_t k = begin; k < end; ++k) {
                    const float x = system16[k - i0];
                    sum += x * x;
                }
                on = std::sqrt(sum / static_cast<float>(end - begin)) > 0.01f;
            }
            active_before[f + 1] = active_before[f] + (on ? 1 : 0);
        }
    }

    // Second pass: both tracks again, mixed.
    for (uint64_t f0 = 0; f0 < frames; f0 += kBlockFrames) {
        const uint64_t f1 = std::min(frames, f0 + kBlockFrames);
        const uint64_t i0 = f0 * kMixFrame;
        const uint64_t i_end = std::min(n, f1 * kMixFrame);
        const uint64_t s1 = std::min(sys_n, i_end);
        const uint64_t m1 = std::min(mic_n, i_end);
        if (i0 < s1)
            TRY_STATUS(resample_block(system, piece.system_first, piece.system_count, system_rate, i0, s1, input,
                                      system16.data()));
        if (i0 < m1)
            TRY_STATUS(resample_block(mic, piece.mic_first, piece.mic_count, mic_rate, i0, m1, input, mic16.data()));
        for (uint64_t f = f0; f < f1; ++f) {
            const uint64_t lo = f >= kBefore ? f - kBefore : 0;
            const uint64_t hi = std::min(frames, f + kAfter + 1);
            const bool muted = active_before[hi] - active_before[lo] > 0;
            const uint64_t end = std::min(n, (f + 1) * kMixFrame);
            for (uint64_t k = f * kMixFrame; k < end; ++k) {
                const float s = k < s1 ? system16[k - i0] : 0.0f;
                const float m = k < m1 ? mic16[k - i0] : 0.0f;
                mixed[k - i0] = mixed_sample(s, m, muted);
            }
        }
        TRY_STATUS(sink(std::span<const float>(mixed.data(), static_cast<size_t>(i_end - i0))));
    }
    return {};
}

Status mix_piece_into(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                      const MixPiece& piece, std::vector<float>& out) {
    out.clear();
    out.reserve(static_cast<size_t>(mixed_length(piece, system_rate, mic_rate)));
    return mix_piece(system, system_rate, mic, mic_rate, piece, [&out](std::span<const float> mixed) {
        out.insert(out.end(), mixed.begin(), mixed.end());
        return Status();
    });
}

uint64_t mixed_length(const MixPiece& piece, uint32_t system_rate, uint32_t mic_rate) {
    return std::max(length_at_16k(piece.system_count, system_rate), length_at_16k(piece.mic_count, mic_rate));
}

Result<uint64_t> stream_mixed_wav(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                                  std::span<const MixPiece> pieces, const ByteSink& sink) {
    uint64_t total = 0;
    for (const auto& piece : pieces) total += mixed_length(piece, system_rate, mic_rate);
    TRY_STATUS(wav_fits(total));
    uint8_t header[kWavHeaderSize];
    put_wav_header(header, total);
    TRY_STATUS(sink(header));
    std::vector<uint8_t> bytes;
    const MixSink to_pcm = [&](std::span<const float> mixed) -> Status {
        bytes.resize(mixed.size() * 2);
        put_pcm16(bytes.data(), mixed);
        return sink(bytes);
    };
    for (const auto& piece : pieces) TRY_STATUS(mix_piece(system, system_rate, mic, mic_rate, piece, to_pcm));
    return total;
}

void Base64Stream::append(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (m_carried > 0 && m_carried < 3 && i < bytes.size()) m_carry[m_carried++] = bytes[i++];
    if (m_carried == 3) {
        m_out += encode_base64(std::span<const uint8_t>(m_carry, 3));
        m_carried = 0;
    }
    const size_t whole = (bytes.size() - i) / 3 * 3;
    m_out += encode_base64(bytes.subspan(i, whole));
    for (i += whole; i < bytes.size(); ++i) m_carry[m_carried++] = bytes[i];
}

void Base64Stream::finish() {
    if (m_carried == 0) return;
    m_out += encode_base64(std::span<const uint8_t>(m_carry, m_carried));
    m_carried = 0;
}

// ---- On whole inputs ----

namespace {

// All `n` samples of a source at 16 kHz, in one block.
std::vector<float> resample_all(SampleSource& source, uint64_t n, uint32_t rate) {
    if (n == 0 || rate == 0) return {};
    std::vector<float> out(static_cast<size_t>(length_at_16k(n, rate)));
    std::vector<float> input;
    resample_block(source, 0, n, rate, 0, out.size(), input, out.data()).value();
    return out;
}

}  // namespace

std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t rate) {
    SpanSource source(samples);
    return resample_all(source, samples.size(), rate);
}

std::vector<float> resample_to_16k(const Track& samples, uint32_t rate) {
    TrackSource source(samples);
    return resample_all(source, samples.size(), rate);
}

std::vector<float> mix_system_and_mic(std::span<const float> system, std::span<const float> mic) {
    std::vector<float> out;
    SpanSource system_source(system);
    SpanSource mic_source(mic);
    const MixPiece whole{0, system.size(), 0, mic.size()};
    mix_piece_into(system_source, kSpeechRate, mic_source, kSpeechRate, whole, out).value();
    return out;
}

}  // namespace quillary
