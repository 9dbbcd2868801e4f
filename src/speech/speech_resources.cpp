#include "speech/speech_resources.h"

#include <sodium.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/folders.h"
#include "core/http_status.h"
#include "core/private_file.h"
#include "core/text.h"
#include "framework/app_handle.h"
#include "platform/child_process.h"
#include "platform/http_client.h"
#include "speech/speech_archive.h"
#include "speech/whisper_paths.h"

namespace quillary {
namespace {

// The archive of the program and the model as the maker publishes it. The digest is filled in
// with each published archive; until then no download is made.
constexpr const char* kBuiltInArchiveUrl = "https://downloads.lumenfold.com/downloads/whisper-resources-v1.zip";
constexpr const char* kBuiltInArchiveSha256 = "";

constexpr std::string_view kFilesMissing = "files missing after extract";
constexpr std::string_view kNoDigest = "the speech resources download has no digest to check it against";
constexpr std::string_view kBadDigestSetting = "the speech resources digest setting is not a SHA-256 digest";
constexpr std::string_view kDigestMismatch = "the download did not match its digest";
constexpr size_t kWriteBuffer = 1 << 20;

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(fallback);
}

void emit_progress(AppHandle& app, Json payload) {
    try {
        app.emit("whisper-download", payload);
    } catch (...) {
        // A failed emission changes nothing for the download.
    }
}

// The body of the answer goes through one buffer into the archive file; the digest is taken
// of exactly the bytes written.
struct ArchiveWriter {
    AppHandle& app;
    const FileHandle& file;
    crypto_hash_sha256_state sha{};
    std::vector<char> buffer{};
    size_t buffered = 0;
    std::optional<uint64_t> length{};
    uint64_t total = 0;
    uint64_t last_pct = 0;

    Status flush() {
        if (buffered == 0) return {};
        crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(buffer.data()), buffered);
        TRY_STATUS(file.write_all(std::string_view(buffer.data(), buffered)));
        buffered = 0;
        return {};
    }

    Status take(std::string_view piece) {
        size_t at = 0;
        while (at < piece.size()) {
            size_t n = std::min(piece.size() - at, buffer.size() - buffered);
            std::copy_n(piece.data() + at, n, buffer.data() + buffered);
            buffered += n;
            at += n;
            if (buffered == buffer.size()) TRY_STATUS(flush());
        }
        total += piece.size();
        if (length && *length > 0) {
            uint64_t pct = total * 100 / *length;
            if (pct != last_pct) {
                last_pct = pct;
                emit_progress(app, Json{{"phase", "progress"}, {"pct", pct}});
            }
        }
        return {};
    }
};

std::string hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool is_sha256_hex(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Fetches the archive into `file`; fails with the client's text, the HTTP status or the write's.
Status fetch(AppHandle& app, const std::string& url, const std::string& expected_sha256, const FileHandle& file) {
    ArchiveWriter w{app, file};
    w.buffer.assign(kWriteBuffer, 0);
    crypto_hash_sha256_init(&w.sha);
    HttpSink sink{[&w](std::optional<uint64_t> length) { w.length = length; },
                  [&w](std::string_view piece) { return w.take(piece); }};
    long status = TRY(http_get(url, HttpGetOptions{}, sink));
    if (status < 200 || status > 299)
        return fail("download HTTP " + std::to_string(status) + " " + std::string(http_reason_phrase(status)));
    TRY_STATUS(w.flush());

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&w.sha, digest);
    if (hex(digest, sizeof digest) != expected_sha256) return fail(std::string(kDigestMismatch));
    return {};
}

// Archives made without Unix modes carry no execute bit, so the program is made executable
// here, whatever the archive said. A folder or link under the program's name is left alone:
// the check before "done" reports it.
Status make_program_executable(const fs::path& folder) {
    fs::path cli = folder / kWhisperProgramName;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(cli, ec))) return {};
    fs::permissions(cli, fs::perms(0755), fs::perm_options::replace, ec);
    if (ec) return fail(system_text(ec));
    return {};
}

