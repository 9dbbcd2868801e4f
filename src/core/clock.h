#pragma once
// Wall-clock time in milliseconds since the Unix epoch. Tests replace the clock.

#include <cstdint>
#include <functional>

namespace quillary {

// Whole seconds times 1000 plus the milliseconds of the second, rounded down; a clock set before
// the epoch reads as 0.
int64_t now();

using ClockFn = std::function<int64_t()>;
// Replaces the clock for the whole process (tests); an empty function restores the system clock.
void set_clock_for_tests(ClockFn clock);

}  // namespace quillary
