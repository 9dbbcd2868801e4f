#pragma once
// The process's own command line, kept from main() so that a restart starts the program again
// exactly as it was started, and the folder of its executable.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

// Keeps a copy of argv; call first thing in main(), before anything edits argv.
void save_process_args(int argc, char** argv);
const std::vector<std::string>& process_args();
bool has_process_flag(std::string_view flag);

// The folder that holds the running executable.
std::filesystem::path executable_dir();

// The path of the program file this process was started from, as it was at start. An update
// renames a new file over that path; /proc/self/exe then names the old, deleted file, while this
// path names the new program.
std::filesystem::path program_path();

// Starts the program file at program_path() again with the saved arguments and the current
// environment, then ends this process with status 0, also when the new one could not be started.
[[noreturn]] void restart_process();
// The same with another program file (the tests' stand-in for an installed program).
[[noreturn]] void restart_process_from(const std::filesystem::path& program);

}  // namespace quillary
