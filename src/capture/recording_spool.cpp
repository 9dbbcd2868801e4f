/*
 * Saves a recording to disk while it runs, without making the threads that deliver samples wait
 * for the disk. Samples and chunk lines are queued in memory under m_mutex; one writer thread
 * takes them once per period, or sooner when flush or finish wakes it, and writes with that mutex
 * released. open makes the folder, takes its lock and starts the thread; finish has the rest
 * written, joins the thread and releases the lock. A failure is final: m_failed stays set and
 * later blocks are dropped.
 */
#include "capture/recording_spool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/json.h"

namespace quillary {
namespace {

// Two flush periods at 48 kHz are kept ready, so that callbacks do not allocate.
constexpr size_t kReserveSamples = 4 * 48000;
// A queue that grows past two minutes means the disk does not take the writes; the spool gives
// up rather than grow without end.
constexpr size_t kMostPending = 120 * 48000;

std::span<const uint8_t> as_bytes(std::span<const float> samples) {
    return {reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()};
}

}  // namespace

RecordingSpool::RecordingSpool(fs::path path, std::string id, FailureReport on_failure, FileLock lock)
    : m_path(std::move(path)), m_id(std::move(id)), m_on_failure(std::move(on_failure)), m_lock(std::move(lock)) {
    for (int t = 0; t < 2; ++t) {
        m_tracks[t].pending.reserve(kReserveSamples);
        m_write_samples[t].reserve(kReserveSamples);
    }
}

Result<std::unique_ptr<RecordingSpool>> RecordingSpool::open(const fs::path& folder, const std::string& id,
                                                             FailureReport on_failure) {
    TRY_STATUS(create_private_dirs(folder));
    const fs::path path = folder / id;
    // The folder gets its name only once its lock is held, so no other process ever sees it
    // without its owner.
    fs::path making = path;
    making += ".new";
    std::error_code ec;
    // False without an error means that the directory was there already, for example left by an
    // attempt that ended halfway.
    if (!fs::create_directory(making, ec)) return fail(ec ? system_text(ec) : "the folder exists already");
    fs::permissions(making, fs::perms::owner_all, ec);
    auto lock = FileLock::try_acquire(making / kSpoolLockFile);
    if (!lock.ok() || !*lock) {
        fs::remove_all(making, ec);
        return fail(lock.ok() ? std::string("the recording's lock is taken") : lock.error());
    }
    fs::rename(making, path, ec);
    if (ec) {
        fs::remove_all(making, ec);
        return fail(system_text(ec));
    }
    std::unique_ptr<RecordingSpool> spool(new RecordingSpool(path, id, std::move(on_failure), std::move(**lock)));
    try {
        spool->m_writer = std::thread([s = spool.get()] { s->writer_loop(); });
    } catch (const std::system_error& e) {
        fs::remove_all(path, ec);
        return fail(std::string("cannot start the spool writer: ") + e.what());
    }
    return spool;
}

// Ends as Left, so a spool that is to be marked stopped needs finish(SpoolEnd::Stopped) before it
// is destroyed.
RecordingSpool::~RecordingSpool() { finish(); }

void RecordingSpool::set_rate(SpoolTrack track, uint32_t hz) {
    std::lock_guard lock(m_mutex);
    auto& q = m_tracks[static_cast<int>(track)];
    // The first nonzero rate stays, because the file header written ahead of the first samples
    // holds it and is not rewritten.
    if (q.rate == 0) q.rate = hz;
}

void RecordingSpool::push(SpoolTrack track, std::span<const float> samples) {
    std::lock_guard lock(m_mutex);
    if (m_failed || m_finished) return;
    auto& pending = m_tracks[static_cast<int>(track)].pending;
    // Up to 5760000 queued samples are accepted; the block that would pass this is dropped whole.
    // Only the flag is set here, and the woken writer does the reporting.
    if (pending.size() + samples.size() > kMostPending) {
        m_failed = true;
        m_wake.notify_one();
        return;
    }
    pending.insert(pending.end(), samples.begin(), samples.end());
}

void RecordingSpool::push_zeros(SpoolTrack track, uint64_t count) {
    // Most callbacks bring no gap (the microphone's never): they take no lock here.
    if (count == 0) return;
    std::lock_guard lock(m_mutex);
    if (m_failed || m_finished) return;
    auto& pending = m_tracks[static_cast<int>(track)].pending;
    if (pending.size() + count > kMostPending) {
        m_failed = true;
        m_wake.notify_one();
        return;
    }
    pending.resize(pending.size() + count, 0.0f);
}

void RecordingSpool::push_chunk(uint64_t system_end, uint64_t mic_end, const std::optional<std::string>& text) {
    // The line is built before the lock is taken, to keep the lock short. A missing text becomes
    // null, which sets it apart from an empty one.
    Json line = Json::object();
    line["system_end"] = system_end;
    line["mic_end"] = mic_end;
    line["text"] = text ? Json(*text) : Json(nullptr);
    std::string out;
    append_json(out, line);
    out += '\n';
    std::lock_guard lock(m_mutex);
    if (m_failed || m_finished) return;
    m_chunk_lines += out;
}

bool RecordingSpool::failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void RecordingSpool::report_failure(const std::string& why) {
    spool_log("the recording is no longer saved to disk as it goes (" + why + "); it goes on in memory");
    if (m_on_failure) {
        // This runs on the writer thread, where an escaping exception would end the process. The
        // callback must not call finish, which joins this same thread.
        try {
            m_on_failure(why);
        } catch (...) {}
    }
}

// Takes what is queued and writes it; only the writer thread (or finish, after it ended) calls this.
Status RecordingSpool::write_pending() {
    uint32_t rates[2];
    {
        std::lock_guard lock(m_mutex);
        for (int t = 0; t < 2; ++t) {
            m_write_samples[t].clear();
            // A track whose rate is not known yet keeps its samples queued.
            if (m_tracks[t].rate == 0) continue;
            // The emptied buffer goes to the queue with its capacity, so the lock is held for an
            // exchange of pointers and not for a copy.
            m_write_samples[t].swap(m_tracks[t].pending);
            rates[t] = m_tracks[t].rate;
        }
        m_write_lines.clear();
        m_write_lines.swap(m_chunk_lines);
    }
    // Tracks are synced before the chunk lines, so a line reaches the disk after the audio queued
    // ahead of it, provided that track's rate is known.
    for (int t = 0; t < 2; ++t) {
        auto& samples = m_write_samples[t];
        if (samples.empty()) continue;
        auto& file = m_tracks[t].file;
        // A track that never gets samples has no file. The header comes first, with the rate at
        // byte 8 in the machine's byte order.
        if (!file.is_open()) {
            file = TRY(AppendFile::create(m_path / spool_track_file(static_cast<SpoolTrack>(t))));
            uint8_t header[kSpoolHeaderSize] = {};
            std::memcpy(header, kSpoolMagic, sizeof kSpoolMagic);
            std::memcpy(header + 8, &rates[t], 4);
            TRY_STATUS(file.append(header));
        }
        TRY_STATUS(file.append(as_bytes(samples)));
        TRY_STATUS(file.sync());
    }
    if (!m_write_lines.empty()) {
        if (!m_chunks.is_open()) m_chunks = TRY(AppendFile::create(m_path / kSpoolChunkFile));
        TRY_STATUS(m_chunks.append({reinterpret_cast<const uint8_t*>(m_write_lines.data()), m_write_lines.size()}));
        TRY_STATUS(m_chunks.sync());
    }
    return {};
}

void RecordingSpool::writer_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, kSpoolFlushPeriod, [this] { return m_stopping || m_failed || m_flush; });
        m_flush = false;
        // Read before the write, so a flush that arrives during it is not counted as done. If 3 is
        // read and a fourth is asked meanwhile, done becomes 3, the fourth caller waits on, and
        // m_flush starts the next pass at once.
        const uint64_t asked = m_flushes_asked;
        if (m_failed) {
            // A queue that overflowed: the disk did not take the writes for minutes.
            lock.unlock();
            report_failure("the disk does not keep up with the recording");
            lock.lock();
            break;
        }
        // Also read before the write: a stop that comes during it gets one more pass, which takes
        // what was queued in the meantime.
        const bool last = m_stopping;
        lock.unlock();
        auto written = write_pending();
        lock.lock();
        if (!written.ok()) {
            m_failed = true;
            lock.unlock();
            // Called without the mutex, since the callback may ask failed(), which locks it.
            report_failure(written.error());
            lock.lock();
            break;
        }
        m_flushes_done = asked;
        m_flushed.notify_all();
        if (last) return;
    }
    // Failed: the queue is dropped and nothing more is taken.
    for (auto& q : m_tracks) std::vector<float>().swap(q.pending);
    m_chunk_lines.clear();
}

