// The one-shot channel's wake-up: it runs once, whether the value or the
// close comes before or after it is registered, and the value is there to
// take when it runs.
#include "core/one_shot_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace qivo {
namespace {

using StringOneShot = OneShot<std::string>;

TEST(OneShotWakeUp, RunsOnceWithTheValueOrTheCloseThere) {
    struct Case {
        const char* what;
        bool register_first;  // the wake-up registered before the sender acts
        bool send;            // a value is sent; otherwise the sender is dropped
    };
    for (const Case& c : {Case{"value after", true, true}, Case{"value before", false, true},
                          Case{"close after", true, false}, Case{"close before", false, false}}) {
        auto [sender, receiver] = StringOneShot::make();
        int runs = 0;
        std::optional<std::string> seen;
        StringOneShot::Outcome outcome = StringOneShot::Outcome::timed_out;
        auto wake = [&, &receiver = receiver] {
            ++runs;
            outcome = receiver.try_take(seen);
        };
        auto act = [&, &sender = sender] {
            if (c.send)
                EXPECT_TRUE(sender.send("ack"));
            else
                sender = StringOneShot::Sender{};
        };
        if (c.register_first) {
            receiver.on_ready(wake);
            EXPECT_EQ(runs, 0) << c.what;
            act();
        } else {
            act();
            receiver.on_ready(wake);
        }
        EXPECT_EQ(runs, 1) << c.what;
        EXPECT_EQ(outcome, c.send ? StringOneShot::Outcome::value : StringOneShot::Outcome::closed) << c.what;
        EXPECT_EQ(seen, c.send ? std::optional<std::string>("ack") : std::nullopt) << c.what;
        EXPECT_FALSE(sender.send("again")) << c.what;
        EXPECT_EQ(runs, 1) << c.what;
    }
}

TEST(OneShotWakeUp, ALaterRegistrationReplacesTheEarlierAndASendFromAnotherThreadWakesIt) {
    auto [sender, receiver] = StringOneShot::make();
    int first = 0;
    std::atomic<int> second{0};
    receiver.on_ready([&] { ++first; });
    receiver.on_ready([&] { ++second; });
    std::thread([s = std::move(sender)]() mutable { (void)s.send("x"); }).join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second.load(), 1);
}

}  // namespace
}  // namespace qivo
