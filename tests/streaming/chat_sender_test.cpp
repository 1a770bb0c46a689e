// The chat sender on the manual clock against the loopback Twitch and Kick:
// wake-ups, pacing, retries, drops and the results it reports; the bounded
// queue; and the retry rule as a table.
#include "streaming/bot/chat_sender.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform_fixture.hpp"

namespace qivo::streaming::bot {
namespace {

using config::PlatformId;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(SendFailureOutcome, RateLimitsBackOffsAndPermanentErrors) {
    struct Case {
        std::string error;
        std::uint32_t attempts;
        std::optional<Clock::Duration> retry;  // none: dropped with `detail`
        std::string detail;
    } cases[] = {
        {"rate_limited:5", 1, 5s, ""},
        {"rate_limited: +3 ", 2, 3s, ""},
        {"rate_limited:0", 1, 2s, ""},
        {"rate_limited:-4", 3, 8s, ""},
        {"rate_limited:120", 1, 60s, ""},
        {"rate_limited:99999999999999999999", 1, 2s, ""},  // does not read: an ordinary error
        {"rate_limited:", 2, 4s, ""},
        {"rate_limited:soon", 3, 8s, ""},
        {"rate_limited:soon", 4, std::nullopt, "rate_limited:soon"},
        {"rate_limited:5", 4, std::nullopt, "rate limited \u2014 dropped"},
        {"twitch rejected message: m", 1, std::nullopt, "twitch rejected message: m"},
        {"twitch not connected", 1, std::nullopt, "twitch not connected"},
        {"kick not configured", 1, std::nullopt, "kick not configured"},
        {"kick chat send failed: HTTP 500", 3, 8s, ""},
        {"kick chat send failed: HTTP 500", 4, std::nullopt, "kick chat send failed: HTTP 500"},
        {"Rate_limited:5", 1, 2s, ""},
    };
    for (const auto& c : cases) {
        const auto outcome = send_failure_outcome(c.error, c.attempts);
        if (c.retry) {
            ASSERT_TRUE(std::holds_alternative<RetryAfter>(outcome)) << c.error << " " << c.attempts;
            EXPECT_EQ(std::get<RetryAfter>(outcome).delay, *c.retry) << c.error << " " << c.attempts;
        } else {
            ASSERT_TRUE(std::holds_alternative<DropLine>(outcome)) << c.error << " " << c.attempts;
            EXPECT_EQ(std::get<DropLine>(outcome).detail, c.detail) << c.error;
        }
    }
}

OutgoingChatMessage line(std::string text, std::optional<std::string> event, PlatformId p = PlatformId::Kick) {
    return {std::move(text), std::move(event), p, config::SenderIdentity::streamer, std::nullopt, 0};
}

// A full queue gives up its oldest automated line: replies to viewers and
// the streamer's own posts stay.
TEST(ChatSendQueue, AFullQueueDropsTheOldestAutomatedLine) {
    ManualClock clock;
    ChatSendQueue queue(clock);
    queue.push(line("reply", "command"));
    queue.push(line("manual", std::nullopt));
    queue.push(line("hub", "hub_command"));
    queue.push(line("rule", "ace"));
    for (int i = 4; i < 1000; ++i) queue.push(line("sched " + std::to_string(i), "scheduled"));
    ASSERT_EQ(queue.size(), 1000u);
    queue.push(line("new", "command"));
    auto lines = queue.lines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(queue.dropped(), 1u);
    EXPECT_EQ(lines[0].text, "reply");
    EXPECT_EQ(lines[1].text, "manual");
    EXPECT_EQ(lines[2].text, "hub");
    EXPECT_EQ(lines[3].text, "sched 4") << "the rule line went";
    EXPECT_EQ(lines.back().text, "new");
    // With no automated line left the oldest goes.
    ChatSendQueue small(clock, 2);
    small.push(line("a", "command"));
    small.push(line("b", std::nullopt));
    small.requeue(line("c", "command"));
    EXPECT_EQ(small.lines().front().text, "b");
    EXPECT_EQ(small.dropped(), 1u);
}

TEST(ChatSendQueue, LinesNotYetDueKeepTheirPlaces) {
    ManualClock clock;
    ChatSendQueue queue(clock);
    auto later = line("later", "scheduled");
    later.not_before = clock.now() + 5s;
    queue.requeue(later);
    queue.push(line("now", "command"));
    EXPECT_EQ(queue.take_due(clock)->text, "now");
    EXPECT_FALSE(queue.take_due(clock));
    clock.advance(5s);
    EXPECT_EQ(queue.take_due(clock)->text, "later");
}

// A line that goes ahead (a result, a payout) is taken before the older
// due lines, once it is due itself; the others keep their order.
TEST(ChatSendQueue, AResultGoesAheadOfWaitingReplies) {
    ManualClock clock;
    ChatSendQueue queue(clock);
    queue.push(line("reply 1", "command"));
    auto later = line("result later", "command");
    later.ahead = true;
    later.not_before = clock.now() + 5s;
    queue.requeue(later);
    queue.push(line("reply 2", "command"));
    auto result = line("result", "command");
    result.ahead = true;
    queue.push(result);
    Lines taken;
    while (auto l = queue.take_due(clock)) taken.push_back(l->text);
    EXPECT_EQ(taken, (Lines{"result", "reply 1", "reply 2"}));
    clock.advance(5s);
    EXPECT_EQ(queue.take_due(clock)->text, "result later");
}

class ChatSenderTest : public engine::PlatformFixture {
protected:
    ChatSenderTest() {
        put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
    }
    // The sender stops before the fakes go (and the platform bases with them).
    ~ChatSenderTest() override { app_.workers().stop_all(); }
    void start() {
        auto queue = state_->chat_queue;
        auto st = app_.workers().spawn("chat-sender",
                                       [this, queue](std::stop_token stop) { run_chat_sender(app_, *queue, stop); });
        ASSERT_TRUE(st) << st.error();
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
    }
    void push(OutgoingChatMessage l) { enqueue_chat_message(app_, std::move(l)); }
    std::size_t sent(PlatformId p) {
        return p == PlatformId::Twitch ? twitch_.requests("POST", testing::FakeTwitch::kChatPath).size()
                                       : kick_.requests("POST", testing::FakeKick::kChatPath).size();
    }
    // Waits (in real time, at most 5 s) until `done()` holds.
    template <class Pred>
    static bool eventually(Pred done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    bool wait_sent(PlatformId p, std::size_t n) {
        return eventually([&] { return sent(p) >= n; });
    }
    Lines results() {
        Lines out;
        for (const auto& e : shell_.events())
            if (e.event == "streaming:action_result") out.push_back(e.payload);
        return out;
    }
    bool wait_results(std::size_t n) {
        return eventually([&] { return results().size() >= n; });
    }
    // Moves the clock in steps of 100 ms for `span`, letting the sender go
    // round after each; the clock offsets (from now) at which `p` got a line.
    std::vector<Clock::Duration> step(Clock::Duration span, PlatformId p) {
        std::vector<Clock::Duration> at;
        const auto start = clock_.now();
        std::size_t seen = sent(p);
        while (clock_.now() - start < span) {
            clock_.advance(100ms);
            EXPECT_TRUE(clock_.wait_for_sleepers(1));
            for (std::size_t n = sent(p); seen < n; ++seen) at.push_back(clock_.now() - start);
        }
        return at;
    }
};

// Every line a full queue gives up is reported, with its own platform and
// tag, as it would be had it been sent or failed.
TEST_F(ChatSenderTest, LinesAFullQueueGivesUpAreReportedAsDropped) {
    push(line("reply", "command", PlatformId::Twitch));
    for (int i = 1; i < 1005; ++i)
        push(line("rule " + std::to_string(i), i % 2 ? "scheduled" : "ace", i % 2 ? PlatformId::Kick : PlatformId::Twitch));
    EXPECT_EQ(state_->chat_queue->size(), 1000u);
    const Lines want = {
        R"({"kind":"chat","platform":"kick","ok":false,"detail":"dropped: the chat queue is full","event":"scheduled"})",
        R"({"kind":"chat","platform":"twitch","ok":false,"detail":"dropped: the chat queue is full","event":"ace"})",
        R"({"kind":"chat","platform":"kick","ok":false,"detail":"dropped: the chat queue is full","event":"scheduled"})",
        R"({"kind":"chat","platform":"twitch","ok":false,"detail":"dropped: the chat queue is full","event":"ace"})",
        R"({"kind":"chat","platform":"kick","ok":false,"detail":"dropped: the chat queue is full","event":"scheduled"})",
    };
    EXPECT_EQ(results(), want);
    EXPECT_EQ(state_->chat_queue->lines().front().text, "reply");
    EXPECT_EQ(state_->chat_queue->lines()[1].text, "rule 6");

}

// A rate-limited line the sender puts back into a queue that filled up
// during its send gives up the oldest automated line, which is reported.
TEST_F(ChatSenderTest, ARequeueIntoAFullQueueReportsTheLineItGivesUp) {
    auto queue = state_->chat_queue;
    // The fake answers the sender's later tries too, after this body ends:
    // what its handler counts lives as long as the handler.
    auto calls = std::make_shared<std::atomic<int>>(0);
    kick_.on("POST", std::string(testing::FakeKick::kChatPath), [calls, queue](const testing::SeenRequest&) {
        if ((*calls)++ == 0)
            for (int i = 0; queue->size() < kChatQueueCapacity; ++i)
                (void)queue->push(line("fill", i == 0 ? "first_fill" : "scheduled"));
        return json_status(429, "{}", {{"Retry-After", "5"}});
    });
    start();
    push(line("limited", "command"));
    ASSERT_TRUE(wait_results(1));
    EXPECT_EQ(results(), Lines{R"({"kind":"chat","platform":"kick","ok":false,"detail":"dropped: the chat queue is full","event":"first_fill"})"});
    const auto kept = queue->lines();
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const auto& l) { return l.text == "limited"; }));
}

