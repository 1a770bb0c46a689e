// The hub link against real peers on 127.0.0.1: the registration route of a
// loopback HTTP server, a scripted WebSocket peer and an independent hub
// socket run by /usr/bin/python3 with python3-websockets; the worker on the
// manual clock, the status events on the shell's record, the usage events
// through the usage-report service.
#include "streaming/hub/hub_link.hpp"

#include <gtest/gtest.h>

#include <future>

#include "hub_fixture.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "streaming/hub/hub_announce.hpp"
#include "streaming/streaming_start.hpp"
#include "support/eventually.hpp"
#include "support/hub_peer.hpp"
#include "support/ws_peer.hpp"

namespace qivo::streaming::hub {
namespace {

using namespace std::chrono_literals;
using Kind = HubSessionEnd::Kind;
using Lines = std::vector<std::string>;
using testing::eventually;
using testing::WsPeer;
using testing::WsPeerFrame;
using testing::WsPeerSession;

// Reads until the client goes away.
void read_all(WsPeerSession& s) {
    // The loop ends when read gives nothing or after a Close frame, so a peer using it outlives
    // neither a broken connection nor an orderly close.
    while (auto f = s.read())
        if (f->kind == WsPeerFrame::Kind::Close) return;
}

// The expected end of a failed session. Tests compare the whole value, so the kind and the exact
// message must both match.
HubSessionEnd failed(std::string message) { return {Kind::failed, std::move(message)}; }

// Tests drive the link in two ways: run_hub_session makes one session and returns how it ended,
// while spawn_hub_relay_thread starts the worker that repeats sessions with pauses between them.
// Timers and pauses follow the manual clock, so they come due when a test advances it, while
// eventually and the wait_for calls on futures and peers run in real time.
class HubLinkTest : public HubFixture {
protected:
    // A session needs an account and the hub switched on. Tests that want another account or
    // configuration replace these afterwards.
    HubLinkTest() {
        sign_in();
        hub_config();
    }
    // The future of std::async blocks in its destructor until the task is done. The stop has to be
    // requested here, before the members are destroyed, or a failed check would leave the test
    // hanging.
    ~HubLinkTest() override { stop_.request_stop(); }  // a session a failed check left running ends
    // A session on a thread of its own.
    std::future<HubSessionEnd>& start_session() {
        // The reference returned is to the one member, so a second call replaces the first future.
        // Assigning over a session that still runs would block until it ends; a test that starts
        // two waits for the first to finish.
        session_ = std::async(std::launch::async, [this] { return run_hub_session(app_, stop_.get_token()); });
        return session_;
    }
    // The session subscribed to the overlay broadcasts (beside the page).
    bool subscribed() {
        // The two subscribers are the fixture's page and the session. A broadcast sent earlier
        // would miss the session, so tests wait for this before they send one that must be
        // relayed.
        return eventually([&] { return obs_hub_->channel.subscriber_count() == 2; });
    }
    // Switches the hub off and lets the link check come due.
    void switch_off() {
        // The hub goes off before the clock moves. The other way round, the check could come due
        // while the hub is still on, and with the clock standing still no further check would
        // follow.
        hub_off();
        clock_.advance(kHubLinkCheckEvery);
    }
    std::stop_source stop_;
    std::future<HubSessionEnd> session_;