// A program that cannot be started would make every later transcription fail.
Status check_program_runs(const fs::path& folder) {
    fs::path cli = folder / kWhisperProgramName;
    Status runs = check_runnable(cli.string());
    if (!runs.ok())
        return fail("the speech program \"" + to_valid_utf8(cli.string()) + "\" cannot be run: " + runs.error());
    return {};
}

}  // namespace

WhisperDownloadSettings whisper_download_settings() {
    WhisperDownloadSettings s;
    s.url = env_or("QUILLARY_WHISPER_URL", kBuiltInArchiveUrl);
    s.sha256 = env_or("QUILLARY_WHISPER_SHA256", kBuiltInArchiveSha256);
    for (auto& c : s.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool find_whisper_resources(const fs::path& folder) {
    fs::path cli = folder / kWhisperProgramName;
    fs::path model = folder / kWhisperModelName;
    std::error_code ec;
    // A program this user cannot start (say one an earlier unpacking left without its execute
    // bits) would make every transcription fail: it counts as absent, so that the download
    // puts a working copy in its place.
    if (!check_runnable(cli.string()).ok()) return false;
    if (!fs::exists(model, ec)) return false;
    set_whisper_paths({to_valid_utf8(cli.string()), to_valid_utf8(model.string())});
    return true;
}

Status download_whisper_resources(AppHandle& app, const fs::path& target) {
    return download_whisper_resources(app, target, whisper_download_settings());
}

Status download_whisper_resources(AppHandle& app, const fs::path& target, const WhisperDownloadSettings& settings) {
    if (settings.sha256.empty()) return fail(std::string(kNoDigest));
    if (!is_sha256_hex(settings.sha256)) return fail(std::string(kBadDigestSetting));
    TRY_STATUS(create_dirs(target));

    PrivateFile archive = TRY(create_private_file("lf-whisper-resources-" + std::to_string(process_id()) + ".zip"));
    // Every failure below throws the copy away: it is either incomplete or not what the maker
    // published.
    auto fetched = fetch(app, settings.url, settings.sha256, archive.file());
    if (!fetched.ok()) {
        archive.remove();
        return fetched;
    }
    emit_progress(app, Json{{"phase", "extract"}});

    // A staging folder left by an unpacking that was cut short (the program ended meanwhile) is
    // thrown away with this one's.
    const std::string staging_prefix = "." + target.filename().string() + ".staging-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(staging_prefix, 0) == 0) fs::remove_all(entry.path(), ec);
    }
    fs::path staging = target.parent_path() / (staging_prefix + std::to_string(process_id()));
    if (Status made = make_folder(staging, 0700, IfExists::Fail); !made.ok()) {
        archive.remove();
        return made;
    }
    Status unpacked = unpack_zip(archive.file(), staging);
    if (unpacked.ok()) unpacked = make_program_executable(staging);
    if (unpacked.ok()) unpacked = set_mode(staging, 0755);
    if (unpacked.ok()) unpacked = replace_folder(staging, target);
    archive.remove();
    if (!unpacked.ok()) {
        fs::remove_all(staging, ec);
        return unpacked;
    }
    return {};
}

void whisper_download_thread(AppHandle& app, fs::path target) {
    emit_progress(app, Json{{"phase", "start"}});
    Status result = fail("the download failed");
    try {
        result = download_whisper_resources(app, target);
    } catch (const std::exception& e) {
        result = fail(e.what());
    }
    if (!result.ok()) {
        emit_progress(app, Json{{"phase", "error"}, {"message", result.error()}});
        return;
    }
    std::error_code ec;
    if (!fs::exists(target / kWhisperProgramName, ec) || !fs::exists(target / kWhisperModelName, ec)) {
        emit_progress(app, Json{{"phase", "error"}, {"message", std::string(kFilesMissing)}});
        return;
    }
    if (Status runs = check_program_runs(target); !runs.ok()) {
        emit_progress(app, Json{{"phase", "error"}, {"message", runs.error()}});
        return;
    }
    if (!find_whisper_resources(target)) {
        emit_progress(app, Json{{"phase", "error"}, {"message", std::string(kFilesMissing)}});
        return;
    }
    emit_progress(app, Json{{"phase", "done"}});
    try {
        app.emit("whisper-ready", Json(nullptr));
    } catch (...) {}
}

}  // namespace quillary
