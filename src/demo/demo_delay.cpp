/*
 * Runs wake-ups after a delay on one background thread, which sleeps until the earliest due time
 * and calls them one after another. A pause goes to the replacement sleeper if one is set and to
 * the timer otherwise; the blocking form waits on a promise that the wake-up fulfils.
 */
#include "demo/demo_delay.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace quillary {
namespace {

using Clock = std::chrono::steady_clock;

class DemoTimer {
public:
    void add(uint64_t ms, std::function<void()> wake) {
        // Far beyond any demo pause, and well inside the clock's range.
        uint64_t capped = std::min<uint64_t>(ms, uint64_t{365} * 24 * 3600 * 1000);
        auto due = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(capped));
        std::lock_guard lock(m_mutex);
        // The new thread blocks on the mutex held here, so it first sees the list with this entry
        // in it.
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        m_due.emplace(due, std::move(wake));
        // The thread may be sleeping towards a later time: with 5000 ms pending, a new 200 ms
        // pause must cut that sleep short.
        m_changed.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_due.empty()) {
                m_changed.wait(lock);
                continue;
            }
            auto first = m_due.begin();
            if (Clock::now() < first->first) {
                // The time is read by reference from a map node. It stays valid while the lock is
                // released, since only this thread erases and inserting moves no node.
                m_changed.wait_until(lock, first->first);
                continue;
            }
            auto wake = std::move(first->second);
            m_due.erase(first);
            // The wake-up runs unlocked, so it may start another pause without deadlock.
            lock.unlock();
            try {
                wake();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[demo] a pause's wake-up failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "[demo] a pause's wake-up failed\n");
            }
            // Destroys the captures before relocking, as their destructors may run code too.
            wake = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<Clock::time_point, std::function<void()>> m_due;
    bool m_started = false;
};

DemoTimer& timer() {
    // Never destroyed: its thread may be waiting while the process ends.
    static auto* t = new DemoTimer;
    return *t;
}

std::mutex g_sleeper_mutex;
DemoSleeper g_sleeper;

}  // namespace

void demo_delay(uint64_t ms, std::function<void()> wake) {
    DemoSleeper sleeper;
    {
        std::lock_guard lock(g_sleeper_mutex);
        // Copied so that the sleeper runs outside the lock.
        sleeper = g_sleeper;
    }
    if (sleeper) {
        sleeper(ms, std::move(wake));
        return;
    }
    timer().add(ms, std::move(wake));
}

void demo_wait(uint64_t ms) {
    // A wake-up that is dropped unanswered destroys the promise, which makes the future ready
    // too, so a failed pause ends the wait instead of hanging it.
    auto woken = std::make_shared<std::promise<void>>();
    std::future<void> done = woken->get_future();
    demo_delay(ms, [woken = std::move(woken)] { woken->set_value(); });
    // wait, unlike get, does not throw when the promise was dropped.
    done.wait();
}

void set_demo_sleeper_for_tests(DemoSleeper sleeper) {
    std::lock_guard lock(g_sleeper_mutex);
    g_sleeper = std::move(sleeper);
}

}  // namespace quillary
