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
template <class Read>
std::vector<float> resample(size_t n, uint32_t rate, Read read) {
    // The position of output i is i * rate / 16000 input samples. Stepping it as a whole part and
    // a remainder in sixteen-thousandths keeps it exact at any length; a floating-point position
    // runs out of precision after about 17 minutes and starts reading the same input twice.
    const uint64_t m = static_cast<uint64_t>(n) * kSpeechRate / rate;
    std::vector<float> out(m);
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
    return out;
}

}  // namespace

std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t rate) {
    const size_t n = samples.size();
    if (n == 0 || rate == 0) return {};
    if (rate == kSpeechRate) return std::vector<float>(samples.begin(), samples.end());
    const float* in = samples.data();
    return resample(n, rate, [in](uint64_t j) { return in[j]; });
}

std::vector<float> resample_to_16k(const Track& samples, uint32_t rate) {
    const size_t n = samples.size();
    if (n == 0 || rate == 0) return {};
    if (rate == kSpeechRate) return samples.to_vector();
    return resample(n, rate, [&samples](uint64_t j) { return samples.at(j); });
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
    const size_t n = std::max(system.size(), mic.size());
    if (n == 0) return {};
    const size_t frames = (n + kMixFrame - 1) / kMixFrame;

    std::vector<uint8_t> active(frames);
    for (size_t f = 0; f < frames; ++f) active[f] = frame_is_active(system, f) ? 1 : 0;

    // A frame is muted when an active frame lies within the 15 frames before it, in it, or
    // within the 5 after it. Counting the active frames of that window as it slides keeps
    // this one pass.
    constexpr size_t kBefore = 15;
    constexpr size_t kAfter = 5;
    std::vector<float> out(n);
    size_t in_window = 0;  // active frames in [f - kBefore, f + kAfter]
    for (size_t f = 0; f < std::min(frames, kAfter + 1); ++f) in_window += active[f];
    for (size_t f = 0; f < frames; ++f) {
        const bool muted = in_window > 0;
        const size_t begin = f * kMixFrame;
        const size_t end = std::min(n, begin + kMixFrame);
        for (size_t k = begin; k < end; ++k) {
            const float s = k < system.size() ? system[k] : 0.0f;
            const float m = (!muted && k < mic.size()) ? mic[k] : 0.0f;
            float sum = s + m;
            if (sum < -1.0f) sum = -1.0f;
            else if (sum > 1.0f) sum = 1.0f;
            out[k] = sum;
        }
        // Slide the window to frame f + 1.
        if (f + kAfter + 1 < frames) in_window += active[f + kAfter + 1];
        if (f >= kBefore) in_window -= active[f - kBefore];
    }
    return out;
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

}  // namespace

Result<std::vector<uint8_t>> encode_wav(std::span<const float> samples) {
    const uint64_t data_size = static_cast<uint64_t>(samples.size()) * 2;
    if (data_size + 36 > std::numeric_limits<uint32_t>::max())
        return fail("WAV file too large: " + std::to_string(samples.size()) + " samples");

    std::vector<uint8_t> out(kWavHeaderSize + data_size);
    uint8_t* h = out.data();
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

    uint8_t* p = h + kWavHeaderSize;
    for (float x : samples) {
        put_u16(p, static_cast<uint16_t>(to_pcm16(x)));
        p += 2;
    }
    return out;
}

}  // namespace quillary
