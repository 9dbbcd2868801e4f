#include "framework/gtk/gtk_memory.h"

#include <glib.h>
#include <malloc.h>

#include <thread>

namespace quillary {
namespace {

// Long enough for the work an answer sets off (the page's fetch of it, the kept summaries'
// write after a listing) to have ended.
constexpr guint kReleaseDelayMs = 1500;

guint g_release_timeout = 0;

gboolean on_release(gpointer) {
    g_release_timeout = 0;
    std::thread([] { ::malloc_trim(0); }).detach();
    return G_SOURCE_REMOVE;
}

// On the event-loop thread, which alone touches g_release_timeout.
gboolean put_off_release(gpointer) {
    if (g_release_timeout != 0) g_source_remove(g_release_timeout);
    g_release_timeout = g_timeout_add(kReleaseDelayMs, on_release, nullptr);
    return G_SOURCE_REMOVE;
}

}  // namespace

void share_thread_arenas() {
    // The main thread's arena and one for all the others. What the sharing costs: at 50,000 notes,
    // a common word's first hits came about 0.04 s later (0.40 s against 0.36 s); with the main
    // thread's arena shared as well, later still.
    ::mallopt(M_ARENA_MAX, 2);
}

void release_freed_memory_soon() { g_main_context_invoke(nullptr, put_off_release, nullptr); }

}  // namespace quillary
