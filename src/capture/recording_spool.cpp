#include "capture/recording_spool.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "capture/mix.h"
#include "core/json.h"

namespace quillary {
namespace {

static_assert(std::endian::native == std::endian::little, "the spool stores samples as they lie in memory");

constexpr char kMagic[8] = {'Q', 'S', 'P', 'L', 'T', 'R', 'K', '1'};
// Two flush periods at 48 kHz are kept ready, so that callbacks do not allocate.
constexpr size_t kReserveSamples = 4 * 48000;
// A queue that grows past two minutes means the disk does not take the writes; the spool gives
// up rather than grow without end.
constexpr size_t kMostPending = 120 * 48000;

const char* track_file(SpoolTrack track) { return track == SpoolTrack::System ? "system.pcm" : "mic.pcm"; }
constexpr const char* kChunkFile = "chunks.jsonl";
// Held while the spool records; the sign-in's move of signed-out data looks for the same name.
constexpr const char* kLockFile = "lock";
constexpr const char* kStoppedFile = "stopped";

void log_line(const std::string& text) {
    std::string line = "[capture] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::span<const uint8_t> as_bytes(std::span<const float> samples) {
    return {reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()};
}

}  // namespace

bool is_spool_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; }) &&
           id.front() != '-';
}

std::string new_spool_id() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return std::to_string(ms) + "-" + std::to_string(::getpid());
}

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
    if (!fs::create_directory(making, ec)) return fail(ec ? system_text(ec) : "the folder exists already");
    fs::permissions(making, fs::perms::owner_all, ec);
    auto lock = FileLock::try_acquire(making / kLockFile);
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

RecordingSpool::~RecordingSpool() { finish(); }

void RecordingSpool::set_rate(SpoolTrack track, uint32_t hz) {
    std::lock_guard lock(m_mutex);
    auto& q = m_tracks[static_cast<int>(track)];
    if (q.rate == 0) q.rate = hz;
}

void RecordingSpool::push(SpoolTrack track, std::span<const float> samples) {
    std::lock_guard lock(m_mutex);
    if (m_failed || m_finished) return;
    auto& pending = m_tracks[static_cast<int>(track)].pending;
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
    log_line("the recording is no longer saved to disk as it goes (" + why + "); it goes on in memory");
    if (m_on_failure) {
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
            m_write_samples[t].swap(m_tracks[t].pending);
            rates[t] = m_tracks[t].rate;
        }
        m_write_lines.clear();
        m_write_lines.swap(m_chunk_lines);
    }
    for (int t = 0; t < 2; ++t) {
        auto& samples = m_write_samples[t];
        if (samples.empty()) continue;
        auto& file = m_tracks[t].file;
        if (!file.is_open()) {
            file = TRY(AppendFile::create(m_path / track_file(static_cast<SpoolTrack>(t))));
            uint8_t header[kSpoolHeaderSize] = {};
            std::memcpy(header, kMagic, sizeof kMagic);
            std::memcpy(header + 8, &rates[t], 4);
            TRY_STATUS(file.append(header));
        }
        TRY_STATUS(file.append(as_bytes(samples)));
        TRY_STATUS(file.sync());
    }
    if (!m_write_lines.empty()) {
        if (!m_chunks.is_open()) m_chunks = TRY(AppendFile::create(m_path / kChunkFile));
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
        const uint64_t asked = m_flushes_asked;
        if (m_failed) {
            // A queue that overflowed: the disk did not take the writes for minutes.
            lock.unlock();
            report_failure("the disk does not keep up with the recording");
            lock.lock();
            break;
        }
        const bool last = m_stopping;
        lock.unlock();
        auto written = write_pending();
        lock.lock();
        if (!written.ok()) {
            m_failed = true;
            lock.unlock();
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
        auto marker = AppendFile::create(m_path / kStoppedFile);
        if (marker.ok()) (void)marker->sync();
    }
    m_lock.release();
}

