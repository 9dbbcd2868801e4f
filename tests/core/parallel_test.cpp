#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

// The flags (smaps' VmFlags) of the mapping that holds `p`; empty when none holds it.
std::string mapping_flags(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line + " ";
        }
    }
    return "";
}

// A thread's heap is asked to be of huge pages ("hg") once the process has chosen so, and only
// then; the main thread's heap never is.
TEST(LargePages, ThreadHeapsOnlyOnceTheProcessChoseSo) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator has no such heaps";
#endif
    std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(thp, modes);
    if (modes.empty() || modes.find("[never]") != std::string::npos) GTEST_SKIP() << "no huge pages here";
    auto heap_flags = [] {
        use_large_pages_for_this_thread();
        void* p = std::malloc(64);
        std::string flags = mapping_flags(p);
        std::free(p);
        return flags;
    };
    auto on_a_thread = [&] {
        std::string flags;
        std::thread([&] { flags = heap_flags(); }).join();
        return flags;
    };
    const std::string before = on_a_thread();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.find(" hg "), std::string::npos) << before;
    prefer_large_pages_for_thread_memory();
    const std::string after = on_a_thread();
    EXPECT_NE(after.find(" hg "), std::string::npos) << after;
    const std::string main_heap = heap_flags();
    EXPECT_EQ(main_heap.find(" hg "), std::string::npos) << main_heap;
}
