/*
 * Runs named bodies on threads that share one stop source. As its last step a worker marks itself
 * done and signals under the shared mutex; spawn() collects finished workers, stop_all() waits for
 * them, and both join with that mutex released. Once stop_all() has set `stopped_`, spawn()
 * refuses new work.
 */
#include "core/workers.hpp"

#include <algorithm>
#include <system_error>

#include "core/panic.hpp"

namespace qivo {

WorkerSet::~WorkerSet() { stop_all(); }

Status WorkerSet::spawn(std::string name, std::function<void(std::stop_token)> body, std::source_location where) {
    std::list<std::shared_ptr<Worker>> ended;
    // Joined once the lock is released; their threads no longer take it.
    struct JoinEnded {
        std::list<std::shared_ptr<Worker>>& list;
        ~JoinEnded() {
            for (auto& w : list)
                if (w->thread.joinable()) w->thread.join();
        }
    } join_ended{ended};
    // Declared after `join_ended` and so destroyed before it: the mutex is free when the joins
    // run, on the early returns too.
    std::lock_guard lock(shared_->mu);
    if (stopped_) return fail("worker set stopped");
    for (auto it = workers_.begin(); it != workers_.end();) {
        // splice() moves the node into `ended`, where ++it would walk the wrong list.
        auto next = std::next(it);
        if ((*it)->done) ended.splice(ended.end(), workers_, it);
        it = next;
    }
    auto w = std::make_shared<Worker>();
    w->name = std::move(name);
    std::stop_token token = stop_.get_token();
    try {
        // spawn() still holds the mutex, so even a body that returns at once cannot set `done`
        // before `thread` is assigned and the worker is listed.
        w->thread = std::jthread([shared = shared_, w, token, where, body = std::move(body)] {
            run_guarded(w->name, [&] { body(token); }, where);
            std::lock_guard done_lock(shared->mu);
            w->done = true;
            shared->cv.notify_all();
        });
    } catch (const std::system_error& e) {
        return fail("failed to spawn thread " + w->name + ": " + os_error_text(e.code()));
    }
    if (std::find(names_.begin(), names_.end(), w->name) == names_.end()) names_.push_back(w->name);
    workers_.push_back(std::move(w));
    return {};
}

std::size_t WorkerSet::stop_all(std::chrono::milliseconds grace) {
    std::list<std::shared_ptr<Worker>> workers;
    {
        std::unique_lock lock(shared_->mu);
        // Set under the mutex that spawn() holds when it reads the flag, so no worker can enter
        // the list after the swap below.
        stopped_ = true;
        stop_.request_stop();
        shared_->cv.wait_for(lock, grace, [&] {
            for (auto& w : workers_)
                if (!w->done) return false;
            return true;
        });
        workers.swap(workers_);
    }
    std::size_t left = 0;
    for (auto& w : workers) {
        bool done;
        {
            std::lock_guard lock(shared_->mu);
            done = w->done;
        }
        if (done) {
            if (w->thread.joinable()) w->thread.join();
        } else {
            ++left;
            // Without the detach, destroying the jthread would join it and wait past the grace
            // time.
            w->thread.detach();
        }
    }
    return left;
}

std::vector<std::string> WorkerSet::names() const {
    std::lock_guard lock(shared_->mu);
    return names_;
}

std::size_t WorkerSet::running() const {
    std::lock_guard lock(shared_->mu);
    std::size_t n = 0;
    // Detached workers have left the list, so after stop_all() the count is 0 even if some still
    // run.
    for (auto& w : workers_)
        if (!w->done) ++n;
    return n;
}

}  // namespace qivo

namespace qivo {

std::size_t WorkerSet::held() const {
    std::lock_guard lock(shared_->mu);
    return workers_.size();
}

}  // namespace qivo
