#include "core/runtime.hpp"

#include <utility>
// utility first: Boost 1.74's Asio misses it under C++23.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <thread>
#include <vector>

#include "core/panic.hpp"

namespace qivo {

struct Runtime::Impl {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
    std::vector<std::thread> threads;
    TaskPool blocking;
    TimerQueue timers;
    bool stopped = false;

    Impl(Clock& clock, const RuntimeOptions& o)
        : guard(boost::asio::make_work_guard(io)),
          blocking("runtime", o.blocking_threads, o.blocking_queue, clock, TaskPool::WhenFull::Refuse),
          timers(clock) {
        std::size_t n = o.async_threads == 0 ? 1 : o.async_threads;
        for (std::size_t i = 0; i < n; ++i) {
            threads.emplace_back([this] {
                for (;;) {
                    bool finished = run_guarded("runtime", [this] { io.run(); });
                    if (finished) return;  // io.run() returned: stopped or out of work
                }
            });
        }
    }
};

Runtime::Runtime(Clock& clock, RuntimeOptions options) : clock_(clock), impl_(std::make_unique<Impl>(clock, options)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
    boost::asio::post(impl_->io, [task = std::move(task)] { run_guarded("task", task); });
}

bool Runtime::spawn_blocking(std::function<void()> task) { return impl_->blocking.post(std::move(task)); }

TimerQueue::TimerId Runtime::after(Clock::Duration delay, std::function<void()> task) {
    return impl_->timers.after(delay, [this, task = std::move(task)]() mutable { spawn(std::move(task)); });
}

bool Runtime::cancel_timer(TimerQueue::TimerId id) { return impl_->timers.cancel(id); }

boost::asio::io_context& Runtime::io() { return impl_->io; }

void Runtime::close_blocking() { impl_->blocking.shutdown(); }

void Runtime::shutdown() {
    if (!impl_ || impl_->stopped) return;
    impl_->stopped = true;
    impl_->timers.shutdown();
    impl_->guard.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads) {
        if (!t.joinable()) continue;
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    impl_->blocking.shutdown();
}

}  // namespace qivo
