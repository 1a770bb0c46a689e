// The hub messages on their own: the relay of the overlay broadcasts, the
// match-state rule, the page refresh, the snapshot, the hub's incoming
// messages (statistics, reaction energy, wallet requests against a real
// stats.db, viewer commands) and the match recap.
#include "streaming/hub/hub_messages.hpp"

#include <gtest/gtest.h>

#include "game/gsi_shared.hpp"
#include "hub_fixture.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/hub/match_state.hpp"
#include "streaming/hub/page_config.hpp"
#include "support/eventually.hpp"

namespace qivo::streaming::hub {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using testing::eventually;

// Each test gets a fresh fixture, so it starts signed in, with the hub configured and an untouched
// state_hub_.
class HubMessagesTest : public HubFixture {
protected:
    HubMessagesTest() {
        sign_in();
        hub_config();
    }
    // Relays `broadcast` and gives the texts it sent at once.
    Lines relay(const json& broadcast) { return relay_text(broadcast.dump()); }
    // Expects the relay to return true, which also holds for dropped or unreadable broadcasts;
    // false is kept for a failed send. A match state does not show up in the result, because the
    // relay leaves it in state_hub_.pending_match_state. The callback copies the text, since a
    // string_view does not own it.
    Lines relay_text(const std::string& broadcast) {
        Lines sent;
        EXPECT_TRUE(relay_hub_broadcast(app_, broadcast, state_hub_, [&](std::string_view t) {
            sent.emplace_back(t);
            return true;
        }));
        return sent;
    }
    // Only the phase varies, as it decides whether the state counts as a live match. The round is
    // there to give the payload some content.
    static json gsi(const std::string& phase) {
        return json{{"type", "gsi_state"}, {"payload", {{"map", {{"phase", phase}, {"round", 2}}}}}};
    }
    // Credits 50 + 7 + 3 = 60 to the viewer twitch:7. The clock moves between the credits so that
    // the entries do not share a time. A failed assertion here ends this helper but not the
    // calling test.
    void seed_ledger() {
        for (auto [amount, reason] : std::vector<std::pair<std::int64_t, std::string>>{{50, "seed"}, {7, "raffle"}, {3, "gift"}}) {
            ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "7", "Seven", amount, reason, std::nullopt));
            clock_.advance(1s);
        }
    }
    // Carries the pending match state, the idle flag and the last roster text from one call to the
    // next within a test.
    HubMessageState state_hub_;
};

