#include "core/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace quillary {

namespace {

// The disk's priorities (linux/ioprio.h, which a C++ program cannot include).
constexpr int kIoWhoThread = 1;    // IOPRIO_WHO_PROCESS, with a thread's id
constexpr int kIoClassShift = 13;  // IOPRIO_CLASS_SHIFT
constexpr int kIoClassIdle = 3;    // IOPRIO_CLASS_IDLE: only when nothing else uses the disk

// The cores this process may run on, which a container or `taskset` may make fewer than the
// machine has.
size_t usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::atomic<bool> g_large_pages{false};

}  // namespace

void prefer_large_pages_for_thread_memory() { g_large_pages.store(true); }

void use_large_pages_for_this_thread() {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator is not glibc's: its memory is not laid out in such heaps.
    return;
#endif
    if (!g_large_pages.load(std::memory_order_relaxed)) return;
    thread_local bool asked = false;
    if (asked) return;
    asked = true;
    // A thread's allocations come from its malloc arena. The first thread's arena grows the
    // program's break; the others are heaps that glibc maps aligned to their largest size (64 MiB
    // on 64-bit systems, the space it reserves for each, of which it makes usable only what is
    // used), so the heap a small allocation comes from is found from its address.
    void* probe = std::malloc(1);
    if (!probe) return;
    const auto at = reinterpret_cast<uintptr_t>(probe);
    std::free(probe);
    if (at < reinterpret_cast<uintptr_t>(::sbrk(0))) return;
    constexpr uintptr_t kHeapSpace = uintptr_t{64} << 20;
    (void)::madvise(reinterpret_cast<void*>(at & ~(kHeapSpace - 1)), kHeapSpace, MADV_HUGEPAGE);
}

size_t parallel_workers(size_t count, size_t min_per_thread) {
    return std::max<size_t>(1, std::min(usable_cores(), count / std::max<size_t>(1, min_per_thread)));
}

void parallel_for_workers(size_t count, const std::function<void(size_t, size_t)>& work, size_t min_per_thread) {
    size_t threads = parallel_workers(count, min_per_thread);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) work(0, i);
        return;
    }
    // Items are handed out in small batches, so a thread that drew slow items does not hold
    // the others up at the end.
    constexpr size_t kBatch = 16;
    std::atomic<size_t> next{0};
    auto run = [&](size_t worker) {
        use_large_pages_for_this_thread();
        for (;;) {
            size_t from = next.fetch_add(kBatch, std::memory_order_relaxed);
            if (from >= count) return;
            size_t to = std::min(count, from + kBatch);
            for (size_t i = from; i < to; ++i) work(worker, i);
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run, t);
    run(0);
    for (auto& h : helpers) h.join();
}

void parallel_for(size_t count, const std::function<void(size_t)>& work, size_t min_per_thread) {
    parallel_for_workers(
        count, [&](size_t, size_t i) { work(i); }, min_per_thread);
}

void run_at_lowest_priority(const std::function<void()>& work) {
    std::thread lowered;
    try {
        lowered = std::thread([&work] {
            // A thread may always lower its own priorities, for the processor and for the disk (a
            // notebook not yet in memory is read from it); the threads it starts inherit them.
            const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
            sched_param none{};
            if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0) (void)setpriority(PRIO_PROCESS, tid, 19);
            (void)::syscall(SYS_ioprio_set, kIoWhoThread, tid, kIoClassIdle << kIoClassShift);
            work();
        });
    } catch (const std::system_error&) {
        work();
        return;
    }
    lowered.join();
}

}  // namespace quillary
