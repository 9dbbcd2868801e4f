/*
 * Turns a spool folder back into a SpooledRecording and serves its tracks as sample sources.
 * find_spools claims each folder's lock, has read_spool gather the track sizes and chunk lines,
 * and then lists, removes or sets aside the folder. The chunk positions cut both tracks into
 * consecutive parts, from which the transcript and the parts still lacking text are worked out.
 * What a kill cut short is tolerated, while content that does not fit the format is an error.
 */
#include "capture/spool_reader.h"

#include <algorithm>
#include <cstring>

#include "capture/capture_timing.h"
#include "core/json.h"

namespace quillary {

Result<std::unique_ptr<SpoolTrackReader>> SpoolTrackReader::open(const SpooledRecording& recording, SpoolTrack track) {
    auto r = std::make_unique<SpoolTrackReader>();
    const uint64_t samples = track == SpoolTrack::System ? recording.system_samples : recording.mic_samples;
    // An empty track may have no file at all, so none is opened; read() takes the closed file as
    // the sign to give silence.
    if (samples > 0) r->m_file = TRY(AppendFile::open_for_reading(recording.path / spool_track_file(track)));
    return r;
}

Status SpoolTrackReader::read(uint64_t first, std::span<float> out) {
    if (!m_file.is_open()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return {};
    }
    auto bytes = std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size_bytes());
    // Samples start behind the header: sample 100 lies at byte 16 + 100 * 4 = 416. Zero bytes, as
    // filled in below, are 0.0f.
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
    // A kill can cut the header itself short. The bytes that did arrive must still begin the
    // magic, so a 3-byte file holding "QSP" is an empty track and one holding "abc" is an error. A
    // file of 0 bytes compares nothing and passes as empty.
    if (size < kSpoolHeaderSize) {
        uint8_t head[kSpoolHeaderSize] = {};
        const size_t n = TRY(f->read_at(0, std::span(head, static_cast<size_t>(size))));
        if (std::memcmp(head, kSpoolMagic, std::min(n, sizeof kSpoolMagic)) != 0)
            return fail(file.filename().string() + ": not a recording track");
        return TrackInfo{};
    }
    uint8_t head[kSpoolHeaderSize];
    TRY(f->read_at(0, head));
    if (std::memcmp(head, kSpoolMagic, sizeof kSpoolMagic) != 0)
        return fail(file.filename().string() + ": not a recording track");
    TrackInfo info;
    std::memcpy(&info.rate, head + 8, 4);
    // Rate 0 is kept for a track that is missing or has no whole header, which is what
    // mic_active() tests, so a full header may not carry it.
    if (info.rate == 0 || info.rate > 1'000'000) return fail(file.filename().string() + ": no usable sample rate");
    // The division drops a partial last sample: a 30-byte file has 14 bytes of audio, which count
    // as 3 samples.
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
        // Gives nothing for a missing key, a fraction or a negative number. The unsigned case is
        // taken first because a value above the int64_t range would not survive the signed
        // conversion.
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
        // Both positions may stay equal or grow, never fall: untranscribed() subtracts each
        // chunk's from the next one's, and an unsigned difference would wrap to a huge length.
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
    const TrackInfo system = TRY(read_track_info(dir / spool_track_file(SpoolTrack::System)));
    const TrackInfo mic = TRY(read_track_info(dir / spool_track_file(SpoolTrack::Mic)));
    r.system_rate = system.rate;
    r.system_samples = system.samples;
    r.mic_rate = mic.rate;
    r.mic_samples = mic.samples;
    r.chunks = TRY(read_chunks(dir / kSpoolChunkFile));
    std::error_code ec;
    r.stopped = fs::exists(dir / kSpoolStoppedFile, ec);
    // A chunk's line is written after its audio, but both may be cut short by a kill; positions
    // beyond the tracks' ends are clamped.
    for (auto& c : r.chunks) {
        // Taking the minimum with one fixed end keeps the positions in ascending order, so the
        // check made in read_chunks still holds afterwards.
        c.system_end = std::min(c.system_end, r.system_samples);
        c.mic_end = std::min(c.mic_end, r.mic_samples);
    }
    return r;
}

