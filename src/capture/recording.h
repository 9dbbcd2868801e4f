#pragma once
// One recording: both tracks with their rates, the system stream's clock, the microphone flag,
// the running transcript, the live chunks' untranscribed audio and the spool on disk. Every
// start makes a new one, so a stream or thread left behind by an earlier recording (a start
// that timed out) can only ever write into that earlier recording; "is this still the current
// recording" is a pointer comparison (CurrentRecording::is).
//
// The recording owns its locks; callers use its methods. Lock order inside: the clock, then
// the system track, then the spool's queue (which is held only to copy a block in). The
// microphone track is locked on its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/recording_spool.h"
#include "capture/sample_buffer.h"

namespace quillary {

// A live chunk's working buffers, kept from one chunk to the next (see chunk_thread.h).
struct ChunkBuffers {
    std::vector<float> mix;
    std::vector<uint8_t> wav;
};

// The audio a live chunk takes out of the recording: what both tracks gathered since the last
// chunk, at their device rates.
struct ChunkAudio {
    Track system;
    Track mic;
    uint32_t system_rate = 0;
    uint32_t mic_rate = 0;
};

// The 16 kHz audio of the live chunks that could not be transcribed, in recording order.
struct UntranscribedAudio {
    std::vector<float> samples;
    size_t failed_chunks = 0;
    size_t chunks = 0;  // every chunk that was sent to the program
    std::string last_failure;
};

// What the system clock does once a fill has run: kept for later appends, or cleared because
// the streams have ended (a later fill then pads nothing).
enum class ClockAfterFill { Keep, Clear };

class Recording {
public:
    Recording() = default;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // True from the start until the stop (or a failed start); the capture threads end when it
    // turns false.
    bool running() const { return m_running.load(); }
    void set_running(bool on) { m_running.store(on); }
    // True once this recording's microphone stream has started.
    bool mic_active() const { return m_mic_active.load(); }
    void mark_mic_active() { m_mic_active.store(true); }

    // The copy on disk, attached before any thread runs; nothing when the notebook's folder is
    // not known or could not be written.
    void attach_spool(std::unique_ptr<RecordingSpool> spool) { m_spool = std::move(spool); }
    RecordingSpool* spool() const { return m_spool.get(); }
    // The spool leaves the recording (to be removed, or left on disk for a later look).
    std::unique_ptr<RecordingSpool> release_spool() { return std::move(m_spool); }

    // ---- the streams ----
    void set_rate(SpoolTrack track, uint32_t hz);
    uint32_t rate(SpoolTrack track) const;
    // The system stream was opened at `now` at this rate (`written` frames counted already).
    void start_clock(MonoTime now, uint32_t rate, uint64_t written = 0);
    StreamClock clock() const;
    // Appends one callback's mono samples to a track and its spool; for the system track the
    // gap before the block is filled from the clock first (see fill_silence_gap), the block's
    // last frame having been captured at `captured`.
    void append(SpoolTrack track, std::span<const float> mono, uint64_t frames, MonoTime captured);
    // Appends the silence the system stream missed up to `now`, in memory and in the spool.
    void fill_to(MonoTime now, ClockAfterFill after);
    // Gives both tracks a spare block; called by the audio thread between its looks at the flag.
    void keep_spare_blocks();

    // ---- live chunks (the chunk thread, then the stop once that thread has ended) ----
    // Fills the system track up to `now`, then takes both tracks out.
    ChunkAudio take_chunk(MonoTime now);
    // Hands a taken chunk's blocks back for the next appends.
    void recycle(ChunkAudio&& used);
    // How a chunk ended; each says so to the spool at the positions the chunk ended at.
    void chunk_dropped();
    void chunk_failed(std::span<const float> mix, const std::string& why);
    void chunk_transcribed(const std::optional<std::string>& text);
    UntranscribedAudio take_untranscribed();
    std::string transcript() const;
    ChunkBuffers& chunk_buffers() { return m_chunk_buffers; }

    // ---- the whole recording (after the streams have ended) ----
    // Runs `read(system, mic)` on both tracks in place, under their locks.
    template <class Read> auto read_tracks(Read&& read) const {
        std::lock_guard system_lock(m_system.mutex);
        std::lock_guard mic_lock(m_mic.mutex);
        return read(m_system.samples, m_mic.samples);
    }
    // The whole recording was transcribed at once, with this text (nothing when the run failed).
    void whole_transcribed(const std::optional<std::string>& text);

    // For tests and benchmarks.
    size_t track_size(SpoolTrack track) const;
    std::vector<float> track_samples(SpoolTrack track) const;

private:
    SampleBuffer& buffer(SpoolTrack track) { return track == SpoolTrack::System ? m_system : m_mic; }
    const SampleBuffer& buffer(SpoolTrack track) const { return track == SpoolTrack::System ? m_system : m_mic; }
    void spool_chunk(const std::optional<std::string>& text);

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_mic_active{false};

    mutable std::mutex m_clock_mutex;
    StreamClock m_clock;
    SampleBuffer m_system;
    SampleBuffer m_mic;
    std::atomic<uint32_t> m_rates[2] = {0, 0};

    mutable std::mutex m_text_mutex;  // the transcript and the untranscribed audio
    std::string m_transcript;
    UntranscribedAudio m_untranscribed;

    // Samples of each track already taken by live chunks (chunk thread and stop only), so that
    // the spool can say where each chunk ended.
    uint64_t m_system_taken = 0;
    uint64_t m_mic_taken = 0;
    ChunkBuffers m_chunk_buffers;

    std::unique_ptr<RecordingSpool> m_spool;
};

}  // namespace quillary
