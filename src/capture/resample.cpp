// This file is compiled with -ffp-contract=off: the interpolation must round every operation on
// its own, or the same recording would mix differently from one compiler or machine to the next.

#include "capture/resample.h"

#include <algorithm>

#include "capture/capture_timing.h"
#include "capture/sample_buffer.h"

namespace quillary {

uint64_t length_at_16k(uint64_t count, uint32_t rate) {
    return (count == 0 || rate == 0) ? 0 : count * kSpeechRate / rate;
}

// Output i reads inputs floor(i * rate / 16000) and the next one, weighted by the remainder;
// stepping the position as a whole part and a remainder in sixteen-thousandths keeps it exact at
// any length (a floating-point position runs out of precision after about 17 minutes).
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

}  // namespace quillary