TEST_F(HubMessagesTest, TheRelayPassesItsTypesAndDropsTheRest) {
    struct Case {
        std::string broadcast;
        Lines sent;
    };
    // The expected texts have "payload" before "type" because json objects are written with sorted
    // keys. hub_recap is the one type here that is passed on under a shorter name. A null payload
    // is relayed, but a missing one drops the message. A kill becomes a highlight only when
    // roundKills is the integer 5: 5.0, "5" and a number beyond the signed 64-bit range are all
    // dropped.
    const Case cases[] = {
        {R"({"type":"activity","payload":{"user":"u"}})", {R"({"payload":{"user":"u"},"type":"activity"})"}},
        {R"({"type":"bet_state","payload":[1]})", {R"({"payload":[1],"type":"bet_state"})"}},
        {R"({"type":"hub_recap","payload":{"k":2}})", {R"({"payload":{"k":2},"type":"recap"})"}},
        {R"({"type":"bet_result","payload":null})", {R"({"payload":null,"type":"bet_result"})"}},
        {R"({"type":"raffle_win","payload":"w"})", {R"({"payload":"w","type":"raffle_win"})"}},
        {R"({"type":"leaderboard","payload":{}})", {R"({"payload":{},"type":"leaderboard"})"}},
        {R"({"type":"gsi_kill","payload":{"roundKills":5}})",
         {R"({"payload":{"kind":"ace","roundKills":5},"type":"highlight"})"}},
        {R"({"type":"gsi_kill","payload":{"roundKills":4}})", {}},
        {R"({"type":"gsi_kill","payload":{"roundKills":5.0}})", {}},
        {R"({"type":"gsi_kill","payload":{"roundKills":"5"}})", {}},
        {R"({"type":"gsi_kill","payload":{"roundKills":9223372036854775808}})", {}},
        {R"({"type":"activity"})", {}},
        {R"({"type":"gsi_kill"})", {}},
        {R"({"type":"hub_energy","payload":1})", {}},
        {R"({"type":"gif","payload":1})", {}},
        {R"({"type":5,"payload":1})", {}},
        {"not json", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(relay_text(c.broadcast), c.sent) << c.broadcast;
    // None of these types may touch the match state, which belongs to gsi_state alone.
    EXPECT_FALSE(state_hub_.pending_match_state);
}

TEST_F(HubMessagesTest, MatchStatesWaitForTheFlushAndANoLiveStateEndsTheMatchOnce) {
    // Starting from idle shows that a live state clears the flag. Without that, the end of the
    // match below would look like one already reported.
    state_hub_.idle = true;
    // Two live states send nothing and leave a single pending text, so a burst of states costs one
    // message at the next flush.
    EXPECT_EQ(relay(gsi("live")), Lines{});
    EXPECT_EQ(relay(gsi("live")), Lines{});
    ASSERT_TRUE(state_hub_.pending_match_state);
    const json pending = json::parse(*state_hub_.pending_match_state);
    EXPECT_EQ(pending["type"], "match_state");
    EXPECT_EQ(pending["payload"], build_match_state(gsi("live")["payload"]));
    EXPECT_FALSE(state_hub_.idle);

    // No live match: the empty roster at once, the null state by the flush.
    EXPECT_EQ(relay(gsi("gameover")), Lines{R"({"payload":[],"type":"roster"})"});
    EXPECT_EQ(state_hub_.pending_match_state, R"({"payload":null,"type":"match_state"})");
    EXPECT_EQ(state_hub_.last_roster_text, "[]");
    EXPECT_TRUE(state_hub_.idle);
    // Plays the part of the flush. With idle already set, another gameover or a state without a
    // map must neither send nor queue anything again.
    state_hub_.pending_match_state.reset();
    EXPECT_EQ(relay(gsi("gameover")), Lines{});
    EXPECT_EQ(relay(json{{"type", "gsi_state"}, {"payload", json::object()}}), Lines{});
    EXPECT_FALSE(state_hub_.pending_match_state);

    // A failed send is the session's end.
    EXPECT_EQ(relay(gsi("warmup")), Lines{});
    EXPECT_FALSE(relay_hub_broadcast(app_, gsi("gameover").dump(), state_hub_, [](std::string_view) { return false; }));
    // The momentum panel was counted once in this run.
    EXPECT_EQ(usage_events_settled(1), Lines{"hub_momentum_shown"});
}

TEST_F(HubMessagesTest, TheRefreshSendsWhatChangedAndTheSnapshotHoldsEverything) {
    Lines sent;
    auto record = [&](std::string_view t) {
        sent.emplace_back(t);
        return true;
    };
    // state_hub_ has no record of an earlier send, so even an empty roster counts as changed. The
    // second refresh compares with what the first one sent and stays silent, and the new tagline
    // then brings back the config alone.
    ASSERT_TRUE(refresh_hub_page(app_, state_hub_, record));
    ASSERT_EQ(sent.size(), 2u) << "the first refresh sends both, the snapshot notwithstanding";
    EXPECT_EQ(json::parse(sent[0])["type"], "config");
    EXPECT_EQ(json::parse(sent[0])["payload"], build_hub_page_config(app_, engine::engine_effective_config(app_)));
    EXPECT_EQ(sent[1], R"({"payload":[],"type":"roster"})");
    sent.clear();
    ASSERT_TRUE(refresh_hub_page(app_, state_hub_, record));
    EXPECT_EQ(sent, Lines{});
    hub_config([](config::StreamingConfig& c) { c.hub.tagline = "new words"; });
    ASSERT_TRUE(refresh_hub_page(app_, state_hub_, record));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json::parse(sent[0])["payload"]["tagline"], "new words");

    sent.clear();
    // The idle pair takes no state and so sends both messages unconditionally, even though the
    // empty roster went out before.
    ASSERT_TRUE(send_hub_idle_pair(record));
    EXPECT_EQ(sent, (Lines{R"({"payload":null,"type":"match_state"})", R"({"payload":[],"type":"roster"})"}));

    // The snapshot: no recap key before a recap is stored.
    json snapshot = json::parse(build_hub_snapshot(app_));
    EXPECT_EQ(snapshot["type"], "snapshot");
    Lines keys;
    // Json objects are iterated in sorted order, so the expected list is alphabetical. An added
    // snapshot key has to be put in its sorted place.
    for (const auto& [k, v] : snapshot["payload"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (Lines{"activity", "betting", "config", "leaderboard", "match", "roster"}));
    // Without a match the key is present and null, and betting has its two empty lists, so the
    // shape of the payload stays the same.
    EXPECT_TRUE(snapshot["payload"]["match"].is_null());
    EXPECT_EQ(snapshot["payload"]["betting"], json::parse(R"({"markets":[],"results":[]})"));
}

TEST_F(HubMessagesTest, StatisticsAndReactionEnergy) {
    // nullopt means that there is no reply to the hub. The statistics are both stored and emitted
    // as an event, and a message without a payload is not ignored but emits null.
    EXPECT_EQ(handle_hub_incoming(app_, R"({"type":"stats","payload":{"v":1}})"), std::nullopt);
    EXPECT_EQ(*state_->hub_stats.value, json::parse(R"({"v":1})"));
    EXPECT_EQ(payloads("streaming:hub_stats"), Lines{R"({"v":1})"});
    EXPECT_EQ(handle_hub_incoming(app_, R"({"type":"stats"})"), std::nullopt);
    EXPECT_EQ(payloads("streaming:hub_stats").back(), "null");

    // Two messages are sent to tell the paths apart: each one is emitted as an event and broadcast
    // to the overlay, while the usage event at the end is counted once.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(handle_hub_incoming(app_, R"({"type":"energy","payload":{"e":3}})"), std::nullopt);
    EXPECT_EQ(payloads("streaming:hub_energy"), (Lines{R"({"e":3})", R"({"e":3})"}));
    EXPECT_EQ(overlay(), (Lines{R"({"payload":{"e":3},"type":"hub_energy"})", R"({"payload":{"e":3},"type":"hub_energy"})"}));
    // With the flag off the message is dropped before the event, so the count stays at the two
    // from above.
    flags({{"hub_reactions", false}});
    EXPECT_EQ(handle_hub_incoming(app_, R"({"type":"energy","payload":{"e":4}})"), std::nullopt);
    EXPECT_EQ(payloads("streaming:hub_energy").size(), 2u) << "ignored with the flag off";
    EXPECT_EQ(usage_events_settled(1), Lines{"hub_reactions_seen"}) << "counted once a run";
}

TEST_F(HubMessagesTest, WalletRequestsAreAnsweredFromTheLedger) {
    seed_ledger();
    hub_config([](config::StreamingConfig& c) { c.tickets.currency_name = "pts"; });
    const auto reply = handle_hub_incoming(app_, R"({"type":"wallet_request","payload":{"viewer":"twitch:7","requestId":"r1"}})");
    ASSERT_TRUE(reply);
    json history = json::array();
    // The expected history is read from the table itself, so the times need not be worked out
    // here. A row is text with its columns joined by '|', such as "3|gift|" and the time.
    // Splitting at the first and the last '|' would keep a reason intact that contains one itself.
    for (const auto& row : rows("SELECT delta, reason, ts FROM ledger_entry ORDER BY id DESC")) {
        const auto a = row.find('|'), b = row.rfind('|');
        history.push_back({{"delta", std::stoll(row.substr(0, a))},
                           {"reason", row.substr(a + 1, b - a - 1)},
                           {"ts", std::stoll(row.substr(b + 1))}});
    }
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0]["reason"], "gift") << "newest first";
    // The balance is the sum of the seeded credits, 50 + 7 + 3. The request id and the viewer come
    // back unchanged, so that the reply can be matched to its request.
    EXPECT_EQ(json::parse(*reply), (json{{"type", "wallet_response"},
                                         {"payload",
                                          {{"balance", 60},
                                           {"currencyName", "pts"},
                                           {"history", history},
                                           {"requestId", "r1"},
                                           {"viewer", "twitch:7"}}}}));

    // Other viewer forms get nothing from the ledger; a numeric id is left out.
    for (std::string viewer : {"twitch:", ":7", "twitch7", "twitch:7:x"}) {
        const auto r = handle_hub_incoming(
            app_, json{{"type", "wallet_request"}, {"payload", {{"viewer", viewer}, {"requestId", 5}}}}.dump());
        ASSERT_TRUE(r) << viewer;
        EXPECT_EQ(json::parse(*r)["payload"],
                  (json{{"balance", 0}, {"currencyName", "pts"}, {"history", json::array()}, {"viewer", viewer}}))
            << viewer;
    }
    // Not answered.
    for (const char* text : {"not json", R"({"type":5,"payload":{"viewer":"twitch:7"}})",
                             R"({"type":"nope","payload":{"viewer":"twitch:7"}})", R"({"type":"wallet_request"})",
                             R"({"type":"wallet_request","payload":{"requestId":"r"}})",
                             R"({"type":"wallet_request","payload":{"viewer":7}})",
                             R"({"type":"wallet_request","type":"stats","payload":{"viewer":"twitch:7"}})"})
        EXPECT_EQ(handle_hub_incoming(app_, text), std::nullopt) << text;
}

