// This file is compiled with -ffp-contract=off: the interpolation and the level measurement
// must round every operation on its own, or the same recording would mix differently from one
// compiler or machine to the next.

#include "capture/dsp.h"

#include "capture/sample_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quillary {

namespace {

// `read(j)` gives input sample j; the reads move forward only.
template <class Read> void resample(size_t n, uint32_t rate, Read read, std::vector<float>& out) {
    // The position of output i is i * rate / 16000 input samples. Stepping it as a whole part and
    // a remainder in sixteen-thousandths keeps it exact at any length; a floating-point position
    // runs out of precision after about 17 minutes and starts reading the same input twice.
    const uint64_t m = static_cast<uint64_t>(n) * kSpeechRate / rate;
    out.resize(m);
    const uint64_t whole_step = rate / kSpeechRate;
    const uint64_t part_step = rate % kSpeechRate;
    uint64_t j = 0;
    uint64_t part = 0;
    for (uint64_t i = 0; i < m; ++i) {
        const float a = read(std::min<uint64_t>(j, n - 1));
        const float b = read(std::min<uint64_t>(j + 1, n - 1));
        const float frac = static_cast<float>(part) / static_cast<float>(kSpeechRate);
        out[i] = (b - a) * frac + a;
        j += whole_step;
        part += part_step;
        if (part >= kSpeechRate) {
            part -= kSpeechRate;
            ++j;
        }
    }
}

}  // namespace

std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t rate) {
    const size_t n = samples.size();
    if (n == 0 || rate == 0) return {};
    if (rate == kSpeechRate) return std::vector<float>(samples.begin(), samples.end());
    const float* in = samples.data();
    std::vector<float> out;
    resample(
        n, rate, [in](uint64_t j) { return in[j]; }, out);
    return out;
}

std::vector<float> resample_to_16k(const Track& samples, uint32_t rate) {
    std::vector<float> out;
    resample_to_16k_into(samples, rate, out);
    return out;
}

void resample_to_16k_into(const Track& samples, uint32_t rate, std::vector<float>& out) {
    const size_t n = samples.size();
    out.clear();
    if (n == 0 || rate == 0) return;
    if (rate == kSpeechRate) {
        out.resize(n);
        TrackSource(samples).read(0, out).value();
        return;
    }
    resample(
        n, rate, [&samples](uint64_t j) { return samples.at(j); }, out);
}

namespace {

// Whether the system track is audible in frame f: its RMS, summed in sample order in single
// precision, is strictly above 0.01. Frames past the end of the track are silent.
bool frame_is_active(std::span<const float> system, size_t f) {
    const size_t begin = f * kMixFrame;
    if (begin >= system.size()) return false;
    const size_t end = std::min(system.size(), begin + kMixFrame);
    float sum = 0.0f;
    for (size_t k = begin; k < end; ++k) sum += system[k] * system[k];
    const float rms = std::sqrt(sum / static_cast<float>(end - begin));
    return rms > 0.01f;
}

}  // namespace

std::vector<float> mix_system_and_mic(std::span<const float> system, std::span<const float> mic) {
    std::vector<float> out;
    std::vector<uint8_t> active;
    mix_system_and_mic_into(system, mic, out, active);
    return out;
}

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

void mix_system_and_mic_into(std::span<const float> system, std::span<const float> mic, std::vector<float>& out,
                             std::vector<uint8_t>& active) {
    const size_t n = std::max(system.size(), mic.size());
    out.clear();
    if (n == 0) return;
    const size_t frames = (n + kMixFrame - 1) / kMixFrame;

    active.resize(frames);
    for (size_t f = 0; f < frames; ++f) active[f] = frame_is_active(system, f) ? 1 : 0;

    // A frame is muted when an active frame lies within the 15 frames before it, in it, or
    // within the 5 after it. Counting the active frames of that window as it slides keeps
    // this one pass.
    out.resize(n);
    size_t in_window = 0;  // active frames in [f - kBefore, f + kAfter]
    for (size_t f = 0; f < std::min(frames, kAfter + 1); ++f) in_window += active[f];
    for (size_t f = 0; f < frames; ++f) {
        const bool muted = in_window > 0;
        const size_t begin = f * kMixFrame;
        const size_t end = std::min(n, begin + kMixFrame);
        for (size_t k = begin; k < end; ++k) {
            const float s = k < system.size() ? system[k] : 0.0f;
            const float m = k < mic.size() ? mic[k] : 0.0f;
            out[k] = mixed_sample(s, m, muted);
        }
        // Slide the window to frame f + 1.
        if (f + kAfter + 1 < frames) in_window += active[f + kAfter + 1];
        if (f >= kBefore) in_window -= active[f - kBefore];
    }
}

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

// Outputs [i0, i1) of one track of a piece resampled to 16 kHz, exactly as resample() makes
// them: output i reads inputs floor(i * rate / 16000) and the next one, weighted by the
// remainder. `input` is scratch.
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

struct StreamBuffers {
    std::vector<float> input;
    std::vector<float> system16;
    std::vector<float> mic16;
    std::vector<uint8_t> bytes;
};

