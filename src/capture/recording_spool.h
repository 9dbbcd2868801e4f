#pragma once
// A recording's copy on disk (spool_format.h), written while it runs.
//
// The stream callbacks and the chunk thread only hand their blocks to the spool's queue; the
// spool's own writer thread writes and flushes them every kSpoolFlushPeriod, so no capture
// thread ever waits for the disk. When the disk fails (full, gone, not writable) the spool
// stops, says so once through `on_failure`, and the recording goes on in memory.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_timing.h"
#include "capture/spool_format.h"
#include "core/append_file.h"
#include "core/file_lock.h"
#include "core/fs.h"
#include "core/result.h"

namespace quillary {

// How a spool's writing ends: with the recording stopped, or left as it is (a test's crash).
enum class SpoolEnd { Stopped, Left };

class RecordingSpool {
public:
    using FailureReport = std::function<void(const std::string& why)>;

    // Creates <folder>/<id> (0700) with its lock held and starts the writer thread. Fails with
    // the system text.
    static Result<std::unique_ptr<RecordingSpool>> open(const fs::path& folder, const std::string& id,
                                                        FailureReport on_failure);
    ~RecordingSpool();
    RecordingSpool(const RecordingSpool&) = delete;
    RecordingSpool& operator=(const RecordingSpool&) = delete;

    const std::string& id() const { return m_id; }
    const fs::path& path() const { return m_path; }

    // The track's device rate; set before its first samples.
    void set_rate(SpoolTrack track, uint32_t hz);
    // Queue samples; never wait for the disk. Called with the track's buffer lock held, so the
    // spool sees every track in the order the track was written.
    void push(SpoolTrack track, std::span<const float> samples);
    void push_zeros(SpoolTrack track, uint64_t count);
    // A live chunk ended at these track positions with this text (nothing when it failed).
    void push_chunk(uint64_t system_end, uint64_t mic_end, const std::optional<std::string>& text);

    // Has the writer write what is queued now, and waits (at most `most`) until it is on disk.
    void flush(std::chrono::milliseconds most = std::chrono::milliseconds(1000));
    // Writes what is queued, ends the writer thread and closes the files; with Stopped it then
    // marks the spool stopped. The lock is released. The first call decides; later ones wait
    // for it and do nothing.
    void finish(SpoolEnd end = SpoolEnd::Left);
    // finish(), then deletes the folder.
    void remove();
    bool failed() const;

private:
    RecordingSpool(fs::path path, std::string id, FailureReport on_failure, FileLock lock);
    void writer_loop();
    Status write_pending();
    void report_failure(const std::string& why);

    struct Queue {
        uint32_t rate = 0;
        std::vector<float> pending;
        AppendFile file;
    };

    fs::path m_path;
    std::string m_id;
    FailureReport m_on_failure;

    mutable std::mutex m_mutex;  // guards everything below but the files and the write buffers
    std::condition_variable m_wake;
    Queue m_tracks[2];
    std::string m_chunk_lines;
    bool m_stopping = false;
    bool m_flush = false;
    uint64_t m_flushes_asked = 0;
    uint64_t m_flushes_done = 0;
    std::condition_variable m_flushed;
    bool m_failed = false;
    bool m_finished = false;
    std::thread m_writer;
    std::mutex m_finish_mutex;
    FileLock m_lock;

    // The writer thread's own buffers, swapped with the queues so that neither side allocates.
    std::vector<float> m_write_samples[2];
    std::string m_write_lines;
    AppendFile m_chunks;
};

}  // namespace quillary
