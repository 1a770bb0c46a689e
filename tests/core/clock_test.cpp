/*
 * Checks the clocks and the reading of UTC dates. The manual clock moves only when a test advances
 * it, so a thread sleeping on it is released by an advance or a stop, never by real time passing.
 * The date tests compare texts with seconds since 1970, or with no value for refused ones.
 */
#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <utility>
#include <vector>
#include <thread>

namespace qivo {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
    ManualClock clock;
    // -1 means the sleep has not returned, 1 that it ran its full time, 0 that it was cut short.
    std::atomic<int> result{-1};
    std::jthread t([&](std::stop_token st) { result = clock.sleep_for(20s, st) ? 1 : 0; });
    // Without this wait the clock could advance before the sleep began. The deadline would then be
    // 39 s instead of 20 s, and the join would hang.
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
    // Returned at all: the hour did not pass (the minute only reports a
    // hung sleep before the test's own time-out ends it).
    auto slept = std::async(std::launch::async, [&] { return Clock::system().sleep_for(1h, src.get_token()); });
    ASSERT_EQ(slept.wait_for(1min), std::future_status::ready) << "the sleep waited for its hour";
    EXPECT_FALSE(slept.get());
}

TEST(ParseIso8601Utc, ReadsUtcDatesAndTimes) {
    // Missing time parts count as zero: hour 12 alone adds 43200 to 1752624000. Second 60 rolls
    // over to the next midnight, and fractions are dropped. The -1 entry is a real time, so
    // failure needs a result of its own.
    const std::vector<std::pair<std::string, std::int64_t>> good = {
        {"2025-07-16T00:00:00Z", 1752624000},
        {"2025-07-16T00:00:00+00:00", 1752624000},
        {"2025-07-16T00:00:00", 1752624000},
        {"2025-07-16", 1752624000},
        {"  2025-07-16T00:00:00.999Z ", 1752624000},
        {"2025-07-16T12", 1752667200},
        {"2025-07-16T23:59:60Z", 1752710400},
        {"2025-7-6", 1751760000},
        {"2024-02-29", 1709164800},
        {"1969-12-31T23:59:59Z", -1},
        {"+2025-+07-+16", 1752624000},
    };
    for (const auto& [text, secs] : good) EXPECT_EQ(parse_iso8601_utc(text), secs) << text;
}

TEST(ParseIso8601Utc, RefusesOtherZonesAndImpossibleValues) {
    // Several entries sit just past an accepted form: second 61 where 60 is read, 29 February
    // outside a leap year, and offset -00:00 where +00:00 is taken.
    for (const char* text : {"2025-02-29", "2025-07-16T02:00:00+02:00", "2025-07-16T00:00:00-00:00",
                             "2025-07-16 00:00:00", "2025-07-16t00:00:00z", "2025-07-16T24:00:00Z",
                             "2025-07-16T", "2025-07", "2025-07-16-01", "2025-13-01", "2025-04-31",
                             "2025-07-16T00:60", "2025-07-16T00:00:61", "2025-07-16T00:00:.5", "", "-2025-07-16",
                             "99999999999999999-01-01"})
        EXPECT_EQ(parse_iso8601_utc(text), std::nullopt) << text;
}

}  // namespace
}  // namespace qivo
