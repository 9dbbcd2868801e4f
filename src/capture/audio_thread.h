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

#include "capture/sample_buffer.h"
#include "platform/audio.h"

namespace quillary {

inline constexpr const char* kNoCapturableDevices = "no capturable audio devices";

// The one start report: nothing for success, or the error text.
using StartReport = std::optional<std::string>;

struct AudioThreadParts {
    std::promise<StartReport> report;
    std::shared_ptr<AudioHost> host;
    std::shared_ptr<SampleRate> system_rate;
    std::shared_ptr<SampleBuffer> system_samples;
    std::shared_ptr<StreamClock> system_clock;
    std::shared_ptr<SampleRate> mic_rate;
    std::shared_ptr<SampleBuffer> mic_samples;
    std::shared_ptr<MicActive> mic_active;
    std::shared_ptr<std::atomic<bool>> recording;
    // The recording this thread belongs to, and the one that is current: when they differ a
    // newer start has taken over and this thread closes its streams.
    uint64_t generation = 0;
    std::shared_ptr<std::atomic<uint64_t>> current_generation;
};

// The body of the audio thread. Never throws.
void audio_capture_thread(AudioThreadParts parts);

// Builds an input stream (not started) whose data callback appends to `buffer`, and for the
// system track restarts `clock` first. Fails with "unsupported sample format: X" or
// "build_input_stream failed: …".
Result<std::unique_ptr<AudioStream>> open_input_stream(const std::shared_ptr<AudioHost>& host, AudioDevice& device,
                                                       const StreamConfig& config,
                                                       std::shared_ptr<SampleBuffer> buffer,
                                                       std::shared_ptr<StreamClock> clock, uint64_t generation);

// What one stream's data callback is bound to.
struct InputCallbackState {
    std::shared_ptr<AudioHost> host;
    std::shared_ptr<SampleBuffer> buffer;
    std::shared_ptr<StreamClock> clock;  // the system stream only
    size_t channels = 1;                 // the configuration's count, 1 when that is 0
    uint64_t generation = 0;
    std::vector<float> mono;  // scratch, grown only when a larger block arrives
};

// The data callback: one block of interleaved samples. A trailing partial frame still gives
// one more mono sample but is not counted as a frame.
void on_input_data(InputCallbackState& state, const SampleBlock& block);
void on_stream_error(const std::string& error);

// One interleaved frame (or a trailing partial one) to one mono sample: the mean of its
// per-sample values, the divisor being the channel count.
float frame_to_mono(std::span<const float> frame, size_t channels);
float frame_to_mono(std::span<const int16_t> frame, size_t channels);
float frame_to_mono(std::span<const uint16_t> frame, size_t channels);

// Writes one "[capture] …" line to standard error.
void capture_log(std::string_view prefix, std::string_view text);

}  // namespace quillary
