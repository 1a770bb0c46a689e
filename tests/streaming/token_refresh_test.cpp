// Renewing stored tokens: the timed pass, the renewal inside the credential
// queries, and how both meet a sign-in written meanwhile.
#include "streaming/engine/token_refresh.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "engine_fixture.hpp"
#include "support/scripted_service.hpp"
#include "streaming/streaming_start.hpp"
#include "streaming/engine/credentials.hpp"
#include "support/thread_wait.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Twitch's token endpoint and the Kick token proxy are fakes on 127.0.0.1.
class TokenRefreshTest : public EngineFixture {
protected:
    static testing::Reply json_reply(int status, std::string body) {
        return testing::reply(status, std::move(body), {{"Content-Type", "application/json"}});
    }
    // A later call within one test replaces the answer, which lets a test run two passes with
    // different replies.
    void twitch_answers(testing::Reply answer) { twitch_.on("POST", "/oauth2/token", std::move(answer)); }
    void kick_answers(std::string body) { proxy_.a.on("POST", "/kick/refresh", json_reply(200, std::move(body))); }
    std::size_t twitch_calls() const { return twitch_.requests("POST", "/oauth2/token").size(); }
    // Counts since the start of the test, so a test with several steps compares against the count
    // it took before the step.
    std::size_t kick_calls() const { return proxy_.a.requests("POST", "/kick/refresh").size(); }
    // Kick's proxy holds every refresh until `release` is set and then
    // answers `body`; `inside` is set when the first one arrives.
    struct HeldRefresh {
        // The member order matters: released is made from release and must be declared after it.
        // It is a shared future because several requests may wait on it at once, and entered keeps
        // a second request from setting inside again, which would throw.
        std::promise<void> inside, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> entered{0};
    };
    // The handler holds a reference to held, which must outlive the requests, but has its own copy
    // of body. It blocks until release is set, so a test that never sets it would hang the proxy.
    void hold_kick_refresh(HeldRefresh& held, std::string body) {
        proxy_.a.on("POST", "/kick/refresh", [&held, body](const testing::SeenRequest&) {
            if (++held.entered == 1) held.inside.set_value();
            held.released.wait();
            return json_reply(200, body);
        });
    }
    // One timed pass, waited for: its requests go out on the runtime.
    void tick() {
        // The promise is shared with the callback because a pass may end after the 30 second wait
        // has given up and this function has returned; a local promise would be gone by then. The
        // failed check leaves tick() alone, not the test that called it.
        auto over = std::make_shared<std::promise<void>>();
        auto finished = over->get_future();
        refresh_tokens_tick(app_, [over] { over->set_value(); });
        ASSERT_EQ(finished.wait_for(30s), std::future_status::ready) << "the pass never ended";
    }

    static json kick_account(std::int64_t expires_at, std::string refresh = "k-ref") {
        return {{"accessToken", "k-old"},
                {"refreshToken", refresh},
                {"expiresAt", expires_at},
                {"login", "kicker"},
                {"userId", "9"}};
    }

    testing::FakeTwitch twitch_;
    testing::FakeKickProxy proxy_;
};

TEST_F(TokenRefreshTest, TimedPassRenewsOnlyTokensDueWithinFiveMinutes) {
    kick_answers(R"({"status":"ok","accessToken":"k-new"})");
    struct Case {
        std::int64_t expires_at;
        bool renewed;
    };
    // The limit is inclusive: 300 seconds ahead is due, 301 is not. A token already expired is
    // renewed as well, but an expiry of 0 is never due, although it lies far in the past as a
    // number.
    for (const Case c : {Case{kNow + 300, true}, {kNow + 301, false}, {0, false}, {kNow - 5, true}}) {
        put(json{{"kick", kick_account(c.expires_at)}});
        // The proxy's count runs on through the loop, so the difference belongs to this case
        // alone.
        const auto calls = kick_calls();
        tick();
        EXPECT_EQ(kick_calls() - calls, c.renewed ? 1u : 0u) << c.expires_at;
        EXPECT_EQ(read().kick->access_token, c.renewed ? "k-new" : "k-old") << c.expires_at;
    }
}

