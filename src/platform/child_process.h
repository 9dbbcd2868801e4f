#pragma once
// Runs a program as a child process and waits for it: an argument vector (never a shell line),
// standard input empty, standard output and standard error captured whole.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillary {

struct ChildCommand {
    // argv[0] is the program: a path with a slash is run as it is, a bare name is looked up in
    // PATH.
    std::vector<std::string> argv;
    std::optional<std::string> working_dir;
    // Past this the child is killed; nothing means no limit.
    std::optional<std::chrono::milliseconds> time_limit;
};

struct ChildOutcome {
    bool timed_out = false;  // killed at the time limit
    int exit_code = -1;      // the exit status, or -1 when it ended by a signal
    std::string out;
    std::string err;
};

// Fails with the system text when the program cannot be started (missing, not executable, the
// working directory refused).
Result<ChildOutcome> run_child(const ChildCommand& command);

// Whether a program at this path could be started: a file, executable by this process, on a
// file system that allows running programs. Fails with the reason otherwise.
Status check_runnable(const std::string& program);

}  // namespace quillary