TEST_F(ChatSenderTest, APushWakesTheSenderAtOnce) {
    start();
    push(line("hello", std::nullopt));
    ASSERT_TRUE(wait_results(1));
    EXPECT_EQ(results(), Lines{R"({"kind":"chat","platform":"kick","ok":true})"});
    EXPECT_EQ(nlohmann::json::parse(kick_.requests("POST", testing::FakeKick::kChatPath)[0].body)["content"], "hello");
}

TEST_F(ChatSenderTest, EachPlatformBurstsThenKeepsItsPace) {
    for (int i = 0; i < 25; ++i) push(line("t" + std::to_string(i), "scheduled", PlatformId::Twitch));
    start();
    ASSERT_TRUE(wait_sent(PlatformId::Twitch, 20));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(sent(PlatformId::Twitch), 20u);
    const auto twitch = step(8s, PlatformId::Twitch);
    ASSERT_EQ(twitch.size(), 5u);
    for (std::size_t i = 0; i < twitch.size(); ++i) {
        const auto want = 1500ms * static_cast<int>(i + 1);
        EXPECT_GE(twitch[i], want) << i;
        EXPECT_LE(twitch[i], want + 200ms) << i;
    }

    for (int i = 0; i < 15; ++i) push(line("k" + std::to_string(i), "scheduled"));
    ASSERT_TRUE(wait_sent(PlatformId::Kick, 10));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(sent(PlatformId::Kick), 10u);
    const auto kick = step(16s, PlatformId::Kick);
    ASSERT_EQ(kick.size(), 5u);
    for (std::size_t i = 1; i < kick.size(); ++i) {
        EXPECT_GE(kick[i] - kick[i - 1], 2900ms) << i;
        EXPECT_LE(kick[i] - kick[i - 1], 3100ms) << i;
    }
    EXPECT_EQ(results().size(), 40u);
}

