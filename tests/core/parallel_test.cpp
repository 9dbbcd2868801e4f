#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "core/parallel.h"

using namespace quillary;

TEST(ParallelFor, EveryIndexExactlyOnce) {
    struct Case {
        size_t count;
        size_t min_per_thread;
    };
    // Counts around a batch and around the thread threshold, on one thread and on many.
    const Case cases[] = {{0, 64}, {1, 64}, {15, 1}, {16, 1}, {17, 1}, {127, 64}, {128, 64}, {1000, 1}, {5003, 64}};
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> calls(c.count);
        parallel_for(
            c.count, [&](size_t i) { calls[i].fetch_add(1); }, c.min_per_thread);
        for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(calls[i].load(), 1) << "count " << c.count << ", index " << i;
    }
}

// Work put behind everything else runs on a thread of the lowest priorities (processor and disk),
// and so do the threads it starts; the caller's own are left as they were.
// The disk's priority class of the calling thread (linux/ioprio.h: IOPRIO_WHO_PROCESS, the class
// above bit 13, 3 for "idle").
long io_class() { return ::syscall(SYS_ioprio_get, 1, 0) >> 13; }

TEST(RunAtLowestPriority, TheWorkAndItsThreadsRunOnlyOnIdleCores) {
    auto policy = [] {
        int p = -1;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &p, &param);
        return p;
    };
    const int caller = policy();
    std::atomic<int> ran{0};
    std::atomic<int> not_idle{0};
    run_at_lowest_priority([&] {
        parallel_for(
            64,
            [&](size_t) {
                ran.fetch_add(1);
                if (policy() != SCHED_IDLE || io_class() != 3) not_idle.fetch_add(1);
            },
            1);
    });
    EXPECT_EQ(ran.load(), 64);
    EXPECT_EQ(not_idle.load(), 0);
    EXPECT_EQ(policy(), caller);
    EXPECT_NE(io_class(), 3);
}
