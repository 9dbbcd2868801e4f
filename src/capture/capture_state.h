#pragma once
// The application-wide recording state, managed by the app and handed to every command.
// The shared parts are reference counted so that the capture threads and the stream callbacks
// can hold them too; see sample_buffer.h for their locks and generations.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "capture/chunk_thread.h"
#include "capture/sample_buffer.h"

namespace quillary {

// A capture thread's handle behind its own lock.
struct ThreadSlot {
    std::mutex mutex;
    std::optional<std::thread> thread;
};

struct CaptureState {
    CaptureState();
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    std::shared_ptr<std::atomic<bool>> recording;
    std::shared_ptr<SampleBuffer> system_samples;
    std::shared_ptr<StreamClock> system_clock;
    std::shared_ptr<SampleRate> system_rate;
    std::shared_ptr<SampleBuffer> mic_samples;
    std::shared_ptr<SampleRate> mic_rate;
    std::shared_ptr<MicActive> mic_active;
    std::shared_ptr<SharedText> transcript;
    ThreadSlot audio_thread;
    ThreadSlot chunk_thread;  // present only in live mode
    // The audio of live chunks that could not be transcribed, returned by stop_capture.
    std::shared_ptr<UntranscribedAudio> untranscribed;

    // The current recording's number: 0 before the first start, one more at every start.
    std::shared_ptr<std::atomic<uint64_t>> generation;

    bool mic_is_active() const { return mic_active->is_set_for(generation->load()); }
};

}  // namespace quillary