Status stream_piece(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                    const MixPiece& piece, const ByteSink& sink, StreamBuffers& b) {
    const uint64_t sys_n = length_at_16k(piece.system_count, system_rate);
    const uint64_t mic_n = length_at_16k(piece.mic_count, mic_rate);
    const uint64_t n = std::max(sys_n, mic_n);
    if (n == 0) return {};
    const uint64_t frames = (n + kMixFrame - 1) / kMixFrame;

    // First pass: which frames have system sound; the count of active frames before each
    // frame then tells at once whether a window holds one.
    std::vector<uint32_t> active_before(static_cast<size_t>(frames) + 1, 0);
    b.system16.resize(kBlockSamples16);
    for (uint64_t f0 = 0; f0 < frames; f0 += kBlockFrames) {
        const uint64_t f1 = std::min(frames, f0 + kBlockFrames);
        const uint64_t i0 = f0 * kMixFrame;
        const uint64_t i1 = std::min(sys_n, f1 * kMixFrame);
        if (i0 < i1)
            TRY_STATUS(resample_block(system, piece.system_first, piece.system_count, system_rate, i0, i1, b.input,
                                      b.system16.data()));
        for (uint64_t f = f0; f < f1; ++f) {
            const uint64_t begin = f * kMixFrame;
            bool on = false;
            if (begin < sys_n) {
                const uint64_t end = std::min(sys_n, begin + kMixFrame);
                float sum = 0.0f;
                for (uint64_t k = begin; k < end; ++k) {
                    const float x = b.system16[k - i0];
                    sum += x * x;
                }
                on = std::sqrt(sum / static_cast<float>(end - begin)) > 0.01f;
            }
            active_before[f + 1] = active_before[f] + (on ? 1 : 0);
        }
    }

    // Second pass: both tracks again, mixed and encoded.
    b.mic16.resize(kBlockSamples16);
    b.bytes.resize(kBlockSamples16 * 2);
    for (uint64_t f0 = 0; f0 < frames; f0 += kBlockFrames) {
        const uint64_t f1 = std::min(frames, f0 + kBlockFrames);
        const uint64_t i0 = f0 * kMixFrame;
        const uint64_t i_end = std::min(n, f1 * kMixFrame);
        const uint64_t s1 = std::min(sys_n, i_end);
        const uint64_t m1 = std::min(mic_n, i_end);
        if (i0 < s1)
            TRY_STATUS(resample_block(system, piece.system_first, piece.system_count, system_rate, i0, s1, b.input,
                                      b.system16.data()));
        if (i0 < m1)
            TRY_STATUS(
                resample_block(mic, piece.mic_first, piece.mic_count, mic_rate, i0, m1, b.input, b.mic16.data()));
        uint8_t* p = b.bytes.data();
        for (uint64_t f = f0; f < f1; ++f) {
            const uint64_t lo = f >= kBefore ? f - kBefore : 0;
            const uint64_t hi = std::min(frames, f + kAfter + 1);
            const bool muted = active_before[hi] - active_before[lo] > 0;
            const uint64_t begin = f * kMixFrame;
            const uint64_t end = std::min(n, begin + kMixFrame);
            for (uint64_t k = begin; k < end; ++k) {
                const float s = k < s1 ? b.system16[k - i0] : 0.0f;
                const float m = k < m1 ? b.mic16[k - i0] : 0.0f;
                put_u16(p, static_cast<uint16_t>(to_pcm16(mixed_sample(s, m, muted))));
                p += 2;
            }
        }
        TRY_STATUS(sink(std::span<const uint8_t>(b.bytes.data(), static_cast<size_t>(p - b.bytes.data()))));
    }
    return {};
}

}  // namespace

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
    StreamBuffers buffers;
    for (const auto& piece : pieces) TRY_STATUS(stream_piece(system, system_rate, mic, mic_rate, piece, sink, buffers));
    return total;
}

namespace {
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void put_group(std::string& out, uint8_t a, uint8_t b, uint8_t c) {
    const uint32_t v = (uint32_t{a} << 16) | (uint32_t{b} << 8) | c;
    const char group[4] = {kBase64Alphabet[(v >> 18) & 63], kBase64Alphabet[(v >> 12) & 63],
                           kBase64Alphabet[(v >> 6) & 63], kBase64Alphabet[v & 63]};
    out.append(group, 4);
}
}  // namespace

void Base64Stream::append(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (m_carried > 0 && m_carried < 3 && i < bytes.size()) {
        if (m_carried == 2) {
            put_group(m_out, m_carry[0], m_carry[1], bytes[i++]);
            m_carried = 0;
        } else {
            m_carry[m_carried++] = bytes[i++];
        }
    }
    for (; i + 3 <= bytes.size(); i += 3) put_group(m_out, bytes[i], bytes[i + 1], bytes[i + 2]);
    for (; i < bytes.size(); ++i) m_carry[m_carried++] = bytes[i];
}

void Base64Stream::finish() {
    if (m_carried == 0) return;
    const uint8_t a = m_carry[0];
    const uint8_t b = m_carried == 2 ? m_carry[1] : 0;
    const size_t at = m_out.size();
    put_group(m_out, a, b, 0);
    m_out[at + 3] = '=';
    if (m_carried == 1) m_out[at + 2] = '=';
    m_carried = 0;
}

}  // namespace quillary
