#pragma once
// The commands that offer the recordings a crash interrupted: list_recovered_recordings,
// transcribe_recovered_recording and discard_recovered_recording.

#include <string>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

struct CaptureState;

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

}  // namespace quillary
