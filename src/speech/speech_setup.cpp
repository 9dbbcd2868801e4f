#include "speech/speech_setup.h"

#include <mutex>
#include <optional>

#include "core/text.h"
#include "platform/child_process.h"
#include "speech/speech_resources.h"
#include "speech/whisper_paths.h"

namespace quillary {
namespace {

std::mutex g_mutex;
std::vector<std::filesystem::path> g_folders;

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// A regular file this user may start; one that only others may run would fail every
// transcription.
bool is_program(const std::filesystem::path& p) { return check_runnable(p.string()).ok(); }

std::vector<std::filesystem::path> folders() {
    std::lock_guard lock(g_mutex);
    return g_folders;
}

// Files put in place after the start-up count from now on, as they would at the next start:
// the first folder that holds both is recorded for the transcription.
void look_for_resources(const std::vector<std::filesystem::path>& searched) {
    if (recorded_whisper_paths()) return;
    for (const auto& f : searched) {
        if (find_whisper_resources(f)) break;
    }
}

}  // namespace

void set_speech_folders(std::vector<std::filesystem::path> list) {
    std::lock_guard lock(g_mutex);
    g_folders = std::move(list);
}

SpeechSetupStatus speech_setup_status() {
    SpeechSetupStatus status;
    const std::vector<std::filesystem::path> searched = folders();
    if (!searched.empty()) status.folder = to_valid_utf8(searched.back().string());

    look_for_resources(searched);

    // A configured path is the one transcription will use, so it alone decides; a folder only
    // counts where nothing is configured.
    if (std::optional<std::string> cli = whisper_cli_path()) {
        status.program_found = is_program(*cli);
    } else {
        for (const auto& f : searched)
            status.program_found = status.program_found || is_program(f / kWhisperProgramName);
    }
    if (std::optional<std::string> model = whisper_model_path()) {
        status.model_found = is_file(*model);
    } else {
        for (const auto& f : searched) status.model_found = status.model_found || is_file(f / kWhisperModelName);
    }
    return status;
}

bool speech_ready() {
    look_for_resources(folders());
    return whisper_cli_path() && whisper_model_path();
}

Json speech_setup_json(const SpeechSetupStatus& status) {
    Json out = Json::object();
    out["program_found"] = status.program_found;
    out["model_found"] = status.model_found;
    out["folder"] = status.folder;
    out["program_name"] = kWhisperProgramName;
    out["model_name"] = kWhisperModelName;
    return out;
}

}  // namespace quillary