TEST_F(HubMessagesTest, AViewerCommandReachesTheChatBot) {
    hub_config([](config::StreamingConfig& c) {
        c.automation_enabled = true;
        c.commands.enabled = true;
        config::ChatCommand cmd;
        cmd.id = cmd.name = "hello";
        cmd.response_template = "hi {user}";
        // Zero cooldowns keep the command from being held back, so the queue depends only on the
        // messages sent below.
        cmd.cooldown_seconds = cmd.user_cooldown_seconds = 0;
        c.commands.list = {cmd};
    });
    EXPECT_EQ(handle_hub_incoming(app_, R"({"type":"cmd","payload":{"viewer":"kick:3","command":"!hello"}})"),
              std::nullopt);
    // A command message without a command is ignored. As take_queued below expects exactly one
    // entry, an answer to kick:4 that is already queued would show up there.
    EXPECT_EQ(handle_hub_incoming(app_, R"({"type":"cmd","payload":{"viewer":"kick:4"}})"), std::nullopt);
    // The bot's answer arrives through the chat queue and not as the return value, so the test has
    // to wait for it. "kick:3" is split into the platform to answer on and the user id that fills
    // {user}.
    ASSERT_TRUE(eventually([&] { return !queued().empty(); }));
    EXPECT_EQ(take_queued(), Lines{R"(["hi 3","command","kick","streamer",0])"}) << "no display: the user id";
}

