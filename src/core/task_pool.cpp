/*
 * Runs posted closures on worker threads that share one queue and a closing flag under a mutex.
 * post() appends and wakes one worker, which takes the front task under the lock and runs it
 * unlocked. Once shutdown() sets the flag, post() refuses and the workers drain the queue before
 * exiting.
 */
#include "core/task_pool.hpp"

#include "core/diag.hpp"
#include "core/panic.hpp"

namespace qivo {

TaskPool::TaskPool(std::string name, std::size_t threads, std::size_t capacity, Clock& clock, WhenFull when_full)
    : name_(std::move(name)), capacity_(capacity == 0 ? 1 : capacity), clock_(clock), when_full_(when_full) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::post(std::function<void()> task) {
    bool log = false;
    std::uint64_t total = 0;
    {
        std::lock_guard lock(mu_);
        if (closing_) return false;
        if (queue_.size() >= capacity_) {
            if (when_full_ == WhenFull::Refuse) return false;
            queue_.pop_front();
            total = ++dropped_;
            auto now = clock_.now();
            // The flag lets the first drop log at once: drops at 0, 30 and 70 seconds log the
            // first and third, the latter with total 3.
            if (!logged_drop_ || now - last_drop_log_ >= std::chrono::minutes{1}) {
                logged_drop_ = true;
                last_drop_log_ = now;
                log = true;
            }
        }
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
    if (log) diag(name_, "queue full, dropped the oldest task (" + std::to_string(total) + " dropped so far)");
    return true;
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            // An empty queue here means closing, so tasks still waiting at shutdown run first.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run_guarded(name_, task);
    }
}

void TaskPool::cancel_queued() {
    // Outlives the lock below, so destroying a task's captures cannot deadlock by calling back
    // into post().
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mu_);
        dropped.swap(queue_);
    }
}

void TaskPool::shutdown() {
    {
        std::lock_guard lock(mu_);
        if (closing_ && threads_.empty()) return;
        closing_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
        if (!t.joinable()) continue;
        // A thread cannot join itself, as when a task calls shutdown().
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    threads_.clear();
}

}  // namespace qivo
