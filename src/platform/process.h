#pragma once
// The running program's own process and whether another one still runs, for the files that
// carry a process id in their names.

namespace quillary {

long current_process_id();

// True only when the system says no process has this id; a process we may not signal, or a
// failure to ask, counts as still running, so nothing of a live process is ever removed.
bool process_is_gone(long pid);

}  // namespace quillary
