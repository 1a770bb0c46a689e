#pragma once
// A bounded queue of jobs shared between the producers and one worker
// thread: producers push at the back and wake the worker, which waits and
// takes from the front.
//
// A push to a full queue drops the oldest automatic job (queued by a game or
// match hook), or the pushed one when it is automatic and no queued job is;
// a job the streamer asked for is never dropped, so a queue full of those
// still takes one more. Drops are counted, with one diagnostic line a minute
// at most; the push hands the dropped job back to its caller.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.hpp"
#include "core/diag.hpp"
#include "core/drop_log.hpp"

namespace qivo::streaming::engine {

inline constexpr std::size_t kJobQueueCapacity = 64;

template <class Job>
class JobQueue {
public:
    using Automatic = bool (*)(const Job&);

    JobQueue(const Clock& clock, Automatic automatic, std::string_view area,
             std::size_t capacity = kJobQueueCapacity)
        : capacity_(capacity == 0 ? 1 : capacity), automatic_(automatic), area_(area), drops_(clock) {}
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Appends at the back and wakes the worker; the job given up for it
    // when the queue was full (see the top of this file).
    std::optional<Job> push(Job job) {
        std::optional<Job> dropped;
        std::optional<std::uint64_t> log;
        {
            std::lock_guard lock(mu_);
            bool keep = true;
            if (jobs_.size() >= capacity_) {
                auto victim = std::find_if(jobs_.begin(), jobs_.end(), automatic_);
                if (victim != jobs_.end()) {
                    dropped = std::move(*victim);
                    jobs_.erase(victim);
                    log = drops_.note();
                } else if (automatic_(job)) {
                    keep = false;
                    log = drops_.note();
                }
            }
            if (keep)
                jobs_.push_back(std::move(job));
            else
                dropped = std::move(job);
        }
        cv_.notify_one();
        if (log) diag(area_, "job queue full, dropped an automatic job (" + std::to_string(*log) + " dropped so far)");
        return dropped;
    }

    // The front job; waits for one until `stop` is requested (then none).
    std::optional<Job> wait_pop(std::stop_token stop) {
        std::unique_lock lock(mu_);
        if (!cv_.wait(lock, stop, [&] { return !jobs_.empty(); })) return std::nullopt;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }
    // The front job, when there is one.
    std::optional<Job> try_pop() {
        std::lock_guard lock(mu_);
        if (jobs_.empty()) return std::nullopt;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }

    std::size_t size() const {
        std::lock_guard lock(mu_);
        return jobs_.size();
    }
    std::uint64_t dropped() const {
        std::lock_guard lock(mu_);
        return drops_.dropped();
    }

private:
    const std::size_t capacity_;
    const Automatic automatic_;
    const std::string area_;
    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    std::deque<Job> jobs_;
    DropLog drops_;
};

template <class Job>
using SharedJobQueue = std::shared_ptr<JobQueue<Job>>;

}  // namespace qivo::streaming::engine
