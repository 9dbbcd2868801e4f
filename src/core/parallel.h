#pragma once
// Work over many independent items spread across the machine's cores, for the passes over a
// whole notebook that would otherwise keep one core busy while the others idle.

#include <cstddef>
#include <functional>

namespace quillary {

// Calls `work(i)` once for every i in [0, count), on up to one thread per core (the calling
// thread among them), and returns when all calls have returned. Fewer than `min_per_thread`
// items per thread are not worth a thread; small counts run on the calling thread alone.
// `work` must not throw.
void parallel_for(size_t count, const std::function<void(size_t)>& work, size_t min_per_thread = 64);

// How many threads parallel_for_workers would use for `count` items.
size_t parallel_workers(size_t count, size_t min_per_thread = 64);
// The same as parallel_for, telling `work` which of the parallel_workers(count, min_per_thread)
// threads calls it (0 is the calling thread), so that each can keep scratch space of its own.
void parallel_for_workers(size_t count, const std::function<void(size_t worker, size_t i)>& work,
                          size_t min_per_thread = 64);

// Asks, once per thread, that the malloc heap its allocations come from be made of huge pages
// where the system has them, when the process has chosen so. The walks over a whole notebook
// fill tens of megabytes of fresh memory on every core, and on a virtual machine a fault for
// every 4 KiB of it costs more than what is written there. The main thread's heap is left as
// it is. The threads of parallel_for ask it as they start.
void use_large_pages_for_this_thread();
// The process's choice, made once at its start (the host makes it).
void prefer_large_pages_for_thread_memory();

// Calls `work` on a thread of its own that runs only on cores nothing else wants (as do the
// threads it starts), and returns when it has returned; on the calling thread, as it is, when no
// thread can be started. `work` must not throw.
void run_at_lowest_priority(const std::function<void()>& work);

}  // namespace quillary