void RecordingSpool::remove() {
    finish();
    std::error_code ec;
    fs::remove_all(m_path, ec);
    if (ec) log_line("the spool " + m_path.filename().string() + " could not be removed: " + system_text(ec));
}

// ---- reading back ----

Result<std::unique_ptr<SpoolTrackReader>> SpoolTrackReader::open(const SpooledRecording& recording, SpoolTrack track) {
    auto r = std::make_unique<SpoolTrackReader>();
    const uint64_t samples = track == SpoolTrack::System ? recording.system_samples : recording.mic_samples;
    if (samples > 0) r->m_file = TRY(AppendFile::open_for_reading(recording.path / track_file(track)));
    return r;
}

Status SpoolTrackReader::read(uint64_t first, std::span<float> out) {
    if (!m_file.is_open()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return {};
    }
    auto bytes = std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size_bytes());
    const size_t n = TRY(m_file.read_at(kSpoolHeaderSize + first * sizeof(float), bytes));
    // Past the end (a torn tail) reads as silence.
    std::fill(bytes.begin() + static_cast<ptrdiff_t>(n), bytes.end(), uint8_t{0});
    return {};
}

namespace {

struct TrackInfo {
    uint32_t rate = 0;
    uint64_t samples = 0;
};

// A missing file, or one cut short inside its header, is an empty track.
Result<TrackInfo> read_track_info(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return TrackInfo{};
    auto f = AppendFile::open_for_reading(file);
    if (!f.ok()) return fail(file.filename().string() + ": " + f.error());
    const uint64_t size = TRY(f->size());
    if (size < kSpoolHeaderSize) {
        uint8_t head[kSpoolHeaderSize] = {};
        const size_t n = TRY(f->read_at(0, std::span(head, static_cast<size_t>(size))));
        if (std::memcmp(head, kMagic, std::min(n, sizeof kMagic)) != 0)
            return fail(file.filename().string() + ": not a recording track");
        return TrackInfo{};
    }
    uint8_t head[kSpoolHeaderSize];
    TRY(f->read_at(0, head));
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0)
        return fail(file.filename().string() + ": not a recording track");
    TrackInfo info;
    std::memcpy(&info.rate, head + 8, 4);
    if (info.rate == 0 || info.rate > 1'000'000) return fail(file.filename().string() + ": no usable sample rate");
    info.samples = (size - kSpoolHeaderSize) / sizeof(float);
    return info;
}