    static Lines texts(const std::vector<WsPeerFrame>& frames) {
        Lines out;
        for (const auto& f : frames)
            if (f.kind == WsPeerFrame::Kind::Text) out.push_back(f.data);
        return out;
    }
};

TEST_F(HubLinkTest, RegistrationRepliesAndAddresses) {
    // Nothing listens on this port, so a session that gets past registration fails at its socket
    // without waiting for a peer.
    const auto closed = std::to_string(testing::closed_loopback_port());
    struct Case {
        const char* what;
        std::function<void()> setup;
        HubSessionEnd end;
        std::size_t requests;  // registrations this case makes
    };
    const Case cases[] = {
        {"no account", [this] { put(json::object()); }, failed("Connect Twitch or Kick first"), 0},
        {"html", [this] { answer_register(testing::reply(200, "<html>")); },
         failed("hub register bad response: expected value at line 1 column 1"), 1},
        {"ok without wsUrl", [this] { answer_register(testing::reply(200, R"({"ok":true})")); },
         failed("hub registration missing wsUrl"), 1},
        {"ok as text", [this] { answer_register(testing::reply(200, R"({"ok":"true"})")); },
         failed("hub registration rejected"), 1},
        {"rejected with a reason", [this] { answer_register(testing::reply(500, R"({"ok":false,"error":"banned"})")); },
         failed("banned"), 1},
        {"rejected with an empty reason", [this] { answer_register(testing::reply(500, R"({"ok":false,"error":""})")); },
         failed(""), 1},
        {"socket on a closed port", [&] { hub_socket("ws://127.0.0.1:" + closed + "/hub"); },
         failed("Cannot reach the Qivo hub relay"), 1},
        {"plain socket to another host", [&] { hub_socket("ws://example.test/hub"); },
         failed("Cannot reach the Qivo hub relay"), 1},
        {"not a socket address", [&] { hub_socket("https://example.test/hub"); },
         failed("Cannot reach the Qivo hub relay"), 1},
        {"plain http to another host",
         [] { app::load_runtime_keys(json{{"runtime_keys", {{app::kHubUrlKey, "http://example.test"}}}}); },
         failed("hub register failed: insecure hub address"), 0},
        {"plain socket to a name that only starts like a loopback address",
         [&] { hub_socket("ws://127.0.0.1.example.test/hub"); }, failed("Cannot reach the Qivo hub relay"), 1},
        {"plain http to a name that only starts like a loopback address",
         [] { app::load_runtime_keys(json{{"runtime_keys", {{app::kHubUrlKey, "http://127.0.0.1.example.test"}}}}); },
         failed("hub register failed: insecure hub address"), 0},
        {"plain http with a loopback user name before another host",
         [] { app::load_runtime_keys(json{{"runtime_keys", {{app::kHubUrlKey, "http://127.0.0.1@example.test"}}}}); },
         failed("hub register failed: insecure hub address"), 0},
        {"neither http nor https",
         [] { app::load_runtime_keys(json{{"runtime_keys", {{app::kHubUrlKey, "ftp://example.test"}}}}); },
         failed("hub register failed: insecure hub address"), 0},
    };
    std::size_t seen = 0;
    // Account and socket address are set back before a row's own setup, and the runtime key is
    // cleared after the run, so no row depends on the one before. The server keeps its requests
    // across rows, hence the running total in seen.
    for (const auto& c : cases) {
        sign_in();
        hub_socket("ws://127.0.0.1:" + closed + "/");
        c.setup();
        EXPECT_EQ(run_hub_session(app_), c.end) << c.what;
        seen += c.requests;
        EXPECT_EQ(registrations().size(), seen) << c.what;
        app::load_runtime_keys(json{{"runtime_keys", {{app::kHubUrlKey, ""}}}});
    }

    // Nothing listens at the base.
    set_hub_builtin_base("http://127.0.0.1:" + closed);
    const auto end = run_hub_session(app_);
    EXPECT_EQ(end.kind, Kind::failed);
    // Just the prefix is compared, because the rest is the transport's own text for a refused
    // connection.
    EXPECT_TRUE(end.message.starts_with("hub register failed: ")) << end.message;

    // The runtime key wins over the built-in base, its trailing "/" dropped.
    app::load_runtime_keys(json{{"runtime_keys", {{app::kHubUrlKey, register_url() + "///"}}}});
    // The built-in base still points at the closed port, so a registration that arrives can have
    // come through the runtime key alone. The session then fails at the socket, whose address is
    // also on a closed port.
    EXPECT_EQ(run_hub_session(app_).message, "Cannot reach the Qivo hub relay");
    ASSERT_EQ(registrations().size(), seen + 1);
    EXPECT_EQ(registrations().back().target, "/hub/register");
}

TEST_F(HubLinkTest, TheSessionRegistersOpensWithTheSnapshotAndRelaysOnlyAfterSubscribing) {
    // The secret contains + and /, which have to be escaped in a query. It travels twice: as it is
    // in the registration body, and as a%2Bb%2Fc in the socket address.
    put(json{{"twitchStreamer", {{"accessToken", "tok-1"}, {"userId", "100"}, {"login", "ann"}}},
             {"hubRelaySecret", "a+b/c"}});
    {
        // The recap is put in place before the session starts because the snapshot is its first
        // frame and is checked to carry this value.
        std::lock_guard lock(state_->hub_recap_payload.mu);
        *state_->hub_recap_payload.value = json{{"m", 1}};
    }
    WsPeer peer(read_all);
    hub_socket(peer.url("/relay"));
    obs::obs_hub_broadcast(*obs_hub_, "activity", json{{"n", 0}});  // before the session: not relayed
    auto& session = start_session();

    ASSERT_TRUE(peer.wait_for_frames(1));
    const json snapshot = json::parse(peer.frames().at(0).data);
    EXPECT_EQ(snapshot["type"], "snapshot");
    Lines keys;
    // The JSON library keeps object keys sorted, which is why the expected list is alphabetical.
    for (const auto& [k, v] : snapshot["payload"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (Lines{"activity", "betting", "config", "leaderboard", "match", "recap", "roster"}));
    EXPECT_EQ(snapshot["payload"]["recap"], (json{{"m", 1}}));

    ASSERT_TRUE(subscribed());
    // An activity message without a payload. It is sent ahead of the complete one, so once that
    // has arrived this one has been passed over, and the final list shows it was not relayed.
    ASSERT_TRUE(obs_hub_->channel.send(std::string(R"({"type":"activity"})")));
    obs::obs_hub_broadcast(*obs_hub_, "activity", json{{"n", 1}});
    ASSERT_TRUE(eventually([&] {
        for (const auto& t : texts(peer.frames()))
            if (t.find(R"("type":"activity")") != std::string::npos) return true;
        return false;
    }));
    switch_off();
    ASSERT_EQ(session.wait_for(10s), std::future_status::ready);
    // Switching the hub off ends the session as closed with no message, unlike a close by the hub,
    // which ends it as dropped.
    EXPECT_EQ(session.get(), (HubSessionEnd{Kind::closed, {}}));
    ASSERT_TRUE(peer.wait_for_ended(1));

    Lines activity, types;
    for (const auto& t : texts(peer.frames())) {
        const json m = json::parse(t);
        types.push_back(m["type"]);
        if (m["type"] == "activity") activity.push_back(t);
    }
    // Counted after the session has ended, so the list is final: neither the broadcast made before
    // the session nor the message without a payload is in it.
    EXPECT_EQ(activity, Lines{R"({"payload":{"n":1},"type":"activity"})"});
    EXPECT_EQ(std::count(types.begin(), types.end(), "config"), 1) << "the first refresh sends the page once";
    EXPECT_EQ(std::count(types.begin(), types.end(), "roster"), 1);
    EXPECT_EQ(peer.frames().back().kind, WsPeerFrame::Kind::Close);
    EXPECT_EQ(peer.frames().back().close_code, std::nullopt);

    // The registration and the socket address.
    const auto reg = registrations().at(0);
    EXPECT_EQ(reg.method, "POST");
    EXPECT_EQ(reg.target, "/hub/register");
    EXPECT_EQ(reg.header("content-type"), "application/json");
    EXPECT_EQ(json::parse(reg.body), (json{{"accessToken", "tok-1"},
                                          {"handle", "ann"},
                                          {"platform", "twitch"},
                                          {"relaySecret", "a+b/c"}}));
    EXPECT_EQ(peer.requests().at(0).target, "/relay?secret=a%2Bb%2Fc");
    // A session run on its own reports the connect and no disconnect. The disconnect report
    // appears in the tests that run the worker.
    EXPECT_EQ(status_events(), Lines{R"({"connected":true,"error":null})"});
}

TEST_F(HubLinkTest, TheSessionTimersComeDueOnTheAppClock) {
    // These 3 s count towards the 12 s after which a match is no longer live, so 9 s on the
    // session's clock are enough below.
    game_posted(3);  // a match was live 3 s before the session
    WsPeer peer(read_all);
    hub_socket(peer.url());
    auto& session = start_session();
    ASSERT_TRUE(subscribed());
    auto sent = [&] { return texts(peer.frames()); };
    auto has = [&](const std::string& text) {
        return eventually([&] {
            auto all = sent();
            return std::find(all.begin(), all.end(), text) != all.end();
        });
    };
    ASSERT_TRUE(has(R"({"payload":[],"type":"roster"})")) << "the first refresh";

    // Two live states within 250 ms of the session's start: the newer goes
    // out with the first flush 250 ms after it.
    auto live = [](int round) {
        return json{{"type", "gsi_state"}, {"payload", {{"map", {{"phase", "live"}, {"round", round}}}}}}.dump();
    };
    ASSERT_TRUE(obs_hub_->channel.send(live(4)));
    ASSERT_TRUE(obs_hub_->channel.send(live(5)));
    // Each text frame is parsed as JSON here, and the keep-alive "ping" is not JSON, so this must
    // not be called once the ping has gone out.
    const auto match_states = [&] {
        Lines out;
        for (const auto& t : sent())
            if (json::parse(t)["type"] == "match_state") out.push_back(t);
        return out;
    };
    // This sleep is in real time and leaves the manual clock alone. It gives the session several
    // passes in which it could wrongly send early.
    std::this_thread::sleep_for(300ms);  // passes go by; the flush is not due on the app clock
    EXPECT_EQ(match_states(), Lines{});
    clock_.advance(kHubFlushEvery);
    ASSERT_TRUE(eventually([&] { return match_states().size() == 1; }));
    // The second state had round 5 and goes out as 6. A 5 here would mean that the older state,
    // round 4, had been sent.
    EXPECT_EQ(json::parse(match_states()[0])["payload"]["round"], 6) << "the newer state (round numbers count from 1)";

    // 12 s after the last post the hub hears that no match is live.
    clock_.advance(9s - kHubFlushEvery);
    ASSERT_TRUE(eventually([&] { return match_states().size() == 2; }));
    EXPECT_EQ(match_states()[1], R"({"payload":null,"type":"match_state"})");
    // The keep-alive at 30 s.
    clock_.advance(kHubPingEvery - 9s);
    ASSERT_TRUE(has("ping"));

    switch_off();
    ASSERT_EQ(session.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(session.get().kind, Kind::closed);
}

TEST_F(HubLinkTest, AHubCloseIsAnsweredAndDropsTheSessionAndAStopEndsOne) {
    WsPeer closing([](WsPeerSession& s) {
        (void)s.read();  // the snapshot
        s.close(1000, "bye");
    });
    hub_socket(closing.url());
    // This runs on the test's own thread and returns because the hub closes. Even a normal close
    // with code 1000 counts as dropped, and the hub's reason "bye" is not passed on.
    EXPECT_EQ(run_hub_session(app_), (HubSessionEnd{Kind::dropped, {}}));
    ASSERT_TRUE(closing.wait_for_ended(1));

    // The worker in a session ends at once when the app stops it.
    WsPeer holding(read_all);
    hub_socket(holding.url());
    ASSERT_TRUE(spawn_hub_relay_thread(app_));
    ASSERT_TRUE(holding.wait_for_frames(1));
    // The clock is not advanced here, so the session must end through the stop itself and not
    // through one of its timers.
    EXPECT_EQ(app_.workers().stop_all(3s), 0u);
    EXPECT_TRUE(holding.wait_for_ended(1));
}

TEST_F(HubLinkTest, TheWorkerBacksOffOnTheAppClockAndReportsEveryFailure) {
    const Lines expected_backoff{"10", "20", "40", "80", "160", "300", "300"};
    Lines backoff;
    // The pause is 10 s doubled for each further failure and capped at 300: the fifth gives 160,
    // the sixth would give 320 and gets 300. The largest possible count checks that the doubling
    // does not overflow.
    for (std::uint32_t n = 1; n <= 7; ++n) backoff.push_back(std::to_string(hub_backoff(n).count()));
    EXPECT_EQ(backoff, expected_backoff);
    EXPECT_EQ(hub_backoff(std::numeric_limits<std::uint32_t>::max()).count(), 300);

    hub_socket("ws://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/");
    ASSERT_TRUE(spawn_hub_relay_thread(app_));
    for (std::size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(eventually([&] { return registrations().size() == n; }));
        // The clock may move once the worker sleeps. Advancing earlier would let the worker start
        // its pause from the later time, and the retry would not come when expected.
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        clock_.advance(hub_backoff(static_cast<std::uint32_t>(n)) - 1s);
        // Waiting for the sleeper again lets a wrongly woken worker show itself before the count
        // is checked. For n = 1 that is 9 s into the 10 s pause.
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        EXPECT_EQ(registrations().size(), n) << "one second early";
        clock_.advance(1s);
    }
    ASSERT_TRUE(eventually([&] { return registrations().size() == 4; }));
    ASSERT_TRUE(eventually([&] { return status_events().size() >= 3; }));
    const Lines statuses = status_events();
    // The fourth session may or may not have reported by now, so the first three events are
    // compared. Each failure is reported although the link was already disconnected.
    EXPECT_EQ(Lines(statuses.begin(), statuses.begin() + 3),
              Lines(3, R"({"connected":false,"error":"Cannot reach the Qivo hub relay"})"));

    // Not wanted: no status while it stays disconnected; checked every 15 s.
    hub_off();
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // The worker is still in the pause after its fourth failure, 80 s, and has to get through it
    // before it can find the hub switched off.
    clock_.advance(hub_backoff(4));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // The count is taken once the worker waits with the hub off, so a late report of the fourth
    // failure cannot be mistaken for a new event.
    const auto events = status_events().size();
    clock_.advance(kHubWaitWhileUnwanted);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(status_events().size(), events);
    EXPECT_EQ(registrations().size(), 4u);
    EXPECT_EQ(app_.workers().stop_all(3s), 0u) << "a stop ends the wait at once";
}

// After a session that connected, a drop starts the back-off afresh: the
// link tries again after the shortest pause, not the one its earlier
// failures had reached. The Hub view reads the phase, the last failure and
// when the next try is.
TEST_F(HubLinkTest, AConnectedSessionStartsTheBackOffAfresh) {
    const std::string unreachable = "ws://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/";
    hub_socket(unreachable);
    ASSERT_TRUE(spawn_hub_relay_thread(app_));
    // Two failures: 10 s, then 20 s.
    for (std::size_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(eventually([&] { return registrations().size() == n; }));
        // With the worker asleep and the clock still, the progress no longer changes, so retry_at
        // can be checked exactly: 10 s from now after the first failure, 20 s after the second.
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        const HubLinkProgress waiting = hub_link_progress(app_);
        EXPECT_EQ(waiting.phase, HubLinkProgress::Phase::waiting);
        EXPECT_EQ(waiting.last_error, std::string(kRelayUnreachableText));
        EXPECT_EQ(waiting.retry_at, unix_now_secs(clock_) + hub_backoff(static_cast<std::uint32_t>(n)).count());
        if (n == 2) {
            // The hub is back: the next session connects, then the hub drops it.
            WsPeer dropping([](WsPeerSession& s) {
                (void)s.read();  // the snapshot
                s.close(1011, "restart");
            });
            // The address is swapped while the worker sleeps, so the third registration already
            // leads to the peer that connects.
            hub_socket(dropping.url());
            clock_.advance(hub_backoff(2));
            ASSERT_TRUE(eventually([&] { return registrations().size() == 3; }));
            ASSERT_TRUE(dropping.wait_for_ended(1));
            // The worker is in its next pause or about to enter it, and cannot register again
            // until the clock moves. That leaves time to set the unreachable address back before
            // the peer goes out of scope.
            hub_socket(unreachable);
            break;
        }
        // Reached in the first round alone, since the second leaves by the break; hence the fixed
        // 1.
        clock_.advance(hub_backoff(1));
    }
    // Two failures, the connect and the drop. The drop's event has a null error, while the
    // progress record below does name the drop as the last error.
    ASSERT_TRUE(eventually([&] { return status_events().size() == 4; }));
    EXPECT_EQ(status_events(), (Lines{R"({"connected":false,"error":"Cannot reach the Qivo hub relay"})",
                                      R"({"connected":false,"error":"Cannot reach the Qivo hub relay"})",
                                      R"({"connected":true,"error":null})", R"({"connected":false,"error":null})"}));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    const HubLinkProgress dropped = hub_link_progress(app_);
    EXPECT_EQ(dropped.phase, HubLinkProgress::Phase::waiting);
    EXPECT_EQ(dropped.last_error, std::string(kHubDroppedText));
    // Two failures came before the connect, so without the fresh start the third pause would be 40
    // s.
    EXPECT_EQ(dropped.retry_at, unix_now_secs(clock_) + 10);
    clock_.advance(9s);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(registrations().size(), 3u) << "one second early";
    clock_.advance(1s);
    ASSERT_TRUE(eventually([&] { return registrations().size() == 4; })) << "10 s after the drop, not 40";
    EXPECT_EQ(app_.workers().stop_all(3s), 0u);
}

// A match start while the hub is down holds its announcement (its link
// would lead nowhere); once the link connects it goes, word for word, to
// each chat, and a later session does not post it again.
TEST_F(HubLinkTest, TheHeldAnnouncementGoesOnceTheLinkConnects) {
    // Two accounts are stored, so the announcement has two chats to go to. The page address is
    // built from the Twitch login in both of them.
    put(json{{"twitchStreamer", {{"accessToken", "tok-1"}, {"userId", "100"}, {"login", "ann"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}, {"login", "kicker"}}}});
    hub_config([](config::StreamingConfig& c) {
        c.automation_enabled = true;
        c.hub.announce.on_match_start = true;
        c.hub.announce.message = "Watch along: {link}";
    });
    // Called directly in place of a match start. No session runs yet, so the text must be held and
    // the chat queue must stay empty.
    announce_hub_on_match_start(app_);
    EXPECT_EQ(take_queued(), Lines{});
    ASSERT_TRUE(held_hub_announcement(app_));

    WsPeer peer(read_all);
    hub_socket(peer.url());
    auto& session = start_session();
    ASSERT_TRUE(peer.wait_for_frames(1));
    // This looks at the queue without emptying it; take_queued on the next line does empty it, so
    // the check at the end sees new posts alone.
    ASSERT_TRUE(eventually([&] { return queued().size() == 2; }));
    EXPECT_EQ(take_queued(), (Lines{R"(["Watch along: https://qivo.app/@ann","hub_announce","twitch","streamer",0])",
                                    R"(["Watch along: https://qivo.app/@ann","hub_announce","kick","streamer",0])"}));
    EXPECT_FALSE(held_hub_announcement(app_));
    switch_off();
    ASSERT_EQ(session.wait_for(10s), std::future_status::ready);

    // The next session has nothing held.
    hub_config([](config::StreamingConfig& c) { c.automation_enabled = true; });
    WsPeer again(read_all);
    hub_socket(again.url());
    auto& next = start_session();
    ASSERT_TRUE(again.wait_for_frames(1));
    switch_off();
    ASSERT_EQ(next.wait_for(10s), std::future_status::ready);
    // Checked after the session has ended, so a second post can no longer be on its way.
    EXPECT_EQ(take_queued(), Lines{});
}

TEST_F(HubLinkTest, TheStatusEventAndTheConnectedCount) {
    emit_hub_status(app_, false, std::nullopt);  // no change, no error: nothing
    emit_hub_status(app_, true, std::nullopt);
    emit_hub_status(app_, true, std::nullopt);
    emit_hub_status(app_, false, std::nullopt);
    emit_hub_status(app_, false, std::string("Connect Twitch or Kick first"));
    emit_hub_status(app_, true, std::nullopt);
    // Six calls give four events. The first call and the repeated connect change nothing and carry
    // no error, so they are silent, while the fifth is reported for its error although the link
    // was already down.
    EXPECT_EQ(status_events(), (Lines{R"({"connected":true,"error":null})", R"({"connected":false,"error":null})",
                                      R"({"connected":false,"error":"Connect Twitch or Kick first"})",
                                      R"({"connected":true,"error":null})"}));
    EXPECT_TRUE(state_->hub_link_connected.load());
    // One usage event for each change to connected, the second and the last call; the repeated
    // connect adds none.
    EXPECT_EQ(usage_events_settled(2), Lines(2, "hub_connected"));
}

// The whole link against the independent hub socket: its messages on
// connecting (statistics, a wallet request, reaction energy), then a frame
// every 50 ms, more often than the session's reads time out, so the link
// check and the relay must run after frames too; a relayed broadcast, and
// the hub switched off.
TEST_F(HubLinkTest, EndToEndWithAnIndependentHub) {
    // The credit gives viewer twitch:7 a balance of 12 and one history entry, which the wallet
    // answer below must show.
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "7", "Seven", 12, "seed", std::nullopt));
    testing::PythonHubPeer peer({{R"({"payload":{"v":1},"type":"stats"})",
                                  R"({"payload":{"requestId":"r1","viewer":"twitch:7"},"type":"wallet_request"})",
                                  R"({"payload":{"e":2},"type":"energy"})"},
                                 50ms});
    if (!peer.ready()) GTEST_SKIP() << "python3-websockets could not start: " << peer.log();
    hub_socket(peer.url("/relay"));
    ASSERT_TRUE(spawn_hub_relay_thread(app_));

    // The prefix is captured by value because the inner function is used after the outer one has
    // returned.
    auto starts = [](std::string prefix) { return [prefix](const std::string& t) { return t.starts_with(prefix); }; };
    // Keys are written sorted, so the snapshot begins with payload and its first member activity,
    // and its type comes at the very end.
    ASSERT_TRUE(peer.wait_for(starts(R"({"payload":{"activity":)"))) << peer.log();
    EXPECT_TRUE(peer.received().at(0).text.ends_with(R"("type":"snapshot"})"));
    auto wallet = peer.wait_for([](const std::string& t) { return t.find("wallet_response") != std::string::npos; });
    ASSERT_TRUE(wallet) << peer.log();
    // The answer repeats the request's requestId and viewer, which lets the hub match it to its
    // question.
    EXPECT_EQ(json::parse(wallet->text)["payload"],
              (json{{"balance", 12},
                    {"currencyName", engine::engine_effective_config(app_).tickets.currency_name},
                    {"history", json::array({{{"delta", 12}, {"reason", "seed"}, {"ts", kNow}}})},
                    {"requestId", "r1"},
                    {"viewer", "twitch:7"}}));
    // Statistics and energy are passed on as shell events holding the payload alone, without the
    // message's type.
    ASSERT_TRUE(eventually([&] { return payloads("streaming:hub_stats") == Lines{R"({"v":1})"}; }));
    ASSERT_TRUE(eventually([&] { return payloads("streaming:hub_energy") == Lines{R"({"e":2})"}; }));

    ASSERT_TRUE(subscribed());
    // About six of the hub's 50 ms frames arrive in this time, so the broadcast that follows is
    // relayed amid steady incoming traffic.
    std::this_thread::sleep_for(300ms);  // the hub's frames keep coming
    obs::obs_hub_broadcast(*obs_hub_, "activity", json{{"n", 7}});
    ASSERT_TRUE(peer.wait_for([](const std::string& t) { return t == R"({"payload":{"n":7},"type":"activity"})"; }))
        << peer.log();

    switch_off();
    ASSERT_TRUE(eventually([&] { return peer.closed() == 1; })) << peer.log();
    // The peer can see the close before the worker has reported it, so the second status event is
    // waited for separately.
    ASSERT_TRUE(eventually([&] { return status_events().size() == 2; }));
    EXPECT_EQ(status_events(), (Lines{R"({"connected":true,"error":null})", R"({"connected":false,"error":null})"}));
    // 1005 is the WebSocket status a receiver notes when the close frame carried no code.
    EXPECT_NE(peer.log().find("closed 1005"), std::string::npos) << "a close frame without a code";
    auto events = usage_events_settled(2);
    // The order in which the two usage events arrive is not part of the check, so they are sorted
    // first.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (Lines{"hub_connected", "hub_reactions_seen"}));
}

}  // namespace
}  // namespace qivo::streaming::hub
