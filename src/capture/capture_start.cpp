#include "capture/capture_start.h"

#include <future>
#include <set>
#include <system_error>

#include "capture/audio_thread.h"
#include "capture/capture_state.h"
#include "capture/chunk_thread.h"
#include "capture/recording_spool.h"
#include "capture/spool_reader.h"
#include "framework/app_handle.h"
#include "speech/speech_setup.h"

namespace quillary {
namespace {

constexpr const char* kTimedOutStartingCapture = "timed out starting capture";
constexpr const char* kStillFinishing = "The last recording is still being finished.";

std::string spool_failed_text(const std::string& why) {
    return "This recording can no longer be saved to disk as it goes (" + why +
           "). It carries on in memory: stop it as usual to keep it.";
}

// The new recording's copy on disk, when the notebook's folder is known. A folder that cannot
// be written leaves the recording in memory, and the page is told.
void open_spool(CaptureState& state, AppHandle& app, Recording& recording) {
    auto folder = spool_folder(state);
    if (!folder) return;
    auto current = state.current;
    const Recording* self = &recording;
    auto spool = RecordingSpool::open(*folder, new_spool_id(), [&app, current, self](const std::string& why) {
        // Only the recording the page is looking at is worth a word.
        if (current->is(self)) app.emit(kSpoolFailedEvent, Json(spool_failed_text(why)));
    });
    if (spool.ok()) {
        recording.attach_spool(std::move(spool).value());
        return;
    }
    capture_log("the recording is not saved to disk as it goes (", spool.error() + "); it is kept in memory");
    try {
        app.emit(kSpoolFailedEvent, Json(spool_failed_text(spool.error())));
    } catch (...) {}
}

// After a successful start: the calls whose words the page had and that are fully transcribed
// are done with; their spools go. Audio still without words stays until Retry or Discard.
void remove_finished_calls(CaptureState& state) {
    auto folder = spool_folder(state);
    std::set<std::string> given;
    {
        std::lock_guard lock(state.given_mutex);
        given.swap(state.given);
    }
    if (!folder) return;
    for (const auto& id : given) {
        const fs::path dir = *folder / id;
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        auto claim = claim_spool(dir);
        if (!claim.ok()) continue;
        auto spool = read_spool(dir);
        if (!spool.ok() || spool->untranscribed_samples() >= kShortestSpeech) {
            // Not done with: it is offered again at the next start of the program.
            continue;
        }
        fs::remove_all(dir, ec);
        if (ec) capture_log("the recording " + id + " could not be removed: ", system_text(ec));
    }
}

// Starts the chunk thread when the speech program and its model are known; the recording is
// in whole-recording mode otherwise (or when no thread can be had).
void start_live_mode(CaptureState& state, AppHandle& app, const std::shared_ptr<Recording>& recording) {
    if (!speech_ready()) return;
    std::thread chunk;
    try {
        chunk = std::thread(chunk_timer_thread, std::ref(app), recording, chunk_period());
    } catch (const std::system_error& e) {
        capture_log("chunk thread: ", e.what());
        return;
    }
    std::lock_guard lock(state.chunk_thread.mutex);
    state.chunk_thread.thread = std::move(chunk);
}

}  // namespace

Result<Json> start_capture(CaptureState& state, AppHandle& app) {
    if (state.is_recording()) return Json(nullptr);
    std::unique_lock control(state.control, std::try_to_lock);
    if (!control) return fail(kStillFinishing);

    auto recording = std::make_shared<Recording>();
    recording->set_running(true);
    open_spool(state, app, *recording);
    state.current->set(recording);

    AudioThreadParts parts;
    std::future<StartReport> report = parts.report.get_future();
    parts.host = audio_host();
    parts.recording = recording;
    parts.current = state.current;

    auto give_up = [&](Failure why) -> Result<Json> {
        recording->set_running(false);
        // Nothing of a recording that never started is worth keeping.
        if (auto spool = recording->release_spool()) spool->remove();
        return why;
    };

    std::thread thread;
    try {
        thread = std::thread(audio_capture_thread, std::move(parts));
    } catch (const std::system_error& e) {
        return give_up(fail(std::string("cannot start the audio thread: ") + e.what()));
    }
    {
        std::lock_guard lock(state.audio_thread.mutex);
        // A thread left by a start that gave up waiting runs on by itself; it sees that its
        // recording is no longer the current one and closes its streams.
        if (state.audio_thread.thread && state.audio_thread.thread->joinable()) state.audio_thread.thread->detach();
        state.audio_thread.thread = std::move(thread);
    }

    StartReport outcome = fail(kTimedOutStartingCapture);
    if (report.wait_for(kStartTimeout) == std::future_status::ready) {
        try {
            outcome = report.get();
        } catch (const std::future_error&) {
            // The thread ended without a report.
        }
    }
    if (!outcome.ok()) return give_up(std::move(outcome).failure());

    remove_finished_calls(state);
    start_live_mode(state, app, recording);
    return Json(nullptr);
}

}  // namespace quillary