Result<std::vector<SpooledChunk>> read_chunks(const fs::path& file) {
    std::vector<SpooledChunk> out;
    std::error_code ec;
    if (!fs::exists(file, ec)) return out;
    std::string text = TRY(read_file(file));
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;  // a line the kill cut short
        auto line = parse_json_strict(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (!line.ok() || !line->is_object()) return fail("chunks.jsonl: a line is not a chunk record");
        const Json& j = *line;
        auto number = [&](const char* key) -> std::optional<uint64_t> {
            auto it = j.find(key);
            if (it == j.end() || !it->is_number_integer()) return std::nullopt;
            if (it->is_number_unsigned()) return it->get<uint64_t>();
            const int64_t v = it->get<int64_t>();
            if (v < 0) return std::nullopt;
            return static_cast<uint64_t>(v);
        };
        auto system_end = number("system_end");
        auto mic_end = number("mic_end");
        auto t = j.find("text");
        if (!system_end || !mic_end || t == j.end() || !(t->is_string() || t->is_null()))
            return fail("chunks.jsonl: a line is not a chunk record");
        SpooledChunk c;
        c.system_end = *system_end;
        c.mic_end = *mic_end;
        if (t->is_string()) c.text = t->get<std::string>();
        if (!out.empty() && (c.system_end < out.back().system_end || c.mic_end < out.back().mic_end))
            return fail("chunks.jsonl: chunks out of order");
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

Result<SpooledRecording> read_spool(const fs::path& dir) {
    SpooledRecording r;
    r.id = dir.filename().string();
    r.path = dir;
    const TrackInfo system = TRY(read_track_info(dir / track_file(SpoolTrack::System)));
    const TrackInfo mic = TRY(read_track_info(dir / track_file(SpoolTrack::Mic)));
    r.system_rate = system.rate;
    r.system_samples = system.samples;
    r.mic_rate = mic.rate;
    r.mic_samples = mic.samples;
    r.chunks = TRY(read_chunks(dir / kChunkFile));
    std::error_code ec;
    r.stopped = fs::exists(dir / kStoppedFile, ec);
    // A chunk's line is written after its audio, but both may be cut short by a kill; positions
    // beyond the tracks' ends are clamped.
    for (auto& c : r.chunks) {
        c.system_end = std::min(c.system_end, r.system_samples);
        c.mic_end = std::min(c.mic_end, r.mic_samples);
    }
    return r;
}

std::string SpooledRecording::transcript() const {
    std::string out;
    for (const auto& c : chunks) {
        if (!c.text || c.text->empty()) continue;
        if (!out.empty()) out += ' ';
        out += *c.text;
    }
    return out;
}

std::vector<MixPiece> SpooledRecording::untranscribed() const {
    std::vector<MixPiece> out;
    uint64_t system_at = 0, mic_at = 0;
    for (const auto& c : chunks) {
        if (!c.text) out.push_back({system_at, c.system_end - system_at, mic_at, c.mic_end - mic_at});
        system_at = c.system_end;
        mic_at = c.mic_end;
    }
    if (system_at < system_samples || mic_at < mic_samples)
        out.push_back({system_at, system_samples - system_at, mic_at, mic_samples - mic_at});
    return out;
}

uint64_t SpooledRecording::whole_samples() const {
    return mixed_length(MixPiece{0, system_samples, 0, mic_samples}, system_rate, mic_rate);
}

uint64_t SpooledRecording::untranscribed_samples() const {
    uint64_t n = 0;
    for (const auto& piece : untranscribed()) n += mixed_length(piece, system_rate, mic_rate);
    return n;
}

Result<FileLock> claim_spool(const fs::path& dir) {
    auto lock = FileLock::try_acquire(dir / kLockFile);
    if (!lock.ok()) return fail(lock.error());
    if (!*lock) return fail(kSpoolStillRunning);
    return std::move(**lock);
}

namespace {

// A folder that a start left before it could name it (a kill in between) holds no audio.
void remove_unnamed(const fs::path& dir) {
    auto claim = claim_spool(dir);
    if (!claim.ok()) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

std::vector<SpooledRecording> find_spools(const fs::path& folder) {
    std::vector<SpooledRecording> out;
    std::error_code ec;
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        std::error_code type_ec;
        if (!e.is_directory(type_ec)) continue;
        if (name.ends_with(".new") && is_spool_id(name.substr(0, name.size() - 4))) {
            remove_unnamed(e.path());
            continue;
        }
        if (!is_spool_id(name)) continue;
        dirs.push_back(e.path());
    }
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
        // A spool whose owner still records into it is that process's alone.
        auto claim = claim_spool(dir);
        if (!claim.ok()) continue;
        auto r = read_spool(dir);
        if (r.ok()) {
            if (r->transcript().empty() && r->whole_samples() < kShortestSpeech) {
                // Neither audio nor words: a kill in the first moments left nothing to offer.
                std::error_code rm;
                fs::remove_all(dir, rm);
                continue;
            }
            out.push_back(std::move(*r));
            continue;
        }
        claim->release();
        fs::path aside = dir;
        aside += ".unreadable";
        std::error_code mv;
        fs::rename(dir, aside, mv);
        log_line("the interrupted recording " + dir.filename().string() + " cannot be read (" + r.error() +
                 "); it is kept as " + aside.filename().string());
    }
    return out;
}

}  // namespace quillary
