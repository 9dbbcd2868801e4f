#pragma once
// Hands the memory that large answers leave freed back to the system. The notebook's listings
// and searches build tens of megabytes on the pool's threads and free them once answered; the
// allocator keeps what was freed for later and the process would hold it for good.

#include <cstddef>

namespace quillary {

// Texts of this size or more, answered or served, are worth a release after them.
inline constexpr size_t kLargeText = size_t{1} << 20;

// Puts every thread but the main one on one shared malloc arena. With an arena for each thread
// that allocates at once (up to eight per core), the threads of a walk over the notebook each
// left tens of megabytes freed at the end of their arena, which malloc_trim does not give back:
// the window's process held about 100 MB more with a large notebook open. Call first thing in
// main, before any thread starts.
void share_thread_arenas();

// Releases the freed memory of every arena a short while after the last call (each call puts it
// off), on a thread of its own, so that a burst of answers is followed by one release and the
// event loop never waits for it. Any thread; the event loop keeps the time.
void release_freed_memory_soon();

}  // namespace quillary