std::string SpooledRecording::transcript() const {
    std::string out;
    for (const auto& c : chunks) {
        // A null text (failed chunk) and an empty one (nothing said) both add no words, but only
        // the null one is counted by untranscribed().
        if (!c.text || c.text->empty()) continue;
        if (!out.empty()) out += ' ';
        out += *c.text;
    }
    return out;
}

// Walks the chunks with the end of the previous one as the start of the next. With 900 system and
// 800 mic samples, a chunk with text ending at 300/280 and a failed one ending at 600/550, the
// pieces are system 300+300 with mic 280+270, then the tail, system 600+300 with mic 550+250.
std::vector<MixPiece> SpooledRecording::untranscribed() const {
    std::vector<MixPiece> out;
    uint64_t system_at = 0, mic_at = 0;
    for (const auto& c : chunks) {
        if (!c.text) out.push_back({system_at, c.system_end - system_at, mic_at, c.mic_end - mic_at});
        system_at = c.system_end;
        mic_at = c.mic_end;
    }
    // One track can reach past the last chunk while the other does not; the piece then has length
    // 0 on the finished side.
    if (system_at < system_samples || mic_at < mic_samples)
        out.push_back({system_at, system_samples - system_at, mic_at, mic_samples - mic_at});
    return out;
}

uint64_t SpooledRecording::whole_samples() const {
    return mixed_length(MixPiece{0, system_samples, 0, mic_samples}, system_rate, mic_rate);
}

uint64_t SpooledRecording::untranscribed_samples() const {
    uint64_t n = 0;
    // Summed piece by piece, as stream_mixed_wav counts its total, since each piece is mixed on
    // its own.
    for (const auto& piece : untranscribed()) n += mixed_length(piece, system_rate, mic_rate);
    return n;
}

namespace {

// A folder that a start left before it could name it (a kill in between) holds no audio.
void remove_unnamed(const fs::path& dir) {
    auto claim = claim_spool(dir);
    if (!claim.ok()) return;
    std::error_code ec;
    // The claim stays in scope until the function returns, so the folder is removed under its
    // lock.
    fs::remove_all(dir, ec);
}

}  // namespace

std::vector<SpooledRecording> find_spools(const fs::path& folder) {
    std::vector<SpooledRecording> out;
    std::error_code ec;
    std::vector<fs::path> dirs;
    fs::directory_iterator entries(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        spool_log("the recordings folder cannot be read: " + system_text(ec));
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        std::error_code type_ec;
        if (!e.is_directory(type_ec)) continue;
        if (name.ends_with(".new") && is_spool_id(name.substr(0, name.size() - 4))) {
            remove_unnamed(e.path());
            continue;
        }
        // This also passes over folders set aside earlier, as ".unreadable" has characters no id
        // may have.
        if (!is_spool_id(name)) continue;
        dirs.push_back(e.path());
    }
    // Ids begin with the milliseconds of their making, with equally many digits, so the order of
    // names is the order of age.
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
        // A spool whose owner still records into it is that process's alone.
        auto claim = claim_spool(dir);
        if (!claim.ok()) {
            // A lock that cannot even be opened hides the spool as a running one would: say so.
            if (claim.error() != kSpoolStillRunning)
                spool_log("the interrupted recording " + dir.filename().string() + " is passed over: " + claim.error());
            continue;
        }
        // The claim lasts for this round of the loop, over the reading and a removal. The returned
        // recordings hold no lock, so whoever works on one later has to claim it again.
        auto r = read_spool(dir);
        if (r.ok()) {
            // Both conditions are needed: a spool with words is kept however short its audio, and
            // one with enough audio is kept without words.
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
        spool_log("the interrupted recording " + dir.filename().string() + " cannot be read (" + r.error() +
                  "); it is kept as " + aside.filename().string());
    }
    return out;
}

}  // namespace quillary
