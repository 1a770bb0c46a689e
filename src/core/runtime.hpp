#pragma once
// The shared asynchronous runtime: an I/O context served by a few threads
// for tasks and network work, a bounded blocking pool for work that waits on
// files or processes, and timers on the injectable clock.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/clock.hpp"
#include "core/task_pool.hpp"
#include "core/timer_queue.hpp"

namespace boost::asio {
class io_context;
}

namespace qivo {

struct RuntimeOptions {
    std::size_t async_threads = 2;
    // The front end's asynchronous commands run here; one can wait on the
    // network for seconds.
    std::size_t blocking_threads = 8;
    std::size_t blocking_queue = 128;
};

class Runtime {
public:
    explicit Runtime(Clock& clock = Clock::system(), RuntimeOptions options = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs `task` on one of the runtime's threads.
    void spawn(std::function<void()> task);
    // Runs `task` on the blocking pool; false (the task not run) when its
    // queue is full, and after shutdown.
    bool spawn_blocking(std::function<void()> task);
    // Runs `task` after `delay` on the clock.
    TimerQueue::TimerId after(Clock::Duration delay, std::function<void()> task);
    bool cancel_timer(TimerQueue::TimerId id);

    boost::asio::io_context& io();
    Clock& clock() { return clock_; }

    // Finishes the blocking pool's queued tasks and closes it (tasks posted
    // later are refused); the I/O threads and the timers go on, so what those
    // tasks started on the I/O context can still finish.
    void close_blocking();
    // Stops the I/O threads, the timers and the blocking pool.
    void shutdown();

private:
    struct Impl;
    Clock& clock_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qivo
