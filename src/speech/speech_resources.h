#pragma once
// Finding and downloading the speech resources: the speech-to-text program and its model, which
// arrive as one ZIP archive from the maker's download host.
//
// Settings (environment variables override the built-in values, for tests and mirrors):
//   QUILLARY_WHISPER_URL     the archive's address (http or https)
//   QUILLARY_WHISPER_SHA256  the SHA-256 digest of the archive in hex; the archive is unpacked
//                            only when it matches, and without a digest nothing is downloaded

#include <string>

#include "core/fs.h"
#include "core/result.h"

namespace quillary {

class AppHandle;

inline constexpr const char* kWhisperProgramName = "whisper-cli";
inline constexpr const char* kWhisperModelName = "ggml-small.en.bin";

struct WhisperDownloadSettings {
    std::string url;
    std::string sha256;  // lower-case hex, or empty when none is set
};

// The built-in settings with the environment's overrides.
WhisperDownloadSettings whisper_download_settings();

// True when `folder` holds both files directly, the program one that this user can start; the
// first true answer of the process records their paths for the transcription. Never fails.
bool find_whisper_resources(const fs::path& folder);

// Downloads the archive, checks its digest and unpacks it into `target`, emitting
// "whisper-download" "progress" and "extract" events on the way. The target is replaced only
// once every entry has been written.
Status download_whisper_resources(AppHandle& app, const fs::path& target, const WhisperDownloadSettings& settings);
Status download_whisper_resources(AppHandle& app, const fs::path& target);

// The body of the download thread: "start", the download, then "done" and "whisper-ready", or
// "error" with the failure's text.
void whisper_download_thread(AppHandle& app, fs::path target);

}  // namespace quillary
