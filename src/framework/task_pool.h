#pragma once
// The shared pool that runs the asynchronous commands. A task that blocks (a service that never
// answers) must not delay the others, so the pool starts another worker whenever none is idle;
// idle workers beyond a small core end after a while.

#include <functional>

namespace quillary {

// Runs `task` on a worker of the process-wide pool and returns at once. The pool is created on
// first use and lives until the process ends. Exceptions thrown by a task are caught and logged.
void spawn_task(std::function<void()> task);

// Number of tasks started but not finished (tests and the headless host's end of input).
int pending_tasks();

}  // namespace quillary
