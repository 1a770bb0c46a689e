// The chat connection supervisor with scripted gates, attempts and
// fingerprints on the manual clock.
#include "streaming/chat/supervisor.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <thread>

#include "accounts_fixture.hpp"
#include "streaming/engine/bot_status.hpp"

namespace qivo::streaming::chat {
namespace {

using namespace std::chrono_literals;
using End = AttemptOutcome::End;

// Runs the connection supervisor on its own thread against scripted callbacks and checks when it
// tries, with which failure count and what it reports. A test fills `steps_`, calls start() and
// then moves the manual clock while the supervisor sleeps; attempts and reports are collected
// under `mu_`. Steps and a custom report callback must be set before start(), because the thread
// begins there. Times are whole seconds since the fixture was built.
class SupervisorTest : public engine::AccountsFixture {
protected:
    ~SupervisorTest() override { stop(); }

    std::int64_t now_secs() const {
        return std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - start_).count();
    }

    // Each attempt takes the next scripted step of `steps_` (a failure once
    // they run out) and is recorded with its time and the failure count it
    // was given.
    void start() {
        connection_.wanted = [this](app::App&) { return wanted_.load(); };
        // `failures` is a reference to the supervisor's count, so a step that writes it sets the
        // length of the next wait.
        connection_.attempt = [this](app::App&, std::uint32_t& failures) {
            std::lock_guard lock(mu_);
            // Recorded before the step runs, so a step that moves the clock does not shift its own
            // start time.
            attempts_.push_back({now_secs(), failures});
            if (!steps_.empty()) {
                auto step = std::move(steps_.front());
                steps_.pop_front();
                // The step runs with `mu_` held, so it must not call attempt_count() or another
                // helper that locks: the mutex is not recursive.
                return step(failures);
            }
            return AttemptOutcome{End::Failed, "unreachable"};
        };
        if (!connection_.report)
            connection_.report = [this](app::App&, bool connected, std::optional<std::string> error) {
                std::lock_guard lock(mu_);
                // "-" stands for no error, which keeps it apart from an error with an empty text.
                reports_.push_back({connected, error.value_or("-")});
            };
        connection_.fingerprint = [this](app::App&) { return fingerprint_.load(); };
        // jthread passes its own stop token to the lambda, so request_stop() in stop() reaches
        // run_supervisor.
        thread_ = std::jthread([this](std::stop_token stop) { run_supervisor(app_, connection_, stop); });
    }
    void stop() {
        if (!thread_.joinable()) return;
        thread_.request_stop();
        thread_.join();
    }
    std::size_t attempt_count() {
        std::lock_guard lock(mu_);
        return attempts_.size();
    }
    // Moves the clock in 5 s steps until `n` attempts ran.
    void run_until_attempts(std::size_t n) {
        for (int guard = 0; attempt_count() < n && guard < 10'000; ++guard) {
            // Time should move only while the supervisor sleeps; otherwise the advance could land
            // before its next wait begins and shift the measured gap.
            ASSERT_TRUE(clock_.wait_for_sleepers(1));
            // The attempt may have run since the loop condition was checked; another 5 s here
            // would eat into the next gap.
            if (attempt_count() >= n) break;
            clock_.advance(5s);
        }
        ASSERT_EQ(attempt_count(), n);
    }
    std::vector<std::int64_t> attempt_times() {
        std::lock_guard lock(mu_);
        std::vector<std::int64_t> out;
        for (const auto& a : attempts_) out.push_back(a.first);
        return out;
    }
    std::vector<std::int64_t> gaps() {
        auto t = attempt_times();
        std::vector<std::int64_t> out;
        for (std::size_t i = 1; i < t.size(); ++i) out.push_back(t[i] - t[i - 1]);
        return out;
    }

    Clock::Instant start_ = clock_.now();
    std::mutex mu_;
    std::deque<std::function<AttemptOutcome(std::uint32_t&)>> steps_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> attempts_;
    std::vector<std::pair<bool, std::string>> reports_;
    std::atomic<bool> wanted_{true};
    std::atomic<std::uint64_t> fingerprint_{1};
    SupervisedConnection connection_;
    std::jthread thread_;
};

TEST_F(SupervisorTest, FailuresBackOffFromTenSecondsToFiveMinutes) {
    start();
    run_until_attempts(8);
    // Eight attempts leave seven gaps: 10 s doubles up to 160 s, and the next value, 320 s, is
    // capped at 300 s.
    EXPECT_EQ(gaps(), (std::vector<std::int64_t>{10, 20, 40, 80, 160, 300, 300}));
    std::lock_guard lock(mu_);
    EXPECT_EQ(attempts_[6].second, 6u);  // the count each attempt is given
    // Seven, not eight: an attempt is recorded before its report, so the last report may still be
    // on its way.
    ASSERT_GE(reports_.size(), 7u);
    EXPECT_EQ(reports_[0], (std::pair<bool, std::string>{false, "unreachable"}));
}

TEST_F(SupervisorTest, ANewTokenEndsTheBackOffWithinFiveSeconds) {
    steps_.push_back([](std::uint32_t& failures) {
        failures = 5;  // five failures before: the next wait is 300 s
        return AttemptOutcome{End::Failed, "down"};
    });
    start();
    run_until_attempts(1);
    // The token changes 102 s into the wait.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        clock_.advance(5s);
    }
    // 100 s passed; two more seconds, then the change.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(2s);
    fingerprint_ = 2;
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // Completes 105 s. The change is seen at this 5 s step instead of at 300 s, and the failure
    // after it waits 10 s, hence 115.
    clock_.advance(3s);
    run_until_attempts(2);
    run_until_attempts(3);
    EXPECT_EQ(attempt_times(), (std::vector<std::int64_t>{0, 105, 115}));
    std::lock_guard lock(mu_);
    EXPECT_EQ(attempts_[1].second, 0u);  // the count starts again
}

