#pragma once
// The audio thread of a recording: it opens the loopback stream of the default output device
// (the system track) and the capture stream of the default input device (the microphone
// track), reports once whether at least one plays, keeps them while the recording runs and
// closes them when it ends. The stream callbacks fold each interleaved frame to one mono
// sample and append it to the track.

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/recording.h"
#include "capture/sample_buffer.h"
#include "platform/audio.h"

namespace quillary {

inline constexpr const char* kNoCapturableDevices = "no capturable audio devices";

// The one start report: success (at least one stream plays), or the error text.
using StartReport = Status;

// Which recording is the current one; shared with the threads, which may outlive a start.
class CurrentRecording {
public:
    std::shared_ptr<Recording> get() const {
        std::lock_guard lock(m_mutex);
        return m_recording;
    }
    void set(std::shared_ptr<Recording> recording) {
        std::lock_guard lock(m_mutex);
        m_recording = std::move(recording);
    }
    bool is(const Recording* recording) const {
        std::lock_guard lock(m_mutex);
        return m_recording.get() == recording;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Recording> m_recording;
};

struct AudioThreadParts {
    std::promise<StartReport> report;
    std::shared_ptr<AudioHost> host;
    // The recording this thread belongs to, and which one is current: when a newer start has
    // taken over, or this one stopped, the thread closes its streams.
    std::shared_ptr<Recording> recording;
    std::shared_ptr<const CurrentRecording> current;
};

// The body of the audio thread. Never throws.
void audio_capture_thread(AudioThreadParts parts);

// Builds an input stream (not started) whose data callback appends to the recording's `track`,
// and for the system track restarts the recording's clock first. Fails with "unsupported sample
// format: X" or "build_input_stream failed: …".
Result<std::unique_ptr<AudioStream>> open_input_stream(const std::shared_ptr<AudioHost>& host, AudioDevice& device,
                                                       const StreamConfig& config, std::shared_ptr<Recording> recording,
                                                       SpoolTrack track);

// What one stream's data callback is bound to.
struct InputCallbackState {
    std::shared_ptr<AudioHost> host;
    std::shared_ptr<Recording> recording;
    SpoolTrack track = SpoolTrack::System;  // the system track keeps the clock
    size_t channels = 1;                    // the configuration's count, 1 when that is 0
    std::vector<float> mono;                // scratch, grown only when a larger block arrives
};

// The data callback: one block of interleaved samples. A trailing partial frame still gives
// one more mono sample but is not counted as a frame. The block ends at the host's now less
// its `timing.behind`, which is what the system track's gap fill measures.
void on_input_data(InputCallbackState& state, const SampleBlock& block, const BlockTiming& timing = {});
void on_stream_error(const std::string& error);

// One interleaved frame (or a trailing partial one) to one mono sample: the mean of its
// per-sample values, the divisor being the channel count.
float frame_to_mono(std::span<const float> frame, size_t channels);
float frame_to_mono(std::span<const int16_t> frame, size_t channels);
float frame_to_mono(std::span<const uint16_t> frame, size_t channels);

// Writes one "[capture] …" line to standard error.
void capture_log(std::string_view prefix, std::string_view text);

}  // namespace quillary
