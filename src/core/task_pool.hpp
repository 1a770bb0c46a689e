#pragma once
// A fixed number of workers behind a bounded queue. When the queue is full
// the oldest waiting task is dropped and counted (one log line a minute at
// most), or, for a pool whose every task must be answered, the new task is
// refused; so nothing outside input can trigger grows memory or threads.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"

namespace qivo {

class TaskPool {
public:
    // What a full queue does with one more task.
    enum class WhenFull { DropOldest, Refuse };

    TaskPool(std::string name, std::size_t threads, std::size_t capacity, Clock& clock = Clock::system(),
             WhenFull when_full = WhenFull::DropOldest);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task. Returns false after shutdown(), and when a pool that
    // refuses is full.
    bool post(std::function<void()> task);
    // Tasks dropped because the queue was full.
    std::uint64_t dropped() const { return dropped_.load(); }
    // Drops the tasks that have not started (not counted as drops).
    void cancel_queued();
    // Finishes the queued tasks and joins the workers.
    void shutdown();

private:
    void work();

    std::string name_;
    std::size_t capacity_;
    Clock& clock_;
    WhenFull when_full_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    bool closing_ = false;
    std::atomic<std::uint64_t> dropped_{0};
    Clock::Instant last_drop_log_{};
    bool logged_drop_ = false;
};

}  // namespace qivo
