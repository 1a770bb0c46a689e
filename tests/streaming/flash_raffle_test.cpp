// Flash raffles on a real ledger in stats.db: the round's moments, the end
// of round that opens one, joining by keyword, the close and its draw, the
// new-match reset and the streamer's test raffle.
#include "streaming/bot/flash_raffles.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/service_requests.hpp"
#include "engage_fixture.hpp"
#include "streaming/betting/ledger_commands.hpp"
#include "support/loopback_server.hpp"

namespace qivo::streaming::engine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using config::PlatformId;
using config::TriggerEvent;
using Lines = std::vector<std::string>;

// The opening text for the ace card built below: the event in capitals, then its keyword, window
// and amount. Changing card() changes this text too.
const std::string kAceOpen = "\U0001F3B0 ACE RAFFLE! Type !ace in the next 60s to win 5 coins!";

// Tests edit config_ and then call install() to put it in force. The open raffle, the round's
// moments and the match counter are read through engage(), the chat lines through the outgoing
// queue and the payouts through the ledger.
class FlashRaffleTest : public EngageFixture {
protected:
    // The base settings let an end of round open a raffle: a single entrant is enough for a
    // winner, three raffles fit in a match, and only ace and mvp have cards. Each test then
    // changes just what it is about.
    FlashRaffleTest() {
        config_.commands.enabled = true;
        auto& flash = config_.tickets.flash_raffles;
        flash.enabled = true;
        flash.max_per_match = 3;
        flash.min_entrants = 1;
        flash.triggers = {card("ace", "ace"), card("mvp", "mvp")};
        install();
    }

    // The numbers here return in the expected texts: a 60 s window, 5 coins, and 300 s before the
    // same card may open again.
    static betting::FlashTrigger card(std::string event, std::string keyword) {
        betting::FlashTrigger t;
        t.event = std::move(event);
        t.enabled = true;
        t.keyword = std::move(keyword);
        t.window_secs = 60;
        t.amount = 5;
        t.cooldown_secs = 300;
        return t;
    }

