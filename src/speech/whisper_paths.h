#pragma once
// Where the speech-to-text program and its model are: the two environment variables, else the
// pair that the first complete resources check recorded for the life of the process.

#include <optional>
#include <string>

namespace quillary {

struct WhisperPaths {
    std::string cli;
    std::string model;
};

// Records the pair once; later calls leave the first pair in place and answer false.
bool set_whisper_paths(WhisperPaths paths);
// The recorded pair, or nothing before the first complete resources check.
const WhisperPaths* recorded_whisper_paths();

// QUILLARY_WHISPER_CLI when set (an empty value counts as set), else the recorded program.
// Whether the file exists plays no part.
std::optional<std::string> whisper_cli_path();
// The same with QUILLARY_WHISPER_MODEL and the recorded model.
std::optional<std::string> whisper_model_path();

}  // namespace quillary