// Thirty confirmations wait on Twitch's pace when the round's result comes:
// the result is the next line Twitch gets, and the pace still holds.
TEST_F(ChatSenderTest, AResultIsNotQueuedBehindConfirmations) {
    for (int i = 0; i < 30; ++i) push(line("@v" + std::to_string(i) + " bet 10 coins on Win", "command", PlatformId::Twitch));
    start();
    ASSERT_TRUE(wait_sent(PlatformId::Twitch, 20));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    auto result = line("Round 1: Win wins! 30 winners split 300 coins", "command", PlatformId::Twitch);
    result.ahead = true;
    push(result);
    // Twitch's pace still holds: two lines in 3.1 s of the test's own clock,
    // not more.
    ASSERT_EQ(step(3100ms, PlatformId::Twitch).size(), 2u);
    Lines got;
    for (const auto& b : twitch_.bodies("POST", testing::FakeTwitch::kChatPath)) got.push_back(b.value("message", ""));
    ASSERT_EQ(got.size(), 22u);
    EXPECT_EQ(got[19], "@v19 bet 10 coins on Win");
    EXPECT_EQ(got[20], "Round 1: Win wins! 30 winners split 300 coins");
    EXPECT_EQ(got[21], "@v20 bet 10 coins on Win");
}

TEST_F(ChatSenderTest, ADelayedLineLetsNewerLinesPass) {
    std::atomic<int> calls{0};
    kick_.on("POST", std::string(testing::FakeKick::kChatPath), [&](const testing::SeenRequest&) {
        if (calls++ == 0) return json_status(429, "{}", {{"Retry-After", "5"}});
        return json_status(200, R"({"data":{"is_sent":true}})");
    });
    start();
    push(line("first", "scheduled"));
    ASSERT_TRUE(wait_sent(PlatformId::Kick, 1));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(results(), Lines{}) << "a re-queued line is not reported";
    push(line("second", "command"));
    ASSERT_TRUE(wait_results(1));
    EXPECT_EQ(nlohmann::json::parse(kick_.requests()[1].body)["content"], "second");
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    const auto at = step(6s, PlatformId::Kick);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0], 5s);
    EXPECT_LE(at[0], 5500ms);
    ASSERT_TRUE(wait_results(2));
    EXPECT_EQ(results()[1], R"({"kind":"chat","platform":"kick","ok":true,"event":"scheduled"})");
}

