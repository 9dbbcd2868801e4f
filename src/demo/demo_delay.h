#pragma once
// The pauses of the demo answers. They are timed on one timer thread of their own, so any
// number of pauses overlap; each caller of demo_wait waits on its own wake-up.

#include <cstdint>
#include <functional>

namespace quillary {

// Calls `wake` from the demo timer thread once `ms` milliseconds have passed; returns at once.
// `wake` must be quick (complete a promise, start a task). If a replaced sleeper drops `wake`
// without calling it, destroying it is the only signal the waiter gets.
void demo_delay(uint64_t ms, std::function<void()> wake);

// Blocks the calling thread until demo_delay wakes it (or drops the wake-up).
void demo_wait(uint64_t ms);

// Tests: replaces the timer. The sleeper gets each pause and its wake-up, and may call the
// wake-up at once. An empty function restores the timer.
using DemoSleeper = std::function<void(uint64_t ms, std::function<void()> wake)>;
void set_demo_sleeper_for_tests(DemoSleeper sleeper);

}  // namespace quillary
