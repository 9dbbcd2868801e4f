#include "speech/whisper_paths.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/text.h"

namespace quillary {
namespace {

// Written once under the once-guard and never changed afterwards, so readers on the capture
// threads need no lock: they see it either unset or complete.
std::once_flag g_once;
WhisperPaths g_paths;
std::atomic<bool> g_set{false};

std::optional<std::string> from_env(const char* name) {
    const char* value = std::getenv(name);
    // A value that is not valid text counts as not set.
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

bool set_whisper_paths(WhisperPaths paths) {
    bool stored = false;
    std::call_once(g_once, [&] {
        g_paths = std::move(paths);
        g_set.store(true);
        stored = true;
    });
    return stored;
}

const WhisperPaths* recorded_whisper_paths() { return g_set.load() ? &g_paths : nullptr; }

std::optional<std::string> whisper_cli_path() {
    if (auto env = from_env("QUILLARY_WHISPER_CLI")) return env;
    if (auto* paths = recorded_whisper_paths()) return paths->cli;
    return std::nullopt;
}

std::optional<std::string> whisper_model_path() {
    if (auto env = from_env("QUILLARY_WHISPER_MODEL")) return env;
    if (auto* paths = recorded_whisper_paths()) return paths->model;
    return std::nullopt;
}

}  // namespace quillary
