#pragma once
// start_capture and stop_capture, the two commands that run a recording, and the commands that
// offer the recordings a crash interrupted: list_recovered_recordings,
// transcribe_recovered_recording and discard_recovered_recording.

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
// Sent once per recording when its copy on disk cannot be written; the payload is the text
// for the page.
inline constexpr const char* kSpoolFailedEvent = "capture-spool-failed";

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

// Starts recording the default output device (loopback) and the default microphone; answers
// null once at least one plays. Null at once while a recording runs.
Result<Json> start_capture(CaptureState& state, AppHandle& app);

// Ends the recording and answers its CaptureResult. The spool stays, marked stopped, until the
// next start (or a discard); when audio without words is left the answer names it as
// "recording_id", so that the page can retry or discard it once it has transcribed it itself.
Result<Json> stop_capture(CaptureState& state, AppHandle& app);

// The recordings of the current notebook that no process records into, oldest first:
// [{"id","mic_active","seconds","transcript","whole_seconds","stopped"}], "seconds" being the
// audio still without text, "whole_seconds" the call's length, "stopped" false when it was
// interrupted.
Result<Json> list_recovered_recordings(CaptureState& state);
// Transcribes the audio of an interrupted recording that has no text yet. With text, the
// recording is removed and the answer is a CaptureResult whose transcript joins the live
// chunks' and the new text; without, the recording stays and the answer carries its audio as
// "wav_base64" (and "recording_id") for the page to transcribe.
Result<Json> transcribe_recovered_recording(CaptureState& state, const std::string& id);
Result<Json> discard_recovered_recording(CaptureState& state, const std::string& id);

// The capture commands over the program's one capture state, created at start (the recovery
// commands among them), and speech_setup_status, which tells the page whether transcription can run.
std::vector<Command> capture_commands(CaptureState& state);

}  // namespace quillary