TEST_F(ChatSenderTest, FailuresAreRetriedThenReportedOnce) {
    kick_.on("POST", std::string(testing::FakeKick::kChatPath), json_status(500, R"({"message":"down"})"));
    start();
    push(line("x", "raffle"));
    ASSERT_TRUE(wait_sent(PlatformId::Kick, 1));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    const auto at = step(16s, PlatformId::Kick);
    ASSERT_EQ(at.size(), 3u);
    const Clock::Duration gaps[] = {at[0], at[1] - at[0], at[2] - at[1]};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto want = 2s * (1 << i);
        EXPECT_GE(gaps[i], want) << i;
        EXPECT_LE(gaps[i], want + 600ms) << i;
    }
    ASSERT_TRUE(wait_results(1));
    EXPECT_EQ(results(), Lines{R"({"kind":"chat","platform":"kick","ok":false,"detail":"kick chat send failed: down",)"
                               R"("event":"raffle"})"});

    // Four rate limits in a row end in one drop.
    kick_.on("POST", std::string(testing::FakeKick::kChatPath), json_status(429, "{}", {{"Retry-After", "1"}}));
    push(line("y", std::nullopt));
    ASSERT_TRUE(wait_sent(PlatformId::Kick, 5));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    step(5s, PlatformId::Kick);
    ASSERT_TRUE(wait_results(2));
    EXPECT_EQ(sent(PlatformId::Kick), 8u);
    EXPECT_EQ(results()[1], R"({"kind":"chat","platform":"kick","ok":false,"detail":")" + std::string(kRateLimitDropped) + R"("})");
}

TEST_F(ChatSenderTest, WithoutAnAccountTheLineFailsAtOnce) {
    put(nlohmann::json::object());
    start();
    push(line("hi", "command", PlatformId::Twitch));
    ASSERT_TRUE(wait_results(1));
    EXPECT_EQ(results(), Lines{R"({"kind":"chat","platform":"twitch","ok":false,"detail":"twitch not connected",)"
                               R"("event":"command"})"});
    EXPECT_EQ(sent(PlatformId::Twitch), 0u);
}

}  // namespace
}  // namespace qivo::streaming::bot