TEST_F(SupervisorTest, AConnectionThatWorkedIsRetriedAfterTenSeconds) {
    for (int i = 0; i < 3; ++i) steps_.push_back([](std::uint32_t&) { return AttemptOutcome{End::Failed, "x"}; });
    steps_.push_back([this](std::uint32_t& failures) {
        failures = 0;  // connected
        // Plays a connection that lasted an hour: the attempt starts at 70 s and ends at 3670 s,
        // so the next one at 3680 s gives a gap of 3610 s.
        clock_.advance(1h);
        return AttemptOutcome{End::Closed, {}};
    });
    start();
    run_until_attempts(5);
    EXPECT_EQ(gaps(), (std::vector<std::int64_t>{10, 20, 40, 3600 + 10}));
    std::lock_guard lock(mu_);
    EXPECT_EQ(reports_[3], (std::pair<bool, std::string>{false, "-"}));
}

TEST_F(SupervisorTest, NotWantedAnyMoreGoesBackToTheGateWithoutABackOff) {
    steps_.push_back([](std::uint32_t&) { return AttemptOutcome{End::Failed, "x"}; });
    steps_.push_back([this](std::uint32_t&) {
        wanted_ = false;
        return AttemptOutcome{End::NotWanted, {}};
    });
    start();
    run_until_attempts(2);
    // The gate runs at once and sleeps 15 s at a time.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        clock_.advance(15s);
    }
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // Set at 55 s while the gate sleeps (it ran at 10, 25, 40 and 55 s), so it is noticed when
    // that sleep ends at 70 s.
    wanted_ = true;
    clock_.advance(15s);
    run_until_attempts(3);
    EXPECT_EQ(attempt_times(), (std::vector<std::int64_t>{0, 10, 70}));
    std::lock_guard lock(mu_);
    EXPECT_EQ(attempts_[2].second, 0u);
    ASSERT_GE(reports_.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(reports_[i], (std::pair<bool, std::string>{false, "-"})) << i;
}

TEST_F(SupervisorTest, TheFailureCountNeverWraps) {
    steps_.push_back([](std::uint32_t& failures) {
        failures = std::numeric_limits<std::uint32_t>::max();
        return AttemptOutcome{End::Failed, "x"};
    });
    start();
    run_until_attempts(3);
    // Adding one to the maximum must not wrap to 0, which would shorten the wait to 10 s and hand
    // the third attempt a count of 0.
    EXPECT_EQ(gaps(), (std::vector<std::int64_t>{300, 300}));
    std::lock_guard lock(mu_);
    EXPECT_EQ(attempts_[2].second, std::numeric_limits<std::uint32_t>::max());
}

TEST_F(SupervisorTest, IdleReportsEmitAtMostOneStatusEvent) {
    state_->twitch_chat_connected = true;
    wanted_ = false;
    std::atomic<int> reports{0};
    connection_.report = [&](app::App& app, bool connected, std::optional<std::string> error) {
        commands::report_twitch_bot_status(app, connected, std::move(error));
        ++reports;
    };
    start();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        clock_.advance(15s);
    }
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    stop();
    // One report at 0, 15, 30 and 45 s; just the first changes the connected state, so one event
    // follows.
    EXPECT_EQ(reports.load(), 4);
    EXPECT_EQ(attempt_count(), 0u);
    std::vector<std::string> events;
    for (const auto& e : shell_.events())
        if (e.event == commands::kBotStatusEvent) events.push_back(e.payload);
    EXPECT_EQ(events, (std::vector<std::string>{R"({"platform":"twitch","connected":false,"error":null})"}));

    // An error is always reported.
    commands::report_twitch_bot_status(app_, false, "token expired");
    EXPECT_EQ(shell_.events().back().payload, R"({"platform":"twitch","connected":false,"error":"token expired"})");
}

}  // namespace
}  // namespace qivo::streaming::chat
