/*
 * Captures up to two audio streams into one shared recording, on a thread that owns the streams
 * while the host's callbacks deliver the samples. The system side is started first, then the
 * microphone, and one working side is enough to go on. Each delivered block is folded to mono in
 * its stream's own scratch buffer and appended to that stream's track with the time it was
 * captured. After reporting the outcome of the start, the thread only polls, and it drops the
 * streams once its recording has stopped or been replaced.
 */
#include "capture/audio_thread.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "capture/capture_timing.h"

namespace quillary {

// The prefix brings its own separator. The line is put together first and written in one call, so
// that output from other threads does not split it.
void capture_log(std::string_view prefix, std::string_view text) {
    std::string line = "[capture] ";
    line += prefix;
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The divisor is the channel count even for a partial frame, so a lone 0.5 left over from a stereo
// block gives 0.25.
float frame_to_mono(std::span<const float> frame, size_t channels) {
    float sum = 0.0f;
    for (float s : frame) sum += s;
    return sum / static_cast<float>(channels);
}

// Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
float frame_to_mono(std::span<const int16_t> frame, size_t channels) {
    float sum = 0.0f;
    for (int16_t s : frame) sum += static_cast<float>(s) / 32768.0f;
    return sum / static_cast<float>(channels);
}

// Unsigned samples rest at 32768, which becomes 0; a sample of 0 becomes -1.
float frame_to_mono(std::span<const uint16_t> frame, size_t channels) {
    float sum = 0.0f;
    for (uint16_t s : frame) sum += (static_cast<float>(s) - 32768.0f) / 32768.0f;
    return sum / static_cast<float>(channels);
}

void on_input_data(InputCallbackState& state, const SampleBlock& block, const BlockTiming& timing) {
    std::visit(
        [&](auto samples) {
            const size_t c = state.channels;
            const size_t frames = samples.size() / c;
            // Rounded up to take in a trailing partial frame: 7 samples on 2 channels make 3 whole
            // frames but 4 mono samples.
            const size_t mono_count = (samples.size() + c - 1) / c;
            // The buffer never shrinks, so the span passed on is cut to mono_count to keep out
            // values left from a larger block.
            if (state.mono.size() < mono_count) state.mono.resize(mono_count);
            for (size_t f = 0; f < mono_count; ++f) {
                const size_t begin = f * c;
                state.mono[f] = frame_to_mono(samples.subspan(begin, std::min(c, samples.size() - begin)), c);
            }
            // A negative delay counts as zero, so a block is never dated later than now.
            const MonoTime captured = state.host->now() - std::max(timing.behind, std::chrono::nanoseconds::zero());
            state.recording->append(state.track, std::span(state.mono.data(), mono_count), frames, captured);
        },
        block);
}

void on_stream_error(const std::string& error) { capture_log("stream error: ", error); }

Result<std::unique_ptr<AudioStream>> open_input_stream(const std::shared_ptr<AudioHost>& host, AudioDevice& device,
                                                       const StreamConfig& config, std::shared_ptr<Recording> recording,
                                                       SpoolTrack track) {
    // The callback divides by this count, so it must not be zero.
    const size_t channels = config.channels == 0 ? 1 : config.channels;
    // Done before the stream exists, so no system block can arrive ahead of the clock.
    if (track == SpoolTrack::System) recording->start_clock(host->now(), config.sample_rate);
    switch (config.format) {
    case SampleFormat::F32:
    case SampleFormat::I16:
    case SampleFormat::U16:
        break;
    default:
        return fail("unsupported sample format: " + std::string(sample_format_name(config.format)));
    }
    // The callback shares ownership of this state, which keeps the host, the recording and the
    // scratch buffer alive for as long as the callback exists.
    auto state = std::make_shared<InputCallbackState>();
    state->host = host;
    state->recording = std::move(recording);
    state->track = track;
    state->channels = channels;
    auto stream = device.build_input_stream(
        config, [state](const SampleBlock& block, const BlockTiming& timing) { on_input_data(*state, block, timing); },
        on_stream_error);
    if (!stream.ok()) return fail("build_input_stream failed: " + stream.error());
    return std::move(stream).value();
}

}  // namespace quillary

namespace quillary {
namespace {

// Log prefixes for the three steps of starting a side that can fail with an error text.
struct SideNames {
    const char* config;
    const char* build;
    const char* play;
};

// Opens and starts one side's stream; nothing (after its line on stderr) when it cannot.
std::unique_ptr<AudioStream> start_side(AudioThreadParts& parts, SpoolTrack track) {
    auto& host = *parts.host;
    const bool system = track == SpoolTrack::System;
    auto device = system ? host.default_output_device() : host.default_input_device();
    if (!device) return nullptr;
    const SideNames names = system ? SideNames{"system config: ", "system: ", "system play: "}
                                   : SideNames{"mic config: ", "mic: ", "mic play: "};
    auto config = device->default_config();
    if (!config.ok()) {
        capture_log(names.config, config.error());
        return nullptr;
    }
    // The track gets its rate before the stream is built, ahead of the first samples.
    parts.recording->set_rate(track, config->sample_rate);
    auto stream = open_input_stream(parts.host, *device, *config, parts.recording, track);
    if (!stream.ok()) {
        capture_log(names.build, stream.error());
        return nullptr;
    }
    if (auto played = (*stream)->play(); !played.ok()) {
        capture_log(names.play, played.error());
        return nullptr;
    }
    return std::move(stream).value();
}

// Both tests are needed: a recording may be stopped while still current, or replaced while still
// running.
bool still_current(const AudioThreadParts& parts) {
    return parts.recording->running() && parts.current->is(parts.recording.get());
}

}  // namespace

void audio_capture_thread(AudioThreadParts parts) {
    try {
        parts.recording->keep_spare_blocks();
        std::vector<std::unique_ptr<AudioStream>> streams;
        if (auto system = start_side(parts, SpoolTrack::System)) streams.push_back(std::move(system));
        if (auto mic = start_side(parts, SpoolTrack::Mic)) {
            // Marked only after play has succeeded, so a microphone that failed to start does not
            // count.
            parts.recording->mark_mic_active();
            streams.push_back(std::move(mic));
        }
        if (streams.empty()) {
            try {
                parts.report.set_value(fail(kNoCapturableDevices));
            } catch (const std::future_error&) {}
            // start_capture clears `recording` when it gets this report, and had cleared it
            // already if it gave up waiting; clearing it here could only stop a newer recording.
            return;
        }
        // Caught here because a failed report would otherwise reach the outer handler and end a
        // capture that is already playing.
        try {
            parts.report.set_value(StartReport());
        } catch (const std::future_error&) {}
        // A stop or a replacement is noticed at the next poll, so the streams may outlast it by
        // about one period.
        while (still_current(parts)) {
            parts.recording->keep_spare_blocks();
            std::this_thread::sleep_for(kAudioPollPeriod);
        }
        for (auto& s : streams) s.reset();
    } catch (const std::exception& e) {
        // If this happens before the report is set, destroying the promise gives the waiting side
        // a broken_promise error instead of leaving it blocked.
        capture_log("audio thread: ", e.what());
    } catch (...) {
        capture_log("audio thread: ", "unknown failure");
    }
}

}  // namespace quillary
