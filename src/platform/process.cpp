/*
 * Reads this process's id and probes others with signal 0, which delivers nothing.
 */
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quillary {

long current_process_id() { return static_cast<long>(::getpid()); }

bool process_is_gone(long pid) {
    // Zero and negative ids address process groups.
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace quillary
