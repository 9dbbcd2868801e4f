#pragma once
// start_capture, the command that starts a recording.

#include "core/json.h"
#include "core/result.h"

namespace quillary {

class AppHandle;
struct CaptureState;

// Sent once per recording when its copy on disk cannot be written; the payload is the text
// for the page.
inline constexpr const char* kSpoolFailedEvent = "capture-spool-failed";

// Starts recording the default output device (loopback) and the default microphone; answers
// null once at least one plays. Null at once while a recording runs.
Result<Json> start_capture(CaptureState& state, AppHandle& app);

}  // namespace quillary
