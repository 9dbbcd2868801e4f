#include "capture/recording.h"

namespace quillary {

void set_track_rate(Recording& recording, SpoolTrack track, uint32_t hz) {
    set_rate(recording.rate(track), hz);
    if (recording.spool) recording.spool->set_rate(track, hz);
}

void append_to_track(Recording& recording, SpoolTrack track, std::span<const float> mono, uint64_t frames,
                     MonoTime now) {
    const bool system = track == SpoolTrack::System;
    SampleBuffer& buffer = recording.samples(track);
    std::unique_lock<std::mutex> clock_lock;
    if (system) clock_lock = std::unique_lock(recording.system_clock.mutex);
    std::lock_guard buffer_lock(buffer.mutex);
    uint64_t silence = 0;
    if (system) {
        silence = fill_silence_gap(recording.system_clock, buffer.samples, frames, now);
        recording.system_clock.frames_written += frames;
    }
    buffer.samples.append(mono);
    // Under the buffer's lock, so the spool holds the track in the same order.
    if (recording.spool) {
        recording.spool->push_zeros(track, silence);
        recording.spool->push(track, mono);
    }
}

void fill_system_track_to(Recording& recording, MonoTime now, ClockAfterFill after) {
    std::lock_guard clock_lock(recording.system_clock.mutex);
    std::lock_guard buffer_lock(recording.system_samples.mutex);
    auto& clock = recording.system_clock;
    const uint64_t silence = fill_silence_gap(clock, recording.system_samples.samples, 0, now);
    if (recording.spool) recording.spool->push_zeros(SpoolTrack::System, silence);
    if (after == ClockAfterFill::Clear) {
        clock.start.reset();
        clock.frames_written = 0;
        clock.rate = 0;
    }
}

}  // namespace quillary
