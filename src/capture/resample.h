#pragma once
// Each track to the speech program's 16 kHz, the first of the three steps every piece of audio
// passes before the speech program or the page gets it (then mix.h, then wav.h). Pure functions
// of their input.

#include <cstdint>
#include <span>
#include <vector>

#include "capture/sample_source.h"
#include "core/result.h"

namespace quillary {

class Track;

// The 16 kHz length of `count` samples at `rate` (nothing at rate 0).
uint64_t length_at_16k(uint64_t count, uint32_t rate);

// The one resampler: outputs [i0, i1) at 16 kHz of the `count` samples of `source` from
// `first`, into `out`. `input` is scratch the caller keeps between calls.
Status resample_block(SampleSource& source, uint64_t first, uint64_t count, uint32_t rate, uint64_t i0, uint64_t i1,
                      std::vector<float>& input, float* out);

// Linear interpolation to 16000 Hz, without a low-pass filter. An empty input or rate 0 gives an
// empty result; rate 16000 gives a copy.
std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t rate);
// The same, read straight from a captured track's blocks (no contiguous copy first).
std::vector<float> resample_to_16k(const Track& samples, uint32_t rate);

}  // namespace quillary
