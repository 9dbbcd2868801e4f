#include "framework/task_pool.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace quillary {
namespace {

class TaskPool {
public:
    void spawn(std::function<void()> task) {
        std::unique_lock lock(m_mutex);
        ++m_pending;
        m_queue.push_back(std::move(task));
        // A woken worker counts as idle until it has taken its task, so an idle worker is only
        // enough while there are at least as many of them as queued tasks.
        if (m_idle >= static_cast<int>(m_queue.size())) {
            m_wake.notify_one();
            return;
        }
        ++m_workers;
        std::thread([this] { worker(); }).detach();
    }

    int pending() {
        std::lock_guard lock(m_mutex);
        return m_pending;
    }

private:
    static constexpr int kCoreWorkers = 4;

    void worker() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (m_queue.empty()) {
                ++m_idle;
                bool woke = m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return !m_queue.empty(); });
                --m_idle;
                if (!woke && m_workers > kCoreWorkers) {
                    --m_workers;
                    return;
                }
            }
            auto task = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[task] a task failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "[task] a task failed\n");
            }
            lock.lock();
            --m_pending;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    int m_workers = 0;
    int m_idle = 0;
    int m_pending = 0;
};

TaskPool& pool() {
    // Never destroyed: detached workers may still be running while the process ends.
    static auto* p = new TaskPool;
    return *p;
}

}  // namespace

void spawn_task(std::function<void()> task) { pool().spawn(std::move(task)); }
int pending_tasks() { return pool().pending(); }

}  // namespace quillary
