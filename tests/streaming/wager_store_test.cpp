// The wager store on a real stats.db: placing and charging together,
// payouts by their rules and at most once, refunds, the start-up refund and
// transactions whose COMMIT fails (a deferred foreign key).
#include "streaming/betting/wager_store.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "betting_fixture.hpp"

namespace qivo::streaming::engine {
namespace {

using betting::PayoutKind;
using betting::Wager;
using betting::WagerMap;
using betting::WagerPlacement;

class WagerStore : public BettingFixture {
protected:
    // Makes every COMMIT after a change of bet_wager (`when`: UPDATE or
    // DELETE) fail: the trigger leaves a row whose deferred foreign key
    // dangles.
    void fail_commits_after(const std::string& when) {
        exec("CREATE TABLE fk_parent (id INTEGER PRIMARY KEY);"
             "CREATE TABLE fk_child (pid INTEGER REFERENCES fk_parent(id) DEFERRABLE INITIALLY DEFERRED);"
             "CREATE TRIGGER dangle AFTER " + when + " ON bet_wager BEGIN INSERT INTO fk_child VALUES (42); END;");
    }
    WagerPlacement place(const std::string& market, const std::string& platform, const std::string& id,
                         const std::string& option, std::uint32_t stake) {
        return betting::record_wager(app_, market, platform + ":" + id, platform, id, "N" + id, option, stake,
                                     "bet:" + option);
    }
    std::vector<std::string> wagers() {
        return rows("SELECT market_id, viewer_key, option, stake, settled FROM bet_wager ORDER BY market_id, viewer_key");
    }
    std::vector<std::string> reasons() { return rows("SELECT viewer_key, delta, reason FROM ledger_entry ORDER BY id"); }
};

WagerMap wager_map(std::initializer_list<std::tuple<std::string, std::string, std::uint32_t>> list) {
    WagerMap map;
    for (const auto& [key, option, stake] : list) {
        const auto colon = key.find(':');
        map[key] = Wager{key.substr(0, colon), key.substr(colon + 1), "N" + key, option, stake};
    }
    return map;
}

TEST_F(WagerStore, PayoutsByTheirRules) {
    struct Case {
        const char* what;
        PayoutKind kind;
        std::uint32_t multiplier;
        WagerMap wagers;
        std::map<std::string, std::int64_t, std::less<>> credited;
        std::string top;
    };
    const Case cases[] = {
        {"pari-mutuel: the remainder to the first of equal stakes by key",
         PayoutKind::parimutuel, 200,
         wager_map({{"twitch:2", "win", 10}, {"kick:7", "win", 10}, {"twitch:1", "win", 10}, {"twitch:9", "loss", 10}}),
         {{"kick:7", 14}, {"twitch:1", 13}, {"twitch:2", 13}}, "Nkick:7"},
        {"pari-mutuel: one winner takes the pool", PayoutKind::parimutuel, 200,
         wager_map({{"twitch:1", "win", 10}, {"twitch:2", "loss", 25}}), {{"twitch:1", 35}}, "Ntwitch:1"},
        {"fixed 1.50: rounded down", PayoutKind::fixed, 150,
         wager_map({{"twitch:1", "win", 15}, {"twitch:2", "win", 1}, {"twitch:3", "loss", 40}}),
         {{"twitch:1", 22}, {"twitch:2", 1}}, "Ntwitch:1"},
        {"fixed 1.10", PayoutKind::fixed, 110, wager_map({{"kick:5", "win", 5}}), {{"kick:5", 5}}, "Nkick:5"},
        {"nobody backed the winner", PayoutKind::parimutuel, 200, wager_map({{"twitch:1", "loss", 30}}), {}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string market = "m-" + std::to_string(++n);
        std::int64_t w = 0, l = 0;
        for (const auto& [key, wager] : c.wagers) (wager.option == "win" ? w : l) += wager.stake;
        auto before = journal().size();
        auto report = betting::pay_winning_wagers(app_, market, c.wagers, c.multiplier, "win", c.kind, w, l);
        EXPECT_EQ(report.credited, c.credited);
        std::int64_t sum = 0;
        for (const auto& [key, amount] : c.credited) sum += amount;
        EXPECT_EQ(report.paid, sum);
        EXPECT_EQ(report.winners, c.credited.size());
        EXPECT_EQ(report.top_name, c.top);
        EXPECT_EQ(journal().size(), before + c.credited.size());
        // The same payout again credits nothing and counts nothing.
        auto again = betting::pay_winning_wagers(app_, market, c.wagers, c.multiplier, "win", c.kind, w, l);
        EXPECT_EQ(again.winners, 0u);
        EXPECT_EQ(again.paid, 0);
        EXPECT_TRUE(again.credited.empty());
    }
    EXPECT_EQ(balance("kick", "7"), 14);
    auto js = journal();
    EXPECT_NE(js.front().find("bet-win|bet:" + betting::betting_run_id() + ":m-1:"), std::string::npos) << js.front();
}

TEST_F(WagerStore, PlacingChargesOnceAndOnlyWhatThereIs) {
    fund("twitch", "1", 100);
    EXPECT_EQ(place("rw-1-0", "twitch", "1", "win", 40), WagerPlacement::placed);
    // A second wager on the market, on either option: nothing charged.
    EXPECT_EQ(place("rw-1-0", "twitch", "1", "loss", 10), WagerPlacement::already_placed);
    EXPECT_EQ(place("rw-1-0", "twitch", "1", "win", 10), WagerPlacement::already_placed);
    EXPECT_EQ(balance("twitch", "1"), 60);
    // Above the balance: no row, no journal entry, but the viewer's row.
    EXPECT_EQ(place("rw-1-0", "kick", "8", "win", 1), WagerPlacement::not_placed);
    EXPECT_EQ(wagers(), (std::vector<std::string>{"rw-1-0|twitch:1|win|40|0"}));
    EXPECT_EQ(reasons(), (std::vector<std::string>{"twitch:1|100|seed", "twitch:1|-40|bet:win"}));
    EXPECT_EQ(rows("SELECT viewer_key, display, balance FROM ledger_balance WHERE platform = 'kick'"),
              (std::vector<std::string>{"kick:8|N8|0"}));
}

TEST_F(WagerStore, RefundsAndTheStartUpRefund) {
    fund("twitch", "1", 100);
    fund("kick", "2", 100);
    ASSERT_EQ(place("rw-1-0", "twitch", "1", "win", 10), WagerPlacement::placed);
    ASSERT_EQ(place("sv-1-0", "twitch", "1", "dead", 20), WagerPlacement::placed);
    ASSERT_EQ(place("m-1", "kick", "2", "win", 30), WagerPlacement::placed);
    ASSERT_EQ(place("m-1", "twitch", "1", "loss", 5), WagerPlacement::placed);
    betting::refund_wager(app_, "m-1", "twitch:1", "twitch", "1", 5);
    betting::refund_wager(app_, "m-1", "twitch:1", "twitch", "1", 5);  // its event id repeats: nothing
    EXPECT_EQ(balance("twitch", "1"), 70);
    // A row of a key without a colon, left by an older run.
    exec("INSERT INTO bet_wager VALUES ('rw-9-9', 'twitch', 'twitch', 'x', 'win', 7, 0, 0)");
    exec("INSERT INTO bet_wager VALUES ('rw-9-8', 'kick:2', 'kick', 'x', 'win', 9, 0, 1)");
    // Three open rows (and the key without colon) come back; settled ones do not.
    betting::refund_open_wagers(app_);
    EXPECT_TRUE(wagers().empty());
    EXPECT_EQ(balance("twitch", "1"), 100);
    EXPECT_EQ(balance("kick", "2"), 100);
    EXPECT_EQ(balance("twitch", ""), 7);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ledger_entry WHERE reason = 'bet-refund' AND event_id LIKE 'betrecover:%'"),
              (std::vector<std::string>{"4"}));
}

TEST_F(WagerStore, AFailedCommitChangesNothingAndIsRefundedAtTheNextStart) {
    fund("twitch", "1", 100);
    fund("twitch", "2", 100);
    ASSERT_EQ(place("rw-1-0", "twitch", "1", "win", 10), WagerPlacement::placed);
    ASSERT_EQ(place("rw-1-0", "twitch", "2", "loss", 10), WagerPlacement::placed);
    fail_commits_after("UPDATE");
    const auto wagers_before = wagers();
    const auto journal_before = journal();
    auto report = betting::pay_winning_wagers(app_, "rw-1-0", wager_map({{"twitch:1", "win", 10}, {"twitch:2", "loss", 10}}),
                                              200, "win", PayoutKind::parimutuel, 10, 10);
    EXPECT_EQ(report.winners, 0u);
    EXPECT_EQ(report.paid, 0);
    EXPECT_TRUE(report.credited.empty());
    EXPECT_EQ(wagers(), wagers_before);
    EXPECT_EQ(journal(), journal_before);
    {
        auto lock = db_->lock();
        EXPECT_TRUE(lock->in_autocommit()) << "the failed COMMIT was rolled back";
    }
    // A failing start-up refund leaves everything for the next start.
    exec("DROP TRIGGER dangle");
    exec("CREATE TRIGGER dangle_delete AFTER DELETE ON bet_wager BEGIN INSERT INTO fk_child VALUES (42); END;");
    betting::refund_open_wagers(app_);
    EXPECT_EQ(wagers(), wagers_before);
    EXPECT_EQ(balance("twitch", "1"), 90);
    exec("DROP TRIGGER dangle_delete");
    betting::refund_open_wagers(app_);
    EXPECT_TRUE(wagers().empty());
    EXPECT_EQ(balance("twitch", "1"), 100);
    EXPECT_EQ(balance("twitch", "2"), 100);
}

TEST(BettingRunId, HexNanosecondsOrSBefore1970) {
    using std::chrono::system_clock;
    EXPECT_EQ(betting::betting_run_id_at(system_clock::time_point{} - std::chrono::seconds(1)), "s");
    EXPECT_EQ(betting::betting_run_id_at(system_clock::time_point{}), "0");
    EXPECT_EQ(betting::betting_run_id_at(system_clock::time_point{std::chrono::seconds(1)}), "3b9aca00");
    EXPECT_EQ(betting::betting_run_id(), betting::betting_run_id());
}

}  // namespace
}  // namespace qivo::streaming::engine
