#pragma once
// start_capture and stop_capture, the two commands that run a recording.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "framework/command.h"

namespace quillary {

class AppHandle;
struct CaptureState;

inline constexpr const char* kTimedOutStartingCapture = "timed out starting capture";

// The answer of stop_capture.
struct CaptureResult {
    std::string transcript;
    std::string wav_base64;
    float seconds = 0.0f;
    uint64_t sample_count = 0;
    bool mic_active = false;
};

Json capture_result_json(const CaptureResult& result);

// Starts recording the default output device (loopback) and the default microphone; answers
// null once at least one plays. Null at once while a recording runs.
Result<Json> start_capture(CaptureState& state, AppHandle& app);

// Ends the recording and answers its CaptureResult.
Result<Json> stop_capture(CaptureState& state, AppHandle& app);

// start_capture and stop_capture over the program's one capture state, created at start, and
// speech_setup_status, which tells the page whether transcription can run.
std::vector<Command> capture_commands(CaptureState& state);

}  // namespace quillary