TEST_F(TokenRefreshTest, MergeKeepsWhatTheReplyLeavesOut) {
    put(json{{"twitchStreamer",
              {{"accessToken", "s-old"},
               {"refreshToken", "s-ref"},
               {"expiresAt", kNow + 10},
               {"login", "caster"},
               {"userId", "100"},
               {"scopes", {"chat:read"}},
               {"isAffiliate", true}}}});
    // The reply carries nothing but the token. Everything else has to come from the stored record,
    // or a short reply would cost the account its refresh token, scopes or login.
    twitch_answers(json_reply(200, R"({"access_token":"s-new"})"));
    tick();
    EXPECT_EQ(twitch_.requests("POST", "/oauth2/token").at(0).body,
              "client_id=" + std::string(kDefaultTwitchClientId) + "&grant_type=refresh_token&refresh_token=s-ref");
    auto s = *read().twitch_streamer;
    EXPECT_EQ(s.access_token, "s-new");
    EXPECT_EQ(s.refresh_token, "s-ref");
    // Without expires_in the old expiry stays, so the token is still due. The second pass below
    // relies on that and renews again without a new record being put.
    EXPECT_EQ(s.expires_at, kNow + 10);
    EXPECT_EQ(s.scopes, std::vector<std::string>{"chat:read"});
    EXPECT_EQ(s.login, "caster");
    EXPECT_TRUE(s.is_affiliate);

    // Fields the reply does carry replace the stored ones: the refresh token, the scopes as a
    // whole list, and the expiry as now plus 3600 seconds.
    twitch_answers(json_reply(
        200, R"({"access_token":"s-newer","refresh_token":"s-ref2","expires_in":3600,"scope":["user:read:chat"]})"));
    tick();
    s = *read().twitch_streamer;
    EXPECT_EQ(s.refresh_token, "s-ref2");
    EXPECT_EQ(s.expires_at, kNow + 3600);
    EXPECT_EQ(s.scopes, std::vector<std::string>{"user:read:chat"});
    EXPECT_EQ(payloads(kTokenExpiredEvent).size(), 0u);
    // One status for each of the two passes, and no expiry event, since both renewals succeeded.
    EXPECT_EQ(payloads(kAuthStatusEvent).size(), 2u);
}

TEST_F(TokenRefreshTest, FailuresMarkAccountsExpiredAndTellTheFrontEndOncePerPlatform) {
    // Both Twitch accounts fail here, but the front end is told per platform, so the three failed
    // accounts lead to two events.
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"refreshToken", "s-ref"}, {"expiresAt", kNow + 1}}},
             {"twitchBot",
              {{"accessToken", "b"}, {"refreshToken", "b-ref"}, {"expiresAt", kNow + 2}, {"identity", "bot"}}},
             {"kick", kick_account(kNow + 3)}});
    twitch_answers(json_reply(400, R"({"message":"Invalid refresh token"})"));
    kick_answers(
        R"({"status":"error","accessToken":"k-new","expiresIn":3600})");  // an error status fails despite a token
    tick();
    auto record = read();
    // A failed account is marked by moving its expiry to one second before now. Its tokens stay as
    // they were, which the Kick check below shows: the token in the error reply is not taken over.
    EXPECT_EQ(record.twitch_streamer->expires_at, kNow - 1);
    EXPECT_EQ(record.twitch_bot->expires_at, kNow - 1);
    EXPECT_EQ(record.kick->expires_at, kNow - 1);
    EXPECT_EQ(record.kick->access_token, "k-old");
    auto status = json::parse(payloads(kAuthStatusEvent).at(0));
    EXPECT_EQ(status["twitchStreamer"]["state"], "expired");
    EXPECT_EQ(payloads(kTokenExpiredEvent),
              (std::vector<std::string>{R"({"platform":"twitch"})", R"({"platform":"kick"})"}));
    // The events come after the status.
    auto events = shell_.events();
    // The last three events are the status, then twitch, then kick, hence the third from the end.
    EXPECT_EQ(events.at(events.size() - 3).event, kAuthStatusEvent);
}

TEST_F(TokenRefreshTest, AnEmptyTokenFromTwitchIsAFailureOnTheTimedPassToo) {
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"refreshToken", "s-ref"}, {"expiresAt", kNow + 1}}}});
    twitch_answers(json_reply(200, R"({"access_token":"","expires_in":3600})"));
    tick();
    // The reply has status 200 and a lifetime, but neither makes up for the empty token: the old
    // one is kept and the account is marked expired.
    EXPECT_EQ(read().twitch_streamer->access_token, "s");
    EXPECT_EQ(read().twitch_streamer->expires_at, kNow - 1);
    EXPECT_EQ(payloads(kTokenExpiredEvent).size(), 1u);
}

