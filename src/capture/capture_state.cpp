#include "capture/capture_state.h"

namespace quillary {

CaptureState::CaptureState(SpoolFolder folder)
    : current(std::make_shared<CurrentRecording>()), spool_folder(std::move(folder)) {
    current->set(std::make_shared<Recording>());
}

// The app's state lives until the process ends; tests make and drop their own, so a running
// recording is ended here as stop_capture would end it. Its spool stays on disk.
CaptureState::~CaptureState() {
    recording()->running.store(false);
    for (ThreadSlot* slot : {&audio_thread, &chunk_thread}) {
        std::lock_guard lock(slot->mutex);
        if (slot->thread && slot->thread->joinable()) slot->thread->join();
    }
}

}  // namespace quillary
