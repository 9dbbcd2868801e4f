#include "capture/capture_state.h"

namespace quillary {

CaptureState::CaptureState()
    : recording(std::make_shared<std::atomic<bool>>(false)),
      system_samples(std::make_shared<SampleBuffer>()),
      system_clock(std::make_shared<StreamClock>()),
      system_rate(std::make_shared<SampleRate>()),
      mic_samples(std::make_shared<SampleBuffer>()),
      mic_rate(std::make_shared<SampleRate>()),
      mic_active(std::make_shared<MicActive>()),
      transcript(std::make_shared<SharedText>()),
      untranscribed(std::make_shared<UntranscribedAudio>()),
      generation(std::make_shared<std::atomic<uint64_t>>(0)) {}

// The app's state lives until the process ends; tests make and drop their own, so a running
// recording is ended here as stop_capture would end it.
CaptureState::~CaptureState() {
    recording->store(false);
    for (ThreadSlot* slot : {&audio_thread, &chunk_thread}) {
        std::lock_guard lock(slot->mutex);
        if (slot->thread && slot->thread->joinable()) slot->thread->join();
    }
}

}  // namespace quillary