TEST_F(HubMessagesTest, TheRecapIsKeptBroadcastAndCounted) {
    // With the flag off the recap is not even stored, so a later snapshot cannot show it.
    flags({{"hub_recap", false}});
    publish_hub_recap(app_, json{{"m", 1}});
    EXPECT_TRUE(state_->hub_recap_payload.value->is_null());
    EXPECT_EQ(overlay(), Lines{});
    flags({{"hub_recap", true}});

    publish_hub_recap(app_, json{{"m", 2}});
    EXPECT_EQ(overlay(), Lines{R"({"payload":{"m":2},"type":"hub_recap"})"});
    // Feeds the overlay broadcast back through the relay, to check that the type publish_hub_recap
    // writes is the one the relay turns into "recap".
    EXPECT_EQ(relay_text(overlay().back()), Lines{R"({"payload":{"m":2},"type":"recap"})"});

    EXPECT_EQ(json::parse(build_hub_snapshot(app_))["payload"]["recap"], (json{{"m", 2}}));
    EXPECT_EQ(usage_events_settled(1), Lines{"hub_recap_posted"});

    // Without the overlay hub it is only kept, not counted, and still goes
    // into the next snapshot.
    platform::HeadlessShell shell;
    app::App bare{shell, *web::generate_context(), clock_};
    auto bare_state = engine::streaming_state_new(clock_);
    bare.states().put(bare_state);
    publish_hub_recap(bare, json{{"m", 3}});
    EXPECT_EQ(json::parse(build_hub_snapshot(bare))["payload"]["recap"], (json{{"m", 3}}));
    EXPECT_EQ(usage_events_settled(), Lines{"hub_recap_posted"});
    bare.shutdown();
}

}  // namespace
}  // namespace qivo::streaming::hub