TEST_F(TokenRefreshTest, KickRefreshSendsTheStoredTokenAndAHugeLifetimeStopsAtTheLargestTime) {
    put(json{{"kick", kick_account(kNow + 1, "r")}});
    // The lifetime is the largest unsigned 64-bit number, and adding it to the present time would
    // overflow the signed expiry. The sum stops at INT64_MAX, so the token counts as not due
    // instead of wrapping round to a time in the past.
    kick_answers(R"({"status":"ok","accessToken":"k-new","expiresIn":18446744073709551615})");
    tick();
    auto seen = proxy_.a.requests("POST", "/kick/refresh");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"refreshToken":"r"})");
    EXPECT_EQ(read().kick->access_token, "k-new");
    EXPECT_EQ(read().kick->expires_at, INT64_MAX);
}

TEST_F(TokenRefreshTest, NothingDueWritesAndEmitsNothing) {
    put(json{{"kick", kick_account(kNow + 3600)}});
    tick();
    // A pass that finds nothing due must not save the record either, so the settings file is still
    // absent.
    EXPECT_FALSE(on_disk());
    EXPECT_TRUE(shell_.events().empty());
    EXPECT_EQ(kick_calls(), 0u);
}

TEST_F(TokenRefreshTest, CredentialQueriesRenewADueToken) {
    put(json{{"twitchStreamer",
              {{"accessToken", "s"}, {"refreshToken", "s-ref"}, {"expiresAt", kNow + 100}, {"userId", "100"}}},
             {"kick", kick_account(kNow + 100)}});
    twitch_answers(json_reply(200, R"({"access_token":"s-new","expires_in":3600})"));
    // The two platforms are set up to differ on purpose: Twitch renews and Kick fails, so one test
    // covers both outcomes of a query.
    kick_answers(R"({"status":"ok","expiresIn":3600})");  // no token: a failure
    auto twitch = twitch_streamer_credentials(app_);
    ASSERT_TRUE(twitch);
    EXPECT_EQ(twitch->access_token, "s-new");
    EXPECT_EQ(read().twitch_streamer->expires_at, kNow + 3600);
    EXPECT_FALSE(kick_credentials(app_));
    // A failed renewal gives the caller no credentials but leaves the expiry alone, and neither
    // outcome emits an event. Marking the account as expired and telling the front end belong to
    // the timed pass.
    EXPECT_EQ(read().kick->expires_at, kNow + 100);  // unchanged
    EXPECT_TRUE(shell_.events().empty());

    // Not due: no renewal asked.
    const auto calls = twitch_calls();
    EXPECT_EQ(twitch_streamer_credentials(app_)->access_token, "s-new");
    EXPECT_EQ(twitch_calls(), calls);
}

TEST_F(TokenRefreshTest, TwoQueriesOnADueKickTokenRenewItOnce) {
    put(json{{"kick", kick_account(kNow + 100)}});
    HeldRefresh held;
    hold_kick_refresh(held, R"({"status":"ok","accessToken":"k-new","refreshToken":"k-ref2","expiresIn":3600})");
    std::optional<KickCredentials> a, b;
    std::thread t1([&] { a = kick_credentials(app_); });
    // The second thread may start only once the first renewal has reached the proxy; otherwise the
    // two could arrive in either order and the test would prove nothing about waiting.
    held.inside.get_future().wait();
    // The second query comes while the first renewal is under way and must
    // wait for it rather than renew again.
    std::promise<long> second_tid;
    std::thread t2([&] {
        // The thread id goes out just before the query, so the test can watch this very thread
        // fall asleep in it.
        second_tid.set_value(qivo::testing::this_thread_tid());
        b = kick_credentials(app_);
    });
    EXPECT_TRUE(qivo::testing::wait_until_thread_sleeps(second_tid.get_future().get()))
        << "the second query waits for the renewal in progress";
    // Once released, the proxy would answer a second request at once, so a query that renewed
    // again would not hang but show up as a count of 2.
    held.release.set_value();
    t1.join();
    t2.join();
    EXPECT_EQ(kick_calls(), 1u);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->access_token, "k-new");
    EXPECT_EQ(b->access_token, "k-new");
}

