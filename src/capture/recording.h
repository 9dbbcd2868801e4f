#pragma once
// One recording: both tracks with their rates, the system stream's clock, the microphone flag,
// the running transcript, the live chunks' untranscribed audio and the spool on disk. Every
// start makes a new one, so a stream or thread left behind by an earlier recording (a start
// that timed out) can only ever write into that earlier recording; "is this still the current
// recording" is a pointer comparison (CurrentRecording::is).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "capture/recording_spool.h"
#include "capture/sample_buffer.h"

namespace quillary {

// The running transcript of a recording.
struct SharedText {
    std::mutex mutex;
    std::string text;
};

// The 16 kHz audio of the live chunks that could not be transcribed, in recording order.
struct UntranscribedAudio {
    std::mutex mutex;
    std::vector<float> samples;
    size_t failed_chunks = 0;
    size_t chunks = 0;  // every chunk that was sent to the program
    std::string last_failure;
};

// A live chunk's working buffers, kept from one chunk to the next (see chunk_thread.h).
struct ChunkBuffers {
    std::vector<float> system16;
    std::vector<float> mic16;
    std::vector<float> mix;
    std::vector<uint8_t> active;
    std::vector<uint8_t> wav;
};

struct Recording {
    // True from the start until the stop (or a failed start); the capture threads end when it
    // turns false.
    std::atomic<bool> running{false};

    SampleBuffer system_samples;
    StreamClock system_clock;
    SampleRate system_rate;
    SampleBuffer mic_samples;
    SampleRate mic_rate;
    // True once this recording's microphone stream has started.
    std::atomic<bool> mic_active{false};
    SharedText transcript;
    UntranscribedAudio untranscribed;

    // Samples of each track already taken by live chunks (chunk thread and stop only), so that
    // the spool can say where each chunk ended.
    uint64_t system_taken = 0;
    uint64_t mic_taken = 0;
    // Used by the chunk thread, then by the stop once that thread has ended.
    ChunkBuffers chunk_buffers;

    // The copy on disk; nothing when the notebook folder is not known or could not be written.
    std::unique_ptr<RecordingSpool> spool;

    SampleBuffer& samples(SpoolTrack track) { return track == SpoolTrack::System ? system_samples : mic_samples; }
    SampleRate& rate(SpoolTrack track) { return track == SpoolTrack::System ? system_rate : mic_rate; }
};

// Sets a track's rate, in memory and in the spool.
void set_track_rate(Recording& recording, SpoolTrack track, uint32_t hz);

// Appends one callback's mono samples to a track and its spool; for the system track the gap
// before the block is filled from the clock first (see append_samples).
void append_to_track(Recording& recording, SpoolTrack track, std::span<const float> mono, uint64_t frames,
                     MonoTime now);

// Appends the silence the system stream missed up to `now`, in memory and in the spool; with
// Clear::After the clock is cleared, so that a later fill does not pad the time in between.
enum class ClockAfterFill { Keep, Clear };
void fill_system_track_to(Recording& recording, MonoTime now, ClockAfterFill after);

}  // namespace quillary
