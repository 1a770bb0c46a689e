// The watchdogs and the timer on a time source the test drives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_time.hpp"
#include "timer.hpp"
#include "watchdog.hpp"

namespace framegate {
namespace {

using testing::FakeTime;

// Lets every sleep go before the watchdogs declared ahead of it are dropped.
struct ReleaseFirst {
    // Held by reference, so the FakeTime has to outlive this guard; the tests declare it first.
    FakeTime& time;
    // Locals are destroyed in reverse order of declaration, so the guard must stand below the
    // watchdog it protects. Declared above it, release() would come only after the watchdog's
    // destructor.
    ~ReleaseFirst() { time.release(); }
};

TEST(Watchdog, MonitorDiesHalfASecondAfterTheLastChangeAndRevivesOnTheNext) {
    FakeTime time(FakeTime::Mode::Stepped);
    std::atomic<unsigned> value{5};
    // Atomic because the monitor reads the value through this lambda while the test body changes
    // it.
    Watchdog monitor = Watchdog::createMonitor(0.02f, 0.5f, [&] { return value.load(); });
    ReleaseFirst release{time};
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor.alive()) << "alive from the start";
    ASSERT_TRUE(time.step());  // 20 ms: 5 again
    value = 6;
    ASSERT_TRUE(time.step());  // 40 ms: the change
    // The change was seen at 40 ms and 25 steps of 20 ms end at 540 ms, exactly 0.5 s later. The
    // limit itself still counts as alive; one more step, 0.52 s, is too long.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(time.step());  // 540 ms: 0.5 s since the change, not more
    EXPECT_DOUBLE_EQ(time.seconds(), 0.54);
    EXPECT_TRUE(monitor.alive());
    ASSERT_TRUE(time.step());  // 560 ms
    EXPECT_FALSE(monitor.alive());
    value = 7;
    ASSERT_TRUE(time.step());
    EXPECT_TRUE(monitor.alive()) << "a later change revives it";
}

TEST(Watchdog, MonitorCountsAWrapFrom255To0AsAChange) {
    FakeTime time(FakeTime::Mode::Stepped);
    std::atomic<unsigned> value{255};
    Watchdog monitor = Watchdog::createMonitor(0.02f, 0.5f, [&] { return value.load(); });
    ReleaseFirst release{time};
    ASSERT_TRUE(monitor);
    for (int i = 0; i < 26; ++i) ASSERT_TRUE(time.step());
    EXPECT_FALSE(monitor.alive()) << "no change for 0.52 s";
    // The number goes down here, so the monitor has to compare for difference and not for growth.
    value = 0;
    ASSERT_TRUE(time.step());
    EXPECT_TRUE(monitor.alive());
}

TEST(Watchdog, DroppedHeartbeatNeverBeatsAfterTheDropReturns) {
    std::atomic<int> beats{0};
    Watchdog heartbeat = Watchdog::createHeartbeat(0.02f, [&] { ++beats; });
    ASSERT_TRUE(heartbeat);
    EXPECT_TRUE(heartbeat.alive());
    while (beats.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Copies share one heartbeat. After the first reset() the loop below waits for one more beat,
    // so it would never end if that reset had stopped the shared heartbeat.
    Watchdog copy = heartbeat;
    heartbeat.reset();
    const int while_shared = beats.load();
    while (beats.load() == while_shared) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    copy.reset();  // the last share: stops and joins
    const int after_drop = beats.load();
    // Five periods of 20 ms, long enough for a stray beat to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(beats.load(), after_drop);
    EXPECT_FALSE(copy.alive());
}

TEST(Timer, SleepRoundsToWholeMillisecondsOfAtLeastOne) {
    FakeTime time(FakeTime::Mode::Instant);
    Timer::sleep(0.0004f);
    Timer::sleep(0.0f);
    Timer::sleep(-1.0f);
    Timer::sleep(0.0333f);
    Timer::sleep(0.0015f);
    // Five calls leave three entries: zero and the negative time do not sleep at all. 0.4 ms is
    // raised to 1, 33.3 ms becomes 33 and 1.5 ms becomes 2.
    EXPECT_EQ(time.slept(), (std::vector<std::uint32_t>{1, 33, 2}));
}

TEST(Timer, ElapsedAdvanceAndReset) {
    FakeTime time(FakeTime::Mode::Instant);
    Timer timer;
    time.pass(250);
    EXPECT_FLOAT_EQ(timer.elapsed(), 0.25f);
    // Moves the starting point forward, so elapsed time shrinks: 0.25 - 0.1 = 0.15.
    timer.advance(0.1f);
    EXPECT_FLOAT_EQ(timer.elapsed(), 0.15f);
    timer.reset();
    EXPECT_FLOAT_EQ(timer.elapsed(), 0.0f);
}

}  // namespace
}  // namespace framegate