    // Plays one round: the moments are recorded first, and the end of round then picks among them.
    // With an empty list only the end of round runs.
    void round(std::initializer_list<TriggerEvent> moments) {
        for (auto m : moments) bot::record_raffle_moment(app_, m);
        bot::run_round_raffle_moments(app_);
    }
    std::optional<std::string> open_trigger() {
        return engage([](auto& e) { return e.open_flash ? std::optional(e.open_flash->trigger) : std::nullopt; });
    }
    // Gives 0 when none is open, so close_now() then asks for the close of id 0.
    std::uint64_t open_id() {
        return engage([](auto& e) { return e.open_flash ? e.open_flash->id : 0; });
    }
    // Gives 0 both for no open raffle and for one without entrants; tests that must tell these
    // apart also look at open_trigger().
    std::size_t entrants() {
        return engage([](auto& e) { return e.open_flash ? e.open_flash->entrants.size() : 0; });
    }
    // The result says whether the chat message was taken as a raffle keyword, not whether the
    // viewer got in. A refused viewer still gives true, so tests check entrants() beside it.
    bool join(std::string name, std::string id, std::string user, PlatformId platform = PlatformId::Twitch,
              std::uint8_t permission = 0) {
        return bot::join_flash_raffle(app_, {std::move(id), std::move(user), "!" + name, platform, permission},
                                      config_, name);
    }
    // The overlay states sent since the last call.
    Lines flash_payloads() {
        // payloads() returns the whole history, so the part before seen_ is cut off. The min keeps
        // the start iterator inside the list should the history be shorter than seen_.
        Lines all = payloads(bot::kRaffleFlashEvent);
        Lines out(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
        seen_ = all.size();
        return out;
    }
    // How many overlay states earlier calls have already handed out. Calling flash_payloads()
    // without using its result therefore works as a drain.
    std::size_t seen_ = 0;
    // Runs the close the timer would run once the window passed.
    void close_now() { bot::close_flash_raffle(app_, open_id()); }
};

TEST_F(FlashRaffleTest, EveryGateOfTheEndOfRoundMustBeOn) {
    using Edit = void (*)(config::StreamingConfig&);
    // The unary plus turns each captureless lambda into a plain function pointer. Without it every
    // lambda has its own type and the braced list could not be deduced.
    for (Edit off : {+[](config::StreamingConfig& c) { c.automation_enabled = false; },
                     +[](config::StreamingConfig& c) { c.tickets.flash_raffles.enabled = false; },
                     +[](config::StreamingConfig& c) { c.tickets.enabled = false; },
                     +[](config::StreamingConfig& c) { c.effects.enabled = false; },
                     +[](config::StreamingConfig& c) { c.commands.enabled = false; },
                     +[](config::StreamingConfig& c) { c.outputs.twitch = c.outputs.kick = false; }}) {
        // A copy of the good settings is put back after each pass, so one switch alone is off at a
        // time and each is shown to be enough to stop the raffle.
        auto saved = config_;
        off(config_);
        install();
        round({TriggerEvent::ace});
        EXPECT_FALSE(open_trigger());
        // Dropping matters as much as not opening: moments left behind would open a raffle for an
        // old round once the switch is on again.
        EXPECT_TRUE(engage([](auto& e) { return e.round_moments.empty(); })) << "the moments are dropped";
        config_ = saved;
        install();
    }
    // Checked once after all six passes, since neither list is drained in between.
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(flash_payloads().empty());
}

TEST_F(FlashRaffleTest, TheHighestMomentOffCooldownOpensAndIsAnnouncedOnBothPlatforms) {
    // Only moment names are recorded, each once.
    round({TriggerEvent::mvp, TriggerEvent::death, TriggerEvent::ace, TriggerEvent::mvp});
    // The ace wins although mvp was recorded first, so the pick goes by the moment's rank and not
    // by its time.
    EXPECT_EQ(open_trigger(), "ace");
    // The clock starts at 1,700,000,000 s, so a 60 s window closes at 1,700,000,060,000 ms.
    EXPECT_EQ(flash_payloads(),
              Lines{R"({"trigger":"ace","keyword":"ace","closesAtMs":1700000060000,"entrants":0,"amount":5,"currency":"coins"})"});
    EXPECT_EQ(take_queued(), (Lines{json::array({kAceOpen, "flash_raffle", "twitch", "bot", 0}).dump(),
                                    json::array({kAceOpen, "flash_raffle", "kick", "bot", 0}).dump()}));
    EXPECT_EQ(engage([](auto& e) { return e.flash_raffles_this_match; }), 1u);

    // While one is open nothing else opens; its moments are gone.
    round({TriggerEvent::mvp});
    EXPECT_EQ(open_trigger(), "ace");
    close_now();

    // The ace card is cooling down: the mvp card opens instead.
    clock_.advance(100s);
    round({TriggerEvent::ace, TriggerEvent::mvp});
    // 100 s after the first opening the ace card has 200 s of its cooldown left, while the mvp
    // card has not been used.
    EXPECT_EQ(open_trigger(), "mvp");
    close_now();
    // Every matching card cooling down: nothing, and the moments are dropped.
    round({TriggerEvent::ace, TriggerEvent::mvp});
    // Ace is blocked until 300 s and the mvp card, opened at 100 s, until 400 s.
    EXPECT_FALSE(open_trigger());
    EXPECT_TRUE(engage([](auto& e) { return e.round_moments.empty(); }));
    // Past the ace cooldown (300 whole seconds) it opens again.
    clock_.advance(200s);
    round({TriggerEvent::ace});
    // Exactly 300 s after the ace opening, so the cooldown's last second counts as over. This is
    // the third opening.
    EXPECT_EQ(open_trigger(), "ace");
    close_now();

    // Three openings this match: no more until the next match, cooldowns kept.
    clock_.advance(1000s);
    round({TriggerEvent::ace});
    // At 1300 s both cooldowns are long past, which leaves the match limit of 3 as the reason for
    // the refusal.
    EXPECT_FALSE(open_trigger());
    bot::reset_engage_for_new_match(app_);
    EXPECT_EQ(engage([](auto& e) { return e.flash_raffles_this_match; }), 0u);
    round({TriggerEvent::ace});
    EXPECT_EQ(open_trigger(), "ace");
}

TEST_F(FlashRaffleTest, SmallSettingsCountAsTheirMinimum) {
    config_.tickets.flash_raffles.max_per_match = 0;  // counts as 1
    // Below the least window: 3 s is raised to 10 s, so the close is expected 10,000 ms after the
    // start.
    config_.tickets.flash_raffles.triggers[0].window_secs = 3;
    config_.tickets.flash_raffles.triggers[0].amount = 0;
    config_.tickets.flash_raffles.triggers[0].cooldown_secs = 0;
    install();
    round({TriggerEvent::ace});
    auto state = json::parse(flash_payloads().at(0));
    EXPECT_EQ(state["closesAtMs"], 1'700'000'010'000u) << "a window of at least 10 s";
    // An amount of 0 is raised to one coin.
    EXPECT_EQ(state["amount"], 1);
    close_now();
    round({TriggerEvent::ace});
    EXPECT_FALSE(open_trigger()) << "one raffle per match";
}

TEST_F(FlashRaffleTest, JoiningTakesTheKeywordEntersOnceAndRefreshesTheOverlayHalfASecondApart) {
    EXPECT_FALSE(join("ace", "1", "ann")) << "none open";
    round({TriggerEvent::ace});
    // Drains the opening state, so the checks below see only what joining sends.
    flash_payloads();
    EXPECT_FALSE(join("mvp", "1", "ann")) << "another word";

    clock_.advance(12500ms);
    EXPECT_TRUE(join("ace", "1", "ann"));
    // The close time sent is the present plus the whole seconds left. At 12.5 s there are 47.5 s
    // left, counted as 47, and 12,500 + 47,000 gives 59,500 ms after the start, half a second
    // before the real close.
    EXPECT_EQ(flash_payloads(),
              Lines{R"({"trigger":"ace","keyword":"ace","closesAtMs":1700000059500,"entrants":1,"amount":5,"currency":"coins"})"});
    clock_.advance(499ms);
    // Same id under another name: viewers are told apart by platform and id, so this adds no
    // entrant. The Kick viewer on the next line does.
    EXPECT_TRUE(join("ace", "1", "Ann again"));
    EXPECT_TRUE(join("ace", "7", "kay", PlatformId::Kick));
    EXPECT_TRUE(flash_payloads().empty()) << "within 500 ms of the last push";
    EXPECT_EQ(entrants(), 2u) << "a viewer counts once";
    // The burst's last count goes out once the next push is due, not only
    // at the close a minute later.
    clock_.advance(1ms);
    // The push comes from the runtime in the background, so the test waits for it. It looks at the
    // raw history here because flash_payloads() would move seen_ on every try.
    ASSERT_TRUE(eventually([&] { return payloads(bot::kRaffleFlashEvent).size() > seen_; }));
    // At 13.0 s exactly 47 s are left, so the close time is back at the full 60,000 ms.
    EXPECT_EQ(flash_payloads(),
              Lines{R"({"trigger":"ace","keyword":"ace","closesAtMs":1700000060000,"entrants":2,"amount":5,"currency":"coins"})"});

    // Consumed but not entered: banned, excluded by name in any case, the
    // broadcaster (raffles and pokes leave them out), a platform not ready.
    ASSERT_TRUE(betting::streaming_ledger_ban(app_, "twitch:3", true));
    EXPECT_TRUE(join("ace", "3", "bad"));
    EXPECT_TRUE(join("ace", "4", "STREAMELEMENTS"));
    config_.tickets.raffle.include_broadcaster = config_.tickets.poke.include_broadcaster = false;
    install();
    EXPECT_TRUE(join("ace", "100", "streamer", PlatformId::Twitch, 4));
    // No install() is needed for this one: join() hands config_ over directly.
    config_.outputs.kick = false;
    EXPECT_TRUE(join("ace", "8", "kim", PlatformId::Kick));
    EXPECT_EQ(entrants(), 2u);
    // Only the raffle's flag is turned on and the poke's stays off: one of the two is enough to
    // let the broadcaster in.
    config_.tickets.raffle.include_broadcaster = true;
    install();
    EXPECT_TRUE(join("ace", "100", "streamer", PlatformId::Twitch, 4));
    EXPECT_EQ(entrants(), 3u);

    // After the window, before the close ran: consumed, not entered.
    app_.runtime().shutdown();  // the timer never runs the close
    // 13 s have passed already, so this makes 61 s, one past the window.
    clock_.advance(48s);
    EXPECT_TRUE(join("ace", "9", "late"));
    // Still 3 rather than 0, which shows that the raffle object is there and that the late viewer
    // was turned away by the time alone.
    EXPECT_EQ(entrants(), 3u);
    EXPECT_EQ(call("streaming_flash_state"), "ok null") << "a passed window counts as closed";
}

TEST_F(FlashRaffleTest, TheCloseDrawsOnTheTimerPaysAndAnnouncesTheWinner) {
    testing::LoopbackHttpServer reports;
    auto service = tmp_ / "qivo-service.json";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the next line points the service link at it.
    std::ofstream(service) << json{{"apiBase", reports.url("")}, {"signingKey", std::string(128, 'a')}}.dump();
    app::service_link(app_).set_service_file(service);

    round({TriggerEvent::ace});
    EXPECT_EQ(call("streaming_flash_state"),
              R"(ok {"trigger":"ace","keyword":"ace","closesAtMs":1700000060000,"entrants":0,"amount":5,"currency":"coins"})");
    // The opening's chat lines and overlay state are removed, so the waits and at(0) below meet
    // only what the joins and the close produce.
    take_queued();
    flash_payloads();
    join("ace", "1", "ann");
    join("ace", "7", "bob", PlatformId::Kick);
    clock_.advance(60s);
    // 1,700,000,060,000,000,000 ns mod 2 is 0: the first entrant wins; both
    // chats, where the raffle was opened, are told.
    ASSERT_TRUE(eventually([&] { return queued().size() >= 2; }));
    // Both joins happen at the instant of the opening push, within its 500 ms, so no state with
    // one entrant goes out and the first new one already counts two.
    EXPECT_EQ(flash_payloads().at(0),
              R"({"trigger":"ace","keyword":"ace","closesAtMs":1700000060000,"entrants":2,"amount":5,"currency":"coins"})");
    // The winner's line carries the source "raffle", whereas the opening and no-winner lines carry
    // "flash_raffle".
    EXPECT_EQ(take_queued(),
              (Lines{json::array({"\U0001F389 @ann won 5 coins in the flash raffle (2 entered)!", "raffle", "twitch", "bot", 0})
                         .dump(),
                     json::array({"\U0001F389 @ann won 5 coins in the flash raffle (2 entered)!", "raffle", "kick", "bot", 0})
                         .dump()}));
    // Only the winner has a ledger row; its last part is the time of the payout in seconds, 60 s
    // after the start.
    EXPECT_EQ(balances(), Lines{"twitch:1|twitch|ann|5|1700000060"});
    EXPECT_EQ(bot::last_raffle(app_), (bot::RaffleWinner{"ann", 5, "coins", 1'700'000'060}));
    // The usage count arrives over HTTP some time after the draw and may share a body with other
    // counts, so each received body is searched until it turns up.
    ASSERT_TRUE(eventually([&] {
        for (const auto& r : reports.requests())
            if (r.body.find(R"({"name":"flash_raffle_run","count":1})") != std::string::npos) return true;
        return false;
    }));
}

TEST_F(FlashRaffleTest, TooFewEntrantsGetTheNoWinnerTextAndNoPayout) {
    // Two viewers join below, one short of this minimum.
    config_.tickets.flash_raffles.min_entrants = 3;
    config_.tickets.flash_raffles.no_winner_template = "No one joined the {trigger} raffle (!{keyword})";
    install();
    round({TriggerEvent::ace});
    take_queued();
    join("ace", "1", "ann");
    join("ace", "2", "bob");
    // Closes without moving the clock: a direct close does not wait for the window to pass.
    close_now();
    EXPECT_EQ(take_queued(), (Lines{json::array({"No one joined the ACE raffle (!ace)", "flash_raffle", "twitch", "bot", 0}).dump(),
                                    json::array({"No one joined the ACE raffle (!ace)", "flash_raffle", "kick", "bot", 0}).dump()}));
    EXPECT_TRUE(balances().empty());
    // A raffle without a winner leaves no last winner behind.
    EXPECT_FALSE(bot::last_raffle(app_));
}

TEST_F(FlashRaffleTest, ANewMatchClosesTheOpenRaffleAndItsOldTimerNeverClosesANewerOne) {
    // A short first window makes its timer fall due at 10 s, well inside the 60 s window of the
    // raffle opened after it.
    config_.tickets.flash_raffles.triggers[0].window_secs = 10;
    install();
    round({TriggerEvent::ace});
    join("ace", "1", "ann");
    const std::uint64_t first = open_id();
    bot::reset_engage_for_new_match(app_);
    EXPECT_FALSE(open_trigger()) << "closed and drawn at once";
    // The reset pays the one entrant out instead of discarding the raffle, at the start time since
    // the clock has not moved.
    EXPECT_EQ(balances(), Lines{"twitch:1|twitch|ann|5|" + T});
    EXPECT_TRUE(engage([](auto& e) { return e.flash_trigger_opened.contains("ace"); })) << "cooldowns are kept";

    // In the same instant a 60 s test raffle opens: a later id.
    config_.tickets.flash_raffles.triggers[0].window_secs = 60;
    install();
    // The ace card opened in this very instant and has a 300 s cooldown, yet the test raffle
    // opens: it does not wait for cooldowns.
    ASSERT_EQ(call("streaming_test_flash_raffle"), R"(ok ["twitch","kick"])") << "the chats told of its opening";
    // Ids must grow even when two raffles open at the same clock time, because the id is how a
    // close tells its own raffle from a later one.
    EXPECT_GT(open_id(), first);
    clock_.advance(10s);
    bot::close_flash_raffle(app_, first);  // what the first raffle's timer does
    EXPECT_EQ(open_trigger(), "ace");
    EXPECT_NE(call("streaming_flash_state"), "ok null");
}

// The refusals are met one after another, each cleared before the next call, and none of them may
// open a raffle.
TEST_F(FlashRaffleTest, TheTestRaffleChecksItsTextsAndIgnoresTheSwitches) {
    config_.commands.enabled = false;
    install();
    EXPECT_EQ(call("streaming_test_flash_raffle"),
              "Turn on \"Respond to commands\" first \u2014 flash-raffle entries arrive through the chat reader.");
    config_.commands.enabled = true;
    config_.outputs.twitch = config_.outputs.kick = false;
    install();
    EXPECT_EQ(call("streaming_test_flash_raffle", R"({"args":{"event":"ace"}})"),
              "Connect Twitch or Kick (and enable its chat output) to test flash raffles.");
    config_.outputs.kick = true;
    // The tickets, the flash raffles and the card itself are all off from here on, and the test
    // raffle must still open.
    config_.tickets.enabled = false;
    config_.tickets.flash_raffles.enabled = false;
    config_.tickets.flash_raffles.triggers[0].enabled = false;
    config_.tickets.flash_raffles.triggers.push_back(card("x", "xx"));
    install();
    // The arguments may come as an object or as an array by position, where the first element is
    // the event.
    EXPECT_EQ(call("streaming_test_flash_raffle", R"({"args":["quad_kill"]})"),
              "No flash trigger card for \"quad_kill\".");
    // A null event means no choice was made: the first card, ace, is taken. Only Kick is named
    // because the Twitch output is still off.
    EXPECT_EQ(call("streaming_test_flash_raffle", R"({"args":{"event":null}})"), R"(ok ["kick"])") << "a disabled card";
    EXPECT_EQ(open_trigger(), "ace");
    EXPECT_EQ(call("streaming_test_flash_raffle", R"({"args":["x"]})"),
              "A flash raffle window is already open \u2014 let it finish first.");
    close_now();
    take_queued();
    EXPECT_EQ(call("streaming_test_flash_raffle", R"({"args":["x"]})"), R"(ok ["kick"])");
    // "x" is not a known moment, so the heading reads FLASH in place of a moment's name, while the
    // keyword still comes from the card.
    EXPECT_EQ(take_queued(), Lines{json::array({"\U0001F3B0 FLASH RAFFLE! Type !xx in the next 60s to win 5 coins!",
                                                "flash_raffle", "kick", "bot", 0})
                                       .dump()});
    // The ace and the x raffle make two; the refused calls did not count.
    EXPECT_EQ(engage([](auto& e) { return e.flash_raffles_this_match; }), 2u) << "tests count toward the match";
}

}  // namespace
}  // namespace qivo::streaming::engine
