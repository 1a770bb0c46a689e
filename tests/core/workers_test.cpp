/*
 * Checks the threads behind background work: WorkerSet's named loops, TaskPool's bounded queue and
 * TimerQueue's timers. Latches, atomics and a ManualClock fix the order of events instead of real
 * delays, so a sleeper must be in place before the clock is advanced. In the worker and pool
 * tests, stop_all or shutdown comes before the results are read without a lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/panic.hpp"
#include "core/task_pool.hpp"
#include "core/timer_queue.hpp"
#include "core/workers.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;

TEST(WorkerSet, StopAllEndsStopAwareLoops) {
    ManualClock clock;
    WorkerSet workers;
    std::atomic<int> ticks{0};
    ASSERT_TRUE(workers.spawn("ticker", [&](std::stop_token st) {
        while (clock.sleep_for(1s, st)) {
            ++ticks;
            ticks.notify_all();
        }
    }));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(1s);
    // Waiting for the count to leave 0 keeps stop_all from racing with the first tick.
    ticks.wait(0);
    EXPECT_EQ(workers.stop_all(5s), 0u);
    // The clock moved by 1s only, so the second sleep was ended by the stop request and added no
    // tick.
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_FALSE(workers.spawn("late", [](std::stop_token) {}).has_value());
}

TEST(WorkerSet, EscapingExceptionIsReportedAndEndsOnlyThatWorker) {
    std::mutex mu;
    std::vector<std::string> reports;
    auto previous = replace_panic_hook([&](const PanicInfo& info) {
        std::lock_guard lock(mu);
        reports.push_back(std::string(info.thread) + ": " + info.description());
    });
    WorkerSet workers;
    // Names the line of the first spawn, with the second expected at spawn_line + 1, so these
    // three lines must stay together.
    const int spawn_line = __LINE__ + 1;
    ASSERT_TRUE(workers.spawn("boom", [](std::stop_token) { throw std::runtime_error("bad state"); }));
    ASSERT_TRUE(workers.spawn("assert", [](std::stop_token) { throw PanicError("missing value"); }));
    EXPECT_EQ(workers.stop_all(5s), 0u);
    // The hook refers to mu and reports, locals of this test, so it is taken out once both workers
    // have ended and before those go away.
    replace_panic_hook(previous);
    ASSERT_EQ(reports.size(), 2u);
    // The two workers may report in either order; sorted, assert comes before boom.
    std::sort(reports.begin(), reports.end());
    // A plain exception is placed where its worker was started; a
    // PanicError where it was thrown.
    EXPECT_TRUE(reports[0].starts_with("assert: panicked at tests/core/workers_test.cpp:" +
                                       std::to_string(spawn_line + 1) + ":"))
        << reports[0];
    EXPECT_TRUE(reports[0].ends_with(":\nmissing value")) << reports[0];
    EXPECT_TRUE(reports[1].starts_with("boom: panicked at tests/core/workers_test.cpp:" + std::to_string(spawn_line) + ":"))
        << reports[1];
    EXPECT_TRUE(reports[1].ends_with(":\nbad state")) << reports[1];
}

TEST(WorkerSet, EndedWorkersAreJoinedAtTheNextStartAndNamedOnce) {
    WorkerSet workers;
    std::atomic<bool> release{false};
    ASSERT_TRUE(workers.spawn("loop", [&](std::stop_token st) {
        while (!st.stop_requested() && !release.load()) std::this_thread::yield();
    }));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(workers.spawn("short", [](std::stop_token) {}));
        // Give the short worker time to end; each later start joins it.
        for (int spin = 0; spin < 100000 && workers.running() > 1; ++spin) std::this_thread::yield();
    }
    EXPECT_EQ(workers.running(), 1u);
    // Of the 51 workers started, at most loop and the latest short one remain, as that one is
    // joined only at a next start.
    EXPECT_LE(workers.held(), 2u) << "the ended ones are not kept";
    EXPECT_EQ(workers.names(), (std::vector<std::string>{"loop", "short"}));
    release = true;
    EXPECT_EQ(workers.stop_all(5s), 0u);
}

TEST(TaskPool, FullQueueDropsTheOldestTask) {
    std::latch started(1);
    std::latch release(1);
    std::mutex mu;
    std::vector<int> ran;
    TaskPool pool("test", 1, 2);
    pool.post([&] {
        started.count_down();
        release.wait();
    });
    // The blocker must have left the queue, otherwise it would take one of the two places.
    started.wait();
    // With the one thread held, 1 and 2 fill the queue, 3 pushes out 1 and 4 pushes out 2.
    for (int i = 1; i <= 4; ++i)
        pool.post([&, i] {
            std::lock_guard lock(mu);
            ran.push_back(i);
        });
    release.count_down();
    pool.shutdown();
    EXPECT_EQ(pool.dropped(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{3, 4}));
}

TEST(TimerQueue, FiresInDeadlineOrderOnTheClockAndHonoursCancel) {
    ManualClock clock;
    TimerQueue timers(clock);
    std::mutex mu;
    std::vector<std::string> fired;
    // Two, since the cancelled timer never counts down.
    std::latch done(2);
    auto note = [&](std::string s) {
        return [&, s] {
            std::lock_guard lock(mu);
            fired.push_back(s);
            done.count_down();
        };
    };
    timers.after(10s, note("ten"));
    auto cancelled = timers.after(5s, note("five"));
    timers.after(3s, note("three"));
    EXPECT_TRUE(timers.cancel(cancelled));
    EXPECT_FALSE(timers.cancel(cancelled));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // Both deadlines, 3s and 10s, pass in one step, so the firing order has to come from the
    // deadlines and not from registration, where ten was first.
    clock.advance(20s);
    done.wait();
    EXPECT_EQ(fired, (std::vector<std::string>{"three", "ten"}));
    EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace qivo
