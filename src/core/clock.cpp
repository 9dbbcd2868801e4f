/*
 * Answers the system time in milliseconds unless a replacement function is installed, which the
 * mutex guards against being swapped during a call.
 */
#include "core/clock.h"

#include <chrono>
#include <mutex>

namespace quillary {
namespace {
std::mutex g_clock_mutex;
ClockFn g_clock;
}  // namespace

int64_t now() {
    {
        std::lock_guard lock(g_clock_mutex);
        // The replacement runs with the mutex held, so it must not call now() or
        // set_clock_for_tests itself.
        if (g_clock) return g_clock();
    }
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    auto secs = duration_cast<seconds>(since);
    auto ms = duration_cast<milliseconds>(since - secs);
    return static_cast<int64_t>(secs.count()) * 1000 + static_cast<int64_t>(ms.count());
}

void set_clock_for_tests(ClockFn clock) {
    std::lock_guard lock(g_clock_mutex);
    g_clock = std::move(clock);
}

}  // namespace quillary
