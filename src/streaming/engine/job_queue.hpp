#pragma once
// A queue of jobs shared between the producers and one worker thread:
// producers push at the back and wake one waiter; the worker waits on the
// condition variable and takes from the front. Its bound is its owner's.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace qivo::streaming::engine {

template <class Job>
struct JobQueue {
    std::mutex mu;
    std::deque<Job> jobs;
    std::condition_variable cv;
};

template <class Job>
using SharedJobQueue = std::shared_ptr<JobQueue<Job>>;

}  // namespace qivo::streaming::engine
