#pragma once
// How the capture commands answer: stop_capture's and the recovery's CaptureResult as JSON,
// written in its declared key order around the Base64 audio without copying it.

#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

// The answer of stop_capture.
struct CaptureResult {
    std::string transcript;
    std::string wav_base64;
    float seconds = 0.0f;
    uint64_t sample_count = 0;
    bool mic_active = false;
};

// Consumes the result (the Base64 text is moved, not copied).
Json capture_result_json(CaptureResult&& result);

// A single-precision number as JSON: the shortest decimal that reads back to the same float,
// so that 0.1f is written 0.1 and not as the double nearest to it.
Json float_json(float value);

// An answer's keys in their declared order, then any others (a kept recording's id). The text is
// written around the Base64 audio in place, so a long recording's answer is never copied.
Result<Json> in_answer_order(Result<Json> result);

}  // namespace quillary
