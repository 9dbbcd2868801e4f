// This file is compiled with -ffp-contract=off: the level measurement must round every
// operation on its own, or the same recording would mix differently from one compiler or machine
// to the next.

#include "capture/mix.h"

#include <algorithm>
#include <cmath>

#include "capture/capture_timing.h"
#include "capture/resample.h"

namespace quillary {

namespace {

// Frames muted from 15 before to 5 after an active frame (300 ms before, 100 ms after).
constexpr size_t kBefore = 15;
constexpr size_t kAfter = 5;

// The sum is clamped, not the inputs: 0.8 and 0.5 give 1.3, returned as 1.0, while the same pair
// muted gives 0.8. A NaN fails both comparisons and comes out unchanged.
float mixed_sample(float s, float m, bool muted) {
    float sum = s + (muted ? 0.0f : m);
    if (sum < -1.0f)
        sum = -1.0f;
    else if (sum > 1.0f)
        sum = 1.0f;
    return sum;
}

// 100 mixing frames, 2 s at 16 kHz.
constexpr uint64_t kBlockFrames = 100;
// 32000 samples, the size of system16, mic16 and mixed below. They are indexed by position minus
// the block's start i0, so a block must never span more than this.
constexpr uint64_t kBlockSamples16 = kBlockFrames * kMixFrame;

}  // namespace

// The system range is read twice, first for levels and then for the mix, because muting a frame
// can depend on later frames that lie in the next block. The source must therefore be able to give
// the same range again. A failure in the second pass can come after the sink has already received
// earlier blocks.
Status mix_piece(SampleSource& system, uint32_t system_rate, SampleSource& mic, uint32_t mic_rate,
                 const MixPiece& piece, const MixSink& sink) {
    const uint64_t sys_n = length_at_16k(piece.system_count, system_rate);
    const uint64_t mic_n = length_at_16k(piece.mic_count, mic_rate);
    const uint64_t n = std::max(sys_n, mic_n);
    // With both tracks empty the sink is never called and the result is success.
    if (n == 0) return {};
    // Rounded up so that a short last frame counts: 700 samples make 3 frames, the last holding
    // 60.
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
                // Dividing by the frame's real length keeps a short last frame from measuring
                // quieter: 320 samples of 0.02 sum to 0.128 and give 0.02, and 80 such samples
                // give 0.02 too.
                on = std::sqrt(sum / static_cast<float>(end - begin)) > 0.01f;
            }
            // Frames on, off, on make the counts 0, 1, 1, 2.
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
            // The difference of the two counts is the number of active frames from lo up to, but
            // not including, hi. Capping hi at frames keeps it on the last valid index.
            const bool muted = active_before[hi] - active_before[lo] > 0;
            const uint64_t end = std::min(n, (f + 1) * kMixFrame);
            for (uint64_t k = f * kMixFrame; k < end; ++k) {
                // Beyond s1 or m1 the buffers can still hold an earlier block's samples, so these
                // bounds are what supplies the silence.
                const float s = k < s1 ? system16[k - i0] : 0.0f;
                const float m = k < m1 ? mic16[k - i0] : 0.0f;
                mixed[k - i0] = mixed_sample(s, m, muted);
            }
        }
        // The span points into mixed, which the next block overwrites, so a sink must copy what it
        // wants to keep.
        TRY_STATUS(sink(std::span<const float>(mixed.data(), static_cast<size_t>(i_end - i0))));
    }
    return {};
}

// After a failure, out keeps the blocks mixed up to that point.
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

std::vector<float> mix_system_and_mic(std::span<const float> system, std::span<const float> mic) {
    std::vector<float> out;
    SpanSource system_source(system);
    SpanSource mic_source(mic);
    const MixPiece whole{0, system.size(), 0, mic.size()};
    mix_piece_into(system_source, kSpeechRate, mic_source, kSpeechRate, whole, out).value();
    return out;
}

}  // namespace quillary
