#pragma once
// stop_capture, the command that ends a recording: in live mode after the last chunk's
// transcription, in whole-recording mode with one run of the speech program over all of it.

#include "core/json.h"
#include "core/result.h"

namespace quillary {

class AppHandle;
struct CaptureState;

// Ends the recording and answers its CaptureResult. The spool stays, marked stopped, until the
// next start (or a discard); when audio without words is left the answer names it as
// "recording_id", so that the page can retry or discard it once it has transcribed it itself.
Result<Json> stop_capture(CaptureState& state, AppHandle& app);

}  // namespace quillary
