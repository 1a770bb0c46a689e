/*
 * Runs spawned tasks, blocking work and a timer on a Runtime and takes each result through a
 * promise, so a future's get() is also the wait for the other thread, while a ManualClock decides
 * when the timer is due.
 */
#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <future>

namespace qivo {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, TasksBlockingWorkAndTimersRun) {
    ManualClock clock;
    Runtime rt(clock);
    std::promise<std::thread::id> task, blocking;
    std::promise<void> timer;
    rt.spawn([&] { task.set_value(std::this_thread::get_id()); });
    ASSERT_TRUE(rt.spawn_blocking([&] { blocking.set_value(std::this_thread::get_id()); }));
    rt.after(30s, [&] { timer.set_value(); });

    EXPECT_NE(task.get_future().get(), std::this_thread::get_id());
    EXPECT_NE(blocking.get_future().get(), std::this_thread::get_id());
    auto fired = timer.get_future();
    // Once the sleeper is there, the zero wait shows that the timer has not fired yet; the 30s
    // advance makes it due.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(fired.wait_for(0s), std::future_status::timeout);
    clock.advance(30s);
    fired.get();

    rt.shutdown();
    EXPECT_FALSE(rt.spawn_blocking([] {}));
}

TEST(Runtime, ThrowingTaskDoesNotStopTheRuntime) {
    Runtime rt;
    rt.spawn([] { throw std::runtime_error("task failed"); });
    std::promise<int> after;
    rt.spawn([&] { after.set_value(7); });
    EXPECT_EQ(after.get_future().get(), 7);
}

}  // namespace
}  // namespace qivo