// While Kick's proxy holds a renewal, the query that started it has its
// answer on the runtime and its caller goes on; a timed pass meanwhile
// takes the same renewal instead of asking again; both learn the new token
// when the proxy answers.
TEST_F(TokenRefreshTest, ARenewalWaitsOnTheRuntimeAndEveryAskerTakesItsOutcome) {
    put(json{{"kick", kick_account(kNow + 100)}});
    HeldRefresh held;
    hold_kick_refresh(held, R"({"status":"ok","accessToken":"k-new","expiresIn":3600})");
    // Shared with the callback, which runs later on the runtime and may outlast this test body if
    // a check ends it early.
    auto queried = std::make_shared<std::promise<std::optional<StoredTokens>>>();
    auto query = queried->get_future();
    refresh_if_expiring_async(app_, AccountSlot::Kick, read().kick,
                              [queried](std::optional<StoredTokens> a) { queried->set_value(std::move(a)); });
    held.inside.get_future().wait();
    // A wait of zero seconds only looks at the state: the call has returned while the proxy still
    // holds the request, so the answer cannot be there yet.
    EXPECT_EQ(query.wait_for(0s), std::future_status::timeout) << "the query's caller does not wait";

    auto over = std::make_shared<std::promise<void>>();
    auto pass = over->get_future();
    refresh_tokens_tick(app_, [over] { over->set_value(); });
    // The pass has joined the renewal in progress and must not report its end before that outcome
    // is known.
    EXPECT_EQ(pass.wait_for(0s), std::future_status::timeout);

    held.release.set_value();
    ASSERT_EQ(query.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(pass.wait_for(30s), std::future_status::ready);
    const auto renewed = query.get();
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->access_token, "k-new");
    EXPECT_EQ(read().kick->access_token, "k-new");
    EXPECT_EQ(read().kick->expires_at, kNow + 3600);
    EXPECT_EQ(kick_calls(), 1u);
    EXPECT_EQ(payloads(kAuthStatusEvent).size(), 1u) << "the pass tells the front end of the renewal it took";
    EXPECT_TRUE(payloads(kTokenExpiredEvent).empty());
}

TEST_F(TokenRefreshTest, ASignInWrittenDuringTheRefreshSurvives) {
    put(json{{"kick", kick_account(kNow + 100, "old-ref")}});
    std::promise<void> started, release;
    auto released = release.get_future().share();
    // The handler captures the promises by reference, so they have to live until the request is
    // answered; pass.join() below sees to that. started can be set once, which fits the single
    // request expected here.
    proxy_.a.on("POST", "/kick/refresh", [&](const testing::SeenRequest&) {
        started.set_value();
        released.wait();
        return json_reply(200, R"({"status":"ok","accessToken":"k-renewed","expiresIn":3600})");
    });
    // tick() blocks until the pass is over, and the pass waits for the proxy, so it needs a thread
    // of its own while this one writes the sign-in.
    std::thread pass([&] { tick(); });
    started.get_future().wait();
    ASSERT_TRUE(update_streaming_store_key(app_, [](StreamingStoreKey& k) {
        // The renewal was asked for with "old-ref", and the record now holds "new-ref". The late
        // reply belongs to tokens that have been replaced and must not overwrite them.
        k.kick = StoredTokens{"k-signed-in", "new-ref", kNow + 7200, "kicker", "9", {}, false, ""};
        return true;
    }));
    release.set_value();
    pass.join();
    EXPECT_EQ(read().kick->access_token, "k-signed-in");
}

TEST_F(TokenRefreshTest, TheLoopRunsItsFirstPassAfterSixtySeconds) {
    put(json{{"kick", kick_account(kNow + 100)}});
    kick_answers(R"({"status":"ok","accessToken":"k-new"})");
    ASSERT_TRUE(spawn_token_refresh_thread(app_));
    // Each step waits until the loop sleeps on the test clock. Without that the time could move on
    // before the loop had begun its sleep, and the 60 seconds would be counted from the wrong
    // moment.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(59s);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(kick_calls(), 0u);
    clock_.advance(1s);
    // The loop is asleep again, so its first pass has sent its request and the count can be read
    // without a race.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(kick_calls(), 1u);
}

}  // namespace
}  // namespace qivo::streaming::engine
