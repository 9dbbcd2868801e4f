/*
 * Binds each capture command's name to a handler and to the mode it runs in. The handlers hold the
 * state by reference, so it must outlive the returned table. Since a stop runs Async, a start can
 * arrive while it is still working; start_capture then answers a failure instead of waiting for
 * the control lock.
 */
#include "capture/capture_commands.h"

#include "capture/capture_answers.h"
#include "capture/capture_start.h"
#include "capture/capture_stop.h"
#include "capture/recovered_recordings.h"

namespace quillary {

std::vector<Command> capture_commands(CaptureState& state) {
    return {
        {"start_capture", Mode::Sync, [&state](const Args&, AppHandle& app) { return start_capture(state, app); }},
        // Off the window's thread: the last transcription may take a while.
        {"stop_capture", Mode::Async,
         [&state](const Args&, AppHandle& app) { return in_answer_order(stop_capture(state, app)); }},
        {"list_recovered_recordings", Mode::Sync,
         [&state](const Args&, AppHandle&) { return list_recovered_recordings(state); }},
        {"transcribe_recovered_recording", Mode::Async,
         [&state](const Args& args, AppHandle&) -> Result<Json> {
             // TRY returns the failure to read "id" as the command's answer, before the state is
             // used.
             const std::string id = TRY(args.text("id"));
             return transcribe_recovered_recording(state, id);
         }},
        {"discard_recovered_recording", Mode::Sync,
         [&state](const Args& args, AppHandle&) -> Result<Json> {
             const std::string id = TRY(args.text("id"));
             return discard_recovered_recording(state, id);
         }},
    };
}

}  // namespace quillary
