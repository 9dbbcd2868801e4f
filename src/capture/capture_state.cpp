#include "capture/capture_state.h"

#include "platform/audio.h"

namespace quillary {

CaptureState::CaptureState(SpoolFolder folder)
    : current(std::make_shared<CurrentRecording>()), spool_folder(std::move(folder)) {
    current->set(std::make_shared<Recording>());
}

// The app's state lives until the process ends; tests make and drop their own, so a running
// recording is ended here as stop_capture would end it. Its spool stays on disk.
CaptureState::~CaptureState() {
    recording()->set_running(false);
    for (ThreadSlot* slot : {&audio_thread, &chunk_thread}) {
        std::lock_guard lock(slot->mutex);
        if (slot->thread && slot->thread->joinable()) slot->thread->join();
    }
}

void shut_down_capture(CaptureState& state) {
    // The end of input and a signal may both end the program at once: the second waits for the
    // first, so neither ends the process while the other is still writing.
    static std::mutex ending;
    std::lock_guard lock(ending);
    auto recording = state.recording();
    if (!recording->running()) return;
    recording->set_running(false);
    // The audio thread closes its streams within its poll period; a chunk thread that is
    // transcribing is not waited for: its audio is on disk without words, which Retry covers.
    if (auto audio = state.audio_thread.take(); audio && audio->joinable()) audio->join();
    recording->fill_to(audio_host()->now(), ClockAfterFill::Clear);
    if (auto* spool = recording->spool()) spool->finish(SpoolEnd::Stopped);
}

std::optional<fs::path> spool_folder(CaptureState& state) {
    if (!state.spool_folder) return std::nullopt;
    try {
        return state.spool_folder();
    } catch (const std::exception& e) {
        capture_log("spool folder: ", e.what());
        return std::nullopt;
    }
}

void note_given(CaptureState& state, const std::string& id) {
    std::lock_guard lock(state.given_mutex);
    state.given.insert(id);
}

}  // namespace quillary
