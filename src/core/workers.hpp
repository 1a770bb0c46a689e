#pragma once
// Long-running loops run on worker threads that take a stop token. The App
// owns one WorkerSet; at exit it asks every worker to stop and waits for them
// a bounded time.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <source_location>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

namespace qivo {

class WorkerSet {
public:
    WorkerSet() = default;
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;
    ~WorkerSet();

    // Starts `body` on a new thread, guarded (an escaping exception is
    // reported through the panic hook, located at the caller of spawn unless
    // it carries its own place). Fails when the thread cannot be created, or
    // after stop_all() was called. Workers that have ended are joined and
    // forgotten first, so short-lived workers never pile up.
    Status spawn(std::string name, std::function<void(std::stop_token)> body,
                 std::source_location where = std::source_location::current());

    // Asks every worker to stop and waits up to `grace` for them to end.
    // Workers that are still running afterwards are left detached; their
    // count is returned.
    std::size_t stop_all(std::chrono::milliseconds grace = std::chrono::seconds{3});

    // Requested when stop_all() is called: work outside the workers that
    // must end with the program (a child it waits for, a long read) watches it.
    std::stop_token stop_token() const { return stop_.get_token(); }

    // The names of the workers started, each name once, in the order it was
    // first started.
    std::vector<std::string> names() const;

    // Workers started and not yet finished.
    std::size_t running() const;

    // Workers held: the running ones and those that ended since the last
    // start.
    std::size_t held() const;

private:
    struct Worker {
        std::string name;
        std::jthread thread;
        bool done = false;
    };
    // Kept alive by every worker too, so a worker left detached at exit
    // never touches a destroyed set.
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::list<std::shared_ptr<Worker>> workers_;
    std::stop_source stop_;
    bool stopped_ = false;
    std::vector<std::string> names_;
};

}  // namespace qivo
