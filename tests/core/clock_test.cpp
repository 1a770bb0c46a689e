#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qivo {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
    ManualClock clock;
    std::atomic<int> result{-1};
    std::jthread t([&](std::stop_token st) { result = clock.sleep_for(20s, st) ? 1 : 0; });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(19s);
    EXPECT_EQ(clock.sleepers(), 1u);  // still asleep one second short
    clock.advance(1s);
    t.join();
    EXPECT_EQ(result, 1);
}

TEST(ManualClock, StopCutsTheSleepShort) {
    ManualClock clock;
    std::atomic<int> result{-1};
    std::jthread t([&](std::stop_token st) { result = clock.sleep_for(1h, st) ? 1 : 0; });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    t.request_stop();
    t.join();
    EXPECT_EQ(result, 0);
}

TEST(ManualClock, WallTimeMovesWithMonotonicTime) {
    ManualClock clock;
    auto wall = clock.wall_now();
    auto mono = clock.now();
    clock.advance(90s);
    EXPECT_EQ(clock.now() - mono, 90s);
    EXPECT_EQ(clock.wall_now() - wall, 90s);
}

TEST(SystemClock, StopRequestedBeforeSleepReturnsAtOnce) {
    std::stop_source src;
    src.request_stop();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Clock::system().sleep_for(1h, src.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace qivo