void RecordingSpool::flush(std::chrono::milliseconds most) {
    std::unique_lock lock(m_mutex);
    if (m_finished || m_failed) return;
    m_flush = true;
    const uint64_t asked = ++m_flushes_asked;
    m_wake.notify_one();
    m_flushed.wait_for(lock, most, [&] { return m_flushes_done >= asked || m_failed || m_finished; });
}

void RecordingSpool::finish(SpoolEnd end) {
    std::lock_guard finishing(m_finish_mutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) return;
        m_stopping = true;
    }
    m_wake.notify_one();
    // m_mutex must be free here, because the writer needs it to take the last samples and leave
    // its loop. The thread is not joinable when it could not be started.
    if (m_writer.joinable()) m_writer.join();
    bool failed = false;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        failed = m_failed;
        for (auto& q : m_tracks) q.file.close();
        m_chunks.close();
    }
    // Written after the data is synced, so a spool marked stopped holds the whole recording.
    if (end == SpoolEnd::Stopped && !failed) {
        auto marker = AppendFile::create(m_path / kSpoolStoppedFile);
        if (marker.ok()) (void)marker->sync();
    }
    // Released last, so that whoever takes the lock next finds the files closed and the marker
    // settled.
    m_lock.release();
}

void RecordingSpool::remove() {
    // The writer has to be gone before the folder is deleted, or it could still create files in
    // it.
    finish();
    std::error_code ec;
    fs::remove_all(m_path, ec);
    if (ec) spool_log("the spool " + m_path.filename().string() + " could not be removed: " + system_text(ec));
}

}  // namespace quillary
