// The streamer's betting commands through the dispatcher: the manual
// market's life (start, timed and hand lock, resolve, cancel), the cancel
// by id, the snapshot and every refusal text.
#include "streaming/betting/manual_markets.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "app/dispatcher.hpp"
#include "betting_fixture.hpp"
#include "streaming/betting/round_markets.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming::engine {
namespace {

using Lines = std::vector<std::string>;

// The same refusal covers an open market and a locked one still waiting for its result.
const std::string kRunning = "A manual bet is already running \u2014 resolve or cancel it first";

// Both helpers return the command's reply as text: "ok " and a JSON value on success, otherwise
// the bare refusal.
class ManualMarkets : public BettingFixture {
protected:
    // The id is pasted into the JSON as it is, so pass only ids that need no escaping.
    std::string start(const std::string& id = "vs") { return call("streaming_bet_manual_start", R"({"args":{"id":")" + id + R"("}})"); }
    std::string resolve(const std::string& option) {
        return call("streaming_bet_manual_resolve", nlohmann::json{{"args", {{"option", option}}}}.dump());
    }
};

TEST_F(ManualMarkets, StartRunsOneAtATimeWithItsMessage) {
    // An empty question and a window of 0 reach the fallbacks: the label becomes "Manual bet" and
    // the market gets no lock time.
    config_.betting.manual.push_back(manual("blank", "", "Yes", "No", 0));
    install();
    EXPECT_EQ(call("streaming_bet_manual_lock"), "No manual bet is running");
    EXPECT_EQ(resolve("1"), "No manual bet is running");
    EXPECT_EQ(call("streaming_bet_manual_cancel"), "No manual bet is running");
    EXPECT_EQ(start("gone"), "That manual bet no longer exists");
    // A missing field is refused while the arguments are read, with a different text from an id
    // that matches no configured bet.
    EXPECT_EQ(call("streaming_bet_manual_start", R"({"args":{}})"),
              "invalid args `args` for command `streaming_bet_manual_start`: missing field `id`");

    EXPECT_EQ(start("blank"), "ok null");
    EXPECT_EQ(lines(), (Lines{"twitch: manual Manual bet: Yes or No (pts)", "kick: manual Manual bet: Yes or No (pts)"}));
    auto m = market("man-1");
    EXPECT_EQ(m["label"], "Manual bet");
    EXPECT_EQ(m["kind"], "manual");
    EXPECT_FALSE(m.contains("lockAt"));
    EXPECT_EQ(m["options"][0]["key"], "1");
    EXPECT_EQ(m["options"][1]["label"], "No");
    EXPECT_EQ(start(), kRunning);
    ASSERT_EQ(call("streaming_bet_manual_lock"), "ok null");
    EXPECT_EQ(start(), kRunning);  // locked and waiting for its result
    // Off wins over the running market.
    config_.tickets.enabled = false;
    // Edits to the config take effect through install(), so each change of the switch needs its
    // own call.
    install();
    EXPECT_EQ(start(), "Turn betting (and the wallet) on first");
    config_.tickets.enabled = true;
    install();

    ASSERT_EQ(resolve("a"), "ok null");
    EXPECT_EQ(start(), "ok null");
    // The refused starts in between used up no number, so the second market is man-2.
    EXPECT_EQ(market_ids(), (Lines{"man-2"}));
}

TEST_F(ManualMarkets, ResolveByOptionWords) {
    fund("twitch", "1", 100);
    fund("twitch", "2", 100);
    // Digits and letters both name an option, in either case and with spaces around them: " 2 "
    // and "B" both settle on key "2".
    const std::pair<std::string, std::string> cases[] = {{" 2 ", "2"}, {"b", "2"}, {"B", "2"}, {"A", "1"}, {"1", "1"}};
    for (const auto& [word, key] : cases) {
        // Every pass must settle its market, or the next start would be refused. A viewer loses at
        // most 10 per pass, so 100 lasts for all five.
        ASSERT_EQ(start(), "ok null");
        tw("1", "!bet 1 10");
        tw("2", "!bet 2 10");
        // A refused word leaves the market open, so the valid word after it can still settle it.
        // "12" shows that the whole word must match, not just its first character.
        for (const char* bad : {"12", "c", "", "  "}) EXPECT_EQ(resolve(bad), "Pick option 1 or 2") << bad;
        EXPECT_EQ(resolve(word), "ok null") << word;  // open, not locked: settled at once
        EXPECT_EQ(snapshot()["results"].back()["winnerKey"], key) << word;
    }
    EXPECT_TRUE(market_ids().empty());
}

TEST_F(ManualMarkets, LockAndCancelByHandOrById) {
    fund("twitch", "1", 100);
    ASSERT_EQ(start(), "ok null");
    tw("1", "!bet 1 10");
    auto before = snapshots();
    EXPECT_EQ(call("streaming_bet_manual_lock"), "ok null");
    EXPECT_EQ(call("streaming_bet_manual_lock"), "ok null");
    // The second lock also answers ok but changes nothing, so only one snapshot goes out for the
    // two calls.
    EXPECT_EQ(snapshots(), before + 1);
    EXPECT_EQ(market("man-1")["phase"], "locked");
    EXPECT_EQ(call("streaming_bet_manual_cancel"), "ok null");
    // The stake of 10 comes back on cancel: 100 - 10 + 10.
    EXPECT_EQ(balance("twitch", "1"), 100);
    EXPECT_EQ(call("streaming_bet_cancel_market", R"({"args":{"id":"man-1"}})"), "That bet already closed");

    // Round and match markets open from the game here, so the cancel by id is also tried on a
    // market that is not manual.
    betting::open_round_markets(app_, 0, true);
    tw("1", "!bet win 10");
    EXPECT_EQ(call("streaming_bet_cancel_market", R"({"args":{"id":"rw-1-0"}})"), "ok null");
    EXPECT_EQ(balance("twitch", "1"), 100);
    // Only the named market goes; the match and survive markets opened with it stay.
    EXPECT_EQ(market_ids(), (Lines{"m-1", "sv-1-0"}));
    // A cancelled market is still recorded, as the newest result.
    EXPECT_EQ(snapshot()["results"].back()["id"], "rw-1-0");

    const auto state = call("streaming_bet_state");
    ASSERT_TRUE(state.starts_with("ok "));
    // The reply after the three characters of "ok " must equal the snapshot.
    EXPECT_EQ(nlohmann::ordered_json::parse(state.substr(3)), snapshot());
}

TEST_F(ManualMarkets, TheWindowLocksTheMarketOnTheAppsClock) {
    config_.betting.manual = {manual("vs", "Who wins?", "Vitality", "Spirit", 120)};
    install();
    ASSERT_EQ(start(), "ok null");
    EXPECT_EQ(market("man-1")["lockAt"], kNow + 120);
    // One second short of the 120 second window the market must still take bets.
    clock_.advance(std::chrono::seconds(119));
    EXPECT_EQ(market("man-1")["phase"], "open");
    clock_.advance(std::chrono::seconds(1));
    // The lock comes from a timer that may run a moment after the clock moves, so the phase is
    // polled rather than read once.
    EXPECT_TRUE(eventually([&] { return market("man-1")["phase"] == "locked"; }));

    // Cancelled before its window ends: the timer finds nothing to lock,
    // and never touches the next market.
    ASSERT_EQ(call("streaming_bet_manual_cancel"), "ok null");
    ASSERT_EQ(start(), "ok null");
    ASSERT_EQ(call("streaming_bet_manual_cancel"), "ok null");
    // With a window of 0 the third market has no timer of its own, so a lock on it could only come
    // from the one left by man-2.
    config_.betting.manual = {manual("vs", "Who wins?", "Vitality", "Spirit", 0)};
    install();
    ASSERT_EQ(start(), "ok null");
    const auto before = snapshots();
    // Timers fire in deadline order: once this one ran, the old one has.
    std::atomic<bool> later{false};
    // One second past the old deadline of 120, which puts this timer behind the old one in firing
    // order.
    app_.runtime().after(std::chrono::seconds(121), [&] { later = true; });
    clock_.advance(std::chrono::seconds(121));
    EXPECT_TRUE(eventually([&] { return later.load(); }));
    EXPECT_EQ(market("man-3")["phase"], "open");
    // An unchanged count shows that the old timer sent no snapshot either.
    EXPECT_EQ(snapshots(), before);
}

TEST(ManualMarketsWithoutState, EveryCommandAnswersNotReady) {
    // The shell and the clock are declared before the app, so they are destroyed after it.
    platform::HeadlessShell shell;
    ManualClock clock;
    app::App app(shell, *web::generate_context(), clock);
    auto d = std::make_shared<app::Dispatcher>(app);
    // The commands are bound but no betting state is set up, which is the condition under test.
    program::bind_all_commands(*d);
    app::install_dispatcher(app, d);
    const std::pair<const char*, const char*> cases[] = {
        {"streaming_bet_state", "{}"},
        {"streaming_bet_manual_start", R"({"args":{"id":"vs"}})"},
        {"streaming_bet_manual_lock", "{}"},
        {"streaming_bet_manual_resolve", R"({"args":{"option":"1"}})"},
        {"streaming_bet_manual_cancel", "{}"},
        {"streaming_bet_cancel_market", R"({"args":{"id":"m-1"}})"},
    };
    // The arguments are well formed, so the refusal comes from the missing state and not from
    // reading them.
    for (const auto& [name, args] : cases) EXPECT_EQ(shell.invoke(name, args).text(), "Betting isn't ready") << name;
    app.shutdown();
}

}  // namespace
}  // namespace qivo::streaming::engine
