#pragma once
// Whether transcription can run on this machine, asked by the page before a call so that it can
// say where the speech program and its model belong before the user records anything.

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillary {

struct SpeechSetupStatus {
    bool program_found = false;
    bool model_found = false;
    // The folder the user should put the two files in: the last one searched, which the
    // download would also fill.
    std::string folder;
};

// The folders searched for the two files, in order (beside the executable, then the data
// folder's). Set once by the start-up; before that the status names no folder.
void set_speech_folders(std::vector<std::filesystem::path> folders);

// Looks at the configured paths (QUILLARY_WHISPER_CLI / QUILLARY_WHISPER_MODEL, or the pair the
// start-up found), else in each folder, for the program and the model separately. The program
// counts only as a regular file this user can execute, the model as a file.
SpeechSetupStatus speech_setup_status();

// Whether a transcription can run now: the program and the model are known, looked for again
// (as speech_setup_status looks) when the start-up found neither.
bool speech_ready();

// {program_found, model_found, folder, program_name, model_name}
Json speech_setup_json(const SpeechSetupStatus& status);

}  // namespace quillary
