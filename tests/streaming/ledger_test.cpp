// The viewer ledger on a real stats.db: credits, spends, adjustments, their
// all-or-nothing writes, the look-ups, handle normalisation and the four
// front-end commands.
#include "streaming/betting/ledger.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ledger_fixture.hpp"
#include "streaming/betting/ledger_commands.hpp"
#include "streaming/commands/ledger_commands.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::engine {
namespace {

// A grant by handle, its outcome waited for (a Twitch look-up answers on
// the runtime), as JSON text.
std::string granted(app::App& app, const std::string& platform, const std::string& handle, std::int64_t amount) {
    // The promise is shared with the callback, so an answer that arrives after the wait has given
    // up still finds it alive. A promise on the stack would be gone by then.
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto text = outcome->get_future();
    commands::streaming_ledger_grant_by_handle(app, platform, handle, amount, [outcome](betting::ViewerResolution r) {
        outcome->set_value(write_json_text(r));
    });
    return text.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? text.get() : "no outcome";
}

using betting::LedgerEntry;
using Lines = std::vector<std::string>;
using config::PlatformId;

class LedgerTest : public LedgerFixture {};

TEST_F(LedgerTest, SchemaRunsTwiceWithoutChange) {
    // The pattern also catches the key indexes SQLite makes by itself, whose names contain the
    // table name and whose sql is NULL, shown here as "null".
    const std::string schema = "SELECT type, name, sql FROM sqlite_master WHERE name LIKE '%ledger%' ORDER BY name";
    const auto before = rows(schema);
    ASSERT_EQ(before.size(), 9u) << "four tables, two indexes and three key indexes";
    {
        // The fixture has already run the schema once, so this is the second run. The block gives
        // the lock back before rows() takes it again.
        auto lock = db_->lock();
        ASSERT_TRUE(betting::init_ledger_schema(*lock));
    }
    EXPECT_EQ(rows(schema), before);
}

TEST_F(LedgerTest, CreditsNeedAnAmountAndPayEachPlatformEventOnce) {
    // A refused amount must be turned down without recording the event id; otherwise a later
    // credit for the same event would count as already paid.
    for (std::int64_t amount : {0, -3})
        EXPECT_FALSE(betting::ledger_credit(app_, "twitch", "1", "Ann", amount, "twitch_sub", "e0")) << amount;
    EXPECT_EQ(balances(), Lines{});
    EXPECT_EQ(processed(), Lines{}) << "not even the event id";

    // The event check is per platform: the second Twitch e1 is refused and adds nothing, while the
    // Kick e1 pays its 7 although id and viewer number are the same.
    EXPECT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 5, "twitch_sub", "e1"));
    EXPECT_FALSE(betting::ledger_credit(app_, "twitch", "1", "Ann", 5, "twitch_sub", "e1"));
    EXPECT_TRUE(betting::ledger_credit(app_, "kick", "1", "Ann", 7, "kick_sub", "e1"));
    // An empty event id is no event id for the check, and is journalled as ''.
    EXPECT_TRUE(betting::ledger_credit(app_, "twitch", "1", "", 2, "refund", ""));
    EXPECT_TRUE(betting::ledger_credit(app_, "twitch", "1", "", 2, "refund", ""));
    EXPECT_TRUE(betting::ledger_credit(app_, "twitch", "1", "", 1, "refund", std::nullopt));
    EXPECT_EQ(balances(), (Lines{"kick:1|kick|Ann|7|" + T, "twitch:1|twitch|Ann|10|" + T}))
        << "an empty display keeps the stored one";
    // One line for each accepted credit, in the order of writing. An empty event id shows as
    // nothing between two bars, a missing one as null.
    EXPECT_EQ(journal(), (Lines{"twitch:1|twitch|5|twitch_sub|e1|" + T, "kick:1|kick|7|kick_sub|e1|" + T,
                                "twitch:1|twitch|2|refund||" + T, "twitch:1|twitch|2|refund||" + T,
                                "twitch:1|twitch|1|refund|null|" + T}));
    // Neither the empty nor the missing id leaves a row here. A stored empty id would turn down
    // the second refund.
    EXPECT_EQ(processed(), (Lines{"kick|e1|" + T, "twitch|e1|" + T}));
    // A new viewer credited without a display name gets an empty one.
    EXPECT_TRUE(betting::ledger_credit(app_, "kick", "2", "", 1, "kick_kicks", std::nullopt));
    EXPECT_EQ(balances()[1], "kick:2|kick||1|" + T);
}

// A credit whose journal entry cannot be written credits nothing and leaves
// its event id unpaid, so the event can be credited again later.
TEST_F(LedgerTest, ACreditIsAllOrNothing) {
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 5, "twitch_sub", "e1"));
    refuse_inserts("ledger_entry");
    // The trigger blocks only the journal. A write to the balance or to the processed ids would go
    // through, and the two checks below show that neither stayed.
    EXPECT_FALSE(betting::ledger_credit(app_, "twitch", "1", "Ann", 5, "twitch_sub", "e2"));
    EXPECT_EQ(processed(), Lines{"twitch|e1|" + T});
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 5);
    exec("DROP TRIGGER refuse_ledger_entry");
    EXPECT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 5, "twitch_sub", "e2"));
    EXPECT_EQ(betting::ledger_balance(app_, PlatformId::Twitch, "1"), 10);
    // Inside an outer transaction the savepoint undoes only the credit.
    refuse_inserts("ledger_entry");
    {
        auto lock = db_->lock();
        ASSERT_TRUE(lock->exec("BEGIN"));
        EXPECT_FALSE(betting::credit_viewer(*lock, "kick", "9", "Bo", 3, "kick_sub", "k1", 1));
        // Autocommit being off proves that the transaction opened by BEGIN is still running. A
        // full rollback in the credit would have ended it, and the COMMIT below would then fail
        // for lack of a transaction.
        EXPECT_FALSE(lock->in_autocommit());
        ASSERT_TRUE(lock->exec("COMMIT"));
    }
    EXPECT_EQ(processed().size(), 2u);
}

TEST_F(LedgerTest, SpendsTakeOnlyWhatTheBalanceHolds) {
    EXPECT_TRUE(betting::ledger_spend(app_, "twitch", "1", 0, "flash")) << "free";
    EXPECT_FALSE(betting::ledger_spend(app_, "twitch", "1", 1, "flash")) << "no row";
    EXPECT_EQ(balances(), Lines{});
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 50, "twitch_sub", std::nullopt));
    EXPECT_FALSE(betting::ledger_spend(app_, "twitch", "1", 51, "flash"));
    EXPECT_TRUE(betting::ledger_spend(app_, "twitch", "1", 0, "flash"));
    // The single entry is the credit of 50. The refused spend and the free one leave no trace in
    // the journal.
    EXPECT_EQ(journal().size(), 1u);
    clock_.advance(std::chrono::seconds{10});
    EXPECT_TRUE(betting::ledger_spend(app_, "twitch", "1", 50, "flash"));
    const std::string later = std::to_string(kNow + 10);
    EXPECT_EQ(balances(), Lines{"twitch:1|twitch|Ann|0|" + later});
    EXPECT_EQ(journal().back(), "twitch:1|twitch|-50|flash|null|" + later);
    // A charge whose journal entry fails is undone.
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 20, "refund", std::nullopt));
    refuse_inserts("ledger_entry");
    EXPECT_FALSE(betting::ledger_spend(app_, "twitch", "1", 5, "flash"));
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 20);
}

TEST_F(LedgerTest, AdjustmentsGrantsBansAndLookUps) {
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 5, "twitch_sub", std::nullopt));
    // 5 - 10 would be -5, so the balance stops at 0. The journal keeps the -10 that was asked for,
    // not the 5 that was really taken, so its deltas need not add up to the balance.
    EXPECT_EQ(betting::ledger_admin_adjust(app_, "twitch:1", -10), (betting::AdminChange{0, true}));
    EXPECT_EQ(journal().back(), "twitch:1|twitch|-10|admin|null|" + T);
    EXPECT_EQ(betting::ledger_admin_adjust(app_, "nocolon", 4), (betting::AdminChange{4, true}));
    EXPECT_EQ(balances()[0], "nocolon||nocolon|4|" + T) << "the key is the display, the platform empty";
    EXPECT_EQ(betting::ledger_grant(app_, "twitch", "77", "Zed", 12), (betting::AdminChange{12, true}));
    EXPECT_EQ(betting::ledger_grant(app_, "twitch", "77", "Zed", 3), (betting::AdminChange{15, true}));
    // A change that cannot be journalled lands nowhere and answers the
    // balance the ledger still holds.
    refuse_inserts("ledger_entry");
    EXPECT_EQ(betting::ledger_grant(app_, "twitch", "77", "Zed", 3), (betting::AdminChange{15, false}));
    exec("DROP TRIGGER refuse_ledger_entry");
    EXPECT_EQ(betting::ledger_viewer_identity(app_, "twitch:77"), (std::pair<std::string, std::string>{"twitch", "Zed"}));
    EXPECT_EQ(betting::ledger_viewer_identity(app_, "twitch:78"), std::nullopt);
    // The raffle registers the winner's name, then credits.
    EXPECT_TRUE(betting::ledger_credit_raffle(app_, PlatformId::Kick, "5", "Kay", 9));
    EXPECT_EQ(journal().back(), "kick:5|kick|9|raffle|null|" + T);
    // Two viewers get names that differ only in case, twitch:2 first and twitch:1 five seconds
    // later. Without the advance both rows would carry the same time, and it could not decide
    // between them.
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "2", "ANN", 1, "refund", std::nullopt));
    clock_.advance(std::chrono::seconds{5});
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "ann", 1, "refund", std::nullopt));
    EXPECT_EQ(betting::ledger_find_by_display(app_, "twitch", "ann"),
              (betting::ViewerMatch{"twitch:1", "ann"}))
        << "the one changed last";
    EXPECT_EQ(betting::ledger_find_by_display(app_, "kick", "ann"), std::nullopt);
    // Touching a known viewer replaces the name, keeps balance and time.
    betting::ledger_touch_viewer(app_, "kick", "5", "");
    // An empty name given here overwrites Kay, unlike in a credit, where it keeps the stored name.
    // The stored time stays as it was although the clock has moved on by five seconds.
    EXPECT_EQ(balances()[0], "kick:5|kick||9|" + T);
    EXPECT_FALSE(betting::ledger_is_banned(app_, "kick", "5"));
    exec("INSERT INTO ledger_ban (viewer_key, ts) VALUES ('kick:5', 1)");
    EXPECT_TRUE(betting::ledger_is_banned(app_, PlatformId::Kick, "5"));
    EXPECT_FALSE(betting::ledger_is_banned(app_, PlatformId::Twitch, "5"));
}

// The cases fix the order of the steps. Surrounding white space goes first, the em space U+2003
// included, then each leading @, then the name is lower-cased, and only the result is checked for
// its characters. The Kelvin sign passes for that reason: it is not ASCII as typed but is after
// lower-casing.
TEST(NormalizeHandle, KeepsOnlyShortAsciiNames) {
    // Parentheses are needed: with braces the string would be the two characters 30 and 'a'.
    // Thirty is the longest length accepted, and one more letter is refused.
    const std::string thirty(30, 'a');
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"  @@Ann_42 ", "ann_42"},
        {"@", std::nullopt},
        {"", std::nullopt},
        {"an-n", std::nullopt},
        {"\xC3\xA4nn", std::nullopt},  // "änn"
        {thirty + "a", std::nullopt},
        {thirty, thirty},
        {"\xE2\x84\xAA", "k"},  // the Kelvin sign lower-cases to "k"
        {"\xE2\x80\x83@Bo\xE2\x80\x83", "bo"},
        {"a b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(betting::normalize_handle(c.in), c.out) << c.in;
}

// Without stats.db every entry point and command gives its default value.
class NoLedgerTest : public EngineFixture {};

TEST_F(NoLedgerTest, EveryAnswerIsItsDefault) {
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 0);
    EXPECT_FALSE(betting::ledger_is_banned(app_, PlatformId::Kick, "1"));
    // A price of 0 is refused here, although with a database it is free: a spend needs the ledger
    // even when it takes nothing.
    EXPECT_FALSE(betting::ledger_spend(app_, "twitch", "1", 0, "x"));
    EXPECT_FALSE(betting::ledger_credit(app_, "twitch", "1", "", 5, "refund", std::nullopt));
    EXPECT_EQ(betting::ledger_admin_adjust(app_, "twitch:1", 5), (betting::AdminChange{0, false}));
    EXPECT_EQ(betting::ledger_grant(app_, "twitch", "1", "Ann", 5), (betting::AdminChange{0, false}));
    EXPECT_EQ(betting::ledger_history(app_, "twitch:1", 50), std::vector<LedgerEntry>{});
    EXPECT_EQ(betting::ledger_viewer_identity(app_, "twitch:1"), std::nullopt);
    EXPECT_EQ(betting::ledger_find_by_display(app_, "twitch", "ann"), std::nullopt);
    EXPECT_EQ(call("streaming_ledger_list"), "ok []");
    EXPECT_EQ(call("streaming_ledger_history", R"({"args":{"viewerKey":"twitch:1"}})"), "ok []");
    // The answer is 0, not the 5 that was asked for. With a database whose write fails, the same
    // command answers the requested value instead.
    EXPECT_EQ(call("streaming_ledger_set", R"({"args":{"viewerKey":"twitch:1","balance":5}})"), "ok 0");
    EXPECT_EQ(call("streaming_ledger_ban", R"({"args":{"viewerKey":"twitch:1","banned":true}})"), "ok null");
    EXPECT_EQ(call("streaming_ledger_adjust", R"({"args":{"viewerKey":"twitch:1","delta":5}})"), "ok 0");
}

// ------------------------------------------------------------- commands

class LedgerCommandsTest : public LedgerFixture {
protected:
    // Both helpers paste the key into the JSON text without escaping, so it must hold no quote or
    // backslash.
    std::string set(const std::string& key, std::int64_t balance) {
        return call("streaming_ledger_set",
                    R"({"args":{"viewerKey":")" + key + R"(","balance":)" + std::to_string(balance) + "}}");
    }
    std::string ban(const std::string& key, bool banned) {
        return call("streaming_ledger_ban",
                    R"({"args":{"viewerKey":")" + key + R"(","banned":)" + (banned ? "true" : "false") + "}}");
    }
};

TEST_F(LedgerCommandsTest, SetStoresTheValueAndJournalsTheDifference) {
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 40, "twitch_sub", std::nullopt));
    // A negative value is stored as 0, so the journalled difference is 0 - 40 = -40.
    EXPECT_EQ(set("twitch:1", -5), "ok 0");
    EXPECT_EQ(journal().back(), "twitch:1|twitch|-40|admin-set|null|" + T);
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 7, "refund", std::nullopt));
    EXPECT_EQ(set("twitch:1", 7), "ok 7");
    EXPECT_EQ(journal().back(), "twitch:1|twitch|0|admin-set|null|" + T) << "written also for no change";
    // Setting an unknown key creates the viewer. The platform is the part before the colon, and
    // the display is the whole key for want of a name.
    EXPECT_EQ(set("kick:new", 12), "ok 12");
    EXPECT_EQ(balances()[0], "kick:new|kick|kick:new|12|" + T);
    EXPECT_EQ(journal().back(), "kick:new|kick|12|admin-set|null|" + T);
    // A failing write changes nothing and still answers the value asked for.
    refuse_inserts("ledger_entry");
    EXPECT_EQ(set("twitch:1", 100), "ok 100");
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 7);
}

TEST_F(LedgerCommandsTest, BansKeepTheirFirstTimeAndNeedTheirValue) {
    EXPECT_EQ(ban("twitch:1", true), "ok null");
    clock_.advance(std::chrono::seconds{30});
    EXPECT_EQ(ban("twitch:1", true), "ok null");
    EXPECT_EQ(rows("SELECT viewer_key, ts FROM ledger_ban"), Lines{"twitch:1|" + T});
    EXPECT_EQ(ban("twitch:2", false), "ok null") << "lifting a ban that is not there";
    EXPECT_EQ(ban("twitch:1", false), "ok null");
    EXPECT_EQ(rows("SELECT viewer_key FROM ledger_ban"), Lines{});
    refuse_inserts("ledger_ban");
    EXPECT_EQ(ban("twitch:1", true), "ok null") << "a failing write is not reported";
    EXPECT_EQ(rows("SELECT viewer_key FROM ledger_ban"), Lines{});
    exec("DROP TRIGGER refuse_ledger_ban");
    // Without `banned` nothing runs: a banned viewer stays banned.
    ASSERT_EQ(ban("twitch:1", true), "ok null");
    // The missing value is an error; reading it as false would lift the ban.
    EXPECT_NE(call("streaming_ledger_ban", R"({"args":{"viewerKey":"twitch:1"}})"), "ok null");
    EXPECT_EQ(rows("SELECT viewer_key FROM ledger_ban"), Lines{"twitch:1"});
}

TEST_F(LedgerCommandsTest, ListAndHistory) {
    // Three viewers: two at one time (the larger balance first), one later.
    exec("INSERT INTO ledger_balance VALUES ('twitch:a','twitch','A',5,100),('kick:b','kick','B',9,100),"
         "('twitch:c','twitch','C',1,200)");
    // kick:b is listed with its flag set. twitch:nobody has a ban but no balance row, so it does
    // not appear: the list is built from balances.
    exec("INSERT INTO ledger_ban VALUES ('kick:b', 1), ('twitch:nobody', 1)");
    // Newest change first, then the larger balance: C at 200 comes before B and A at 100, and B
    // with 9 before A with 5.
    EXPECT_EQ(call("streaming_ledger_list"),
              R"(ok [{"viewerKey":"twitch:c","platform":"twitch","display":"C","balance":1,"banned":false,"updated":200},)"
              R"({"viewerKey":"kick:b","platform":"kick","display":"B","balance":9,"banned":true,"updated":100},)"
              R"({"viewerKey":"twitch:a","platform":"twitch","display":"A","balance":5,"banned":false,"updated":100}])");
    // A row whose columns do not read is skipped.
    exec("INSERT INTO ledger_balance VALUES ('twitch:d','twitch',X'00',1,50)");
    EXPECT_EQ(betting::streaming_ledger_list(app_).size(), 3u);
    exec("DELETE FROM ledger_balance WHERE viewer_key = 'twitch:d'");

    // The recursive query counts i from 1 to 2100 and adds a row for each, which makes 2103 with
    // the three above. That must stay above kLedgerListLimit for the check to show a cut; a larger
    // limit needs more rows.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
         "INSERT INTO ledger_balance SELECT 'kick:' || i, 'kick', 'v' || i, i, 10 FROM n");
    EXPECT_EQ(betting::streaming_ledger_list(app_).size(), betting::kLedgerListLimit);

    // Each credit has its own amount, so a delta names its position: 60 is the newest entry and 1
    // the oldest. The clock stands still meanwhile, so all sixty share one time and the time alone
    // cannot order them.
    for (int i = 1; i <= 60; ++i)
        ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "h", "H", i, "refund", std::nullopt));
    const auto history = betting::ledger_history(app_, "twitch:h", betting::kLedgerHistoryRows);
    ASSERT_EQ(history.size(), 50u);
    EXPECT_EQ(history.front(), (LedgerEntry{60, "refund", kNow}));
    // Fifty entries back from 60 end at 60 - 49 = 11; the ten oldest are left out.
    EXPECT_EQ(history.back().delta, 11);
    EXPECT_EQ(call("streaming_ledger_history", R"({"args":{"viewerKey":"twitch:none"}})"), "ok []");
    const std::string one = call("streaming_ledger_history", R"({"args":{"viewerKey":"twitch:h"}})");
    EXPECT_TRUE(one.starts_with(R"(ok [{"delta":60,"reason":"refund","ts":)" + T + "}")) << one;
}

// ------------------------------------------------- adjust and grant by handle

testing::Reply helix(int status, std::string body) {
    return testing::reply(status, std::move(body), {{"Content-Type", "application/json"}});
}

class LedgerGrantTest : public LedgerFixture {
protected:
    LedgerGrantTest() {
        StreamingStoreKey stored;
        stored.twitch_streamer = StoredTokens{"tok", "", 0, "caster", "1", {}, false, "streamer"};
        write(stored);
    }
    // delta is text so that the JSON can carry both ends of the 64-bit range. The lowest one has
    // no direct C++ literal, since 9223372036854775808 alone does not fit a signed 64-bit integer.
    std::string adjust(const std::string& key, const std::string& delta) {
        return call("streaming_ledger_adjust", R"({"args":{"viewerKey":")" + key + R"(","delta":)" + delta + "}}");
    }
    std::string grant(const std::string& platform, const std::string& handle, std::int64_t amount) {
        return granted(app_, platform, handle, amount);
    }
    testing::FakeTwitch twitch_;
};

TEST_F(LedgerGrantTest, TheLargestAdjustmentStaysAnInteger) {
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 5, "twitch_sub", std::nullopt));
    // 5 plus the largest 64-bit value overflows. SQLite turns an overflowing integer sum into a
    // REAL, which loses the low digits, so the sum must be capped at 9223372036854775807 and
    // typeof must still say integer.
    EXPECT_EQ(adjust("twitch:1", "9223372036854775807"), "ok 9223372036854775807");
    EXPECT_EQ(rows("SELECT balance, typeof(balance) FROM ledger_balance WHERE viewer_key = 'twitch:1'"),
              Lines{"9223372036854775807|integer"});
    EXPECT_EQ(journal().back(), "twitch:1|twitch|9223372036854775807|admin|null|" + T);
    // 9223372036854775807 - 9223372036854775808 is -1, which the lower bound lifts to 0.
    EXPECT_EQ(adjust("twitch:1", "-9223372036854775808"), "ok 0");
    EXPECT_EQ(rows("SELECT typeof(balance) FROM ledger_balance WHERE viewer_key = 'twitch:1'"), Lines{"integer"});
    // A failed journal entry takes the balance back with it; the answer is
    // the balance held, and nothing is announced.
    ASSERT_EQ(adjust("twitch:1", "4"), "ok 4");
    const auto notices = payloads("streaming:notify").size();
    refuse_inserts("ledger_entry");
    EXPECT_EQ(adjust("twitch:1", "3"), "ok 4");
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 4);
    EXPECT_EQ(payloads("streaming:notify").size(), notices);
}

// Credits stop at the largest balance instead of turning it into a REAL,
// and a REAL balance (what such a credit once stored) reads as the nearest
// integer wherever balances are read and changed.
TEST_F(LedgerGrantTest, CreditsStopAtTheLargestBalanceAndRealBalancesReadAsIntegers) {
    const std::string top = "9223372036854775807";
    // The start is 7 below the top, so a credit of 50 would pass it by 43.
    exec("INSERT INTO ledger_balance VALUES ('twitch:1','twitch','Ann',9223372036854775800,100)");
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "Ann", 50, "twitch_sub", "e1"));
    EXPECT_EQ(rows("SELECT balance, typeof(balance) FROM ledger_balance WHERE viewer_key = 'twitch:1'"),
              Lines{top + "|integer"});
    EXPECT_EQ(journal().back(), "twitch:1|twitch|50|twitch_sub|e1|" + T) << "the journal keeps the credit";
    // 7 off the top gives the starting number again to the last digit, which a balance kept as
    // REAL could not hold.
    EXPECT_EQ(adjust("twitch:1", "-7"), "ok 9223372036854775800");

    // A REAL that has no exact integer form stays REAL even in an integer column. The rows cover a
    // value above the range, a fraction and a value below the range.
    exec("INSERT INTO ledger_balance VALUES ('twitch:r','twitch','R',9.3e18,100),('kick:s','kick','S',12.6,100),"
         "('kick:n','kick','N',-9.3e18,100)");
    ASSERT_EQ(rows("SELECT typeof(balance) FROM ledger_balance WHERE viewer_key IN ('twitch:r','kick:s','kick:n')"),
              (Lines{"real", "real", "real"}));
    // Values outside the range go to its nearest end, and 12.6 is rounded to 13, not cut to 12.
    // Reading does not lift a negative balance to 0.
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "r"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(betting::ledger_balance(app_, "kick", "s"), 13);
    EXPECT_EQ(betting::ledger_balance(app_, "kick", "n"), std::numeric_limits<std::int64_t>::min());
    std::map<std::string, std::int64_t> listed;
    for (const auto& row : betting::streaming_ledger_list(app_)) listed[row.viewer_key] = row.balance;
    EXPECT_EQ(listed, (std::map<std::string, std::int64_t>{{"kick:n", std::numeric_limits<std::int64_t>::min()},
                                                           {"kick:s", 13},
                                                           {"twitch:1", 9223372036854775800},
                                                           {"twitch:r", std::numeric_limits<std::int64_t>::max()}}));
    // The change starts from the balance as read: 13 + 1 = 14. For kick:n the lowest integer plus
    // 1 is still negative and becomes 0.
    EXPECT_EQ(adjust("kick:s", "1"), "ok 14");
    EXPECT_EQ(adjust("kick:n", "1"), "ok 0");
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "r", "R", 5, "twitch_sub", "e2"));
    EXPECT_EQ(call("streaming_ledger_set", R"({"args":{"viewerKey":"twitch:r","balance":1}})"), "ok 1");
    // The credit of 5 left the balance at the top, so the difference is 1 - 9223372036854775807 =
    // -9223372036854775806, which still fits.
    EXPECT_EQ(journal().back(), "twitch:r|twitch|-9223372036854775806|admin-set|null|" + T);
    EXPECT_EQ(rows("SELECT typeof(balance) FROM ledger_balance WHERE viewer_key IN ('twitch:r','kick:s','kick:n')"),
              (Lines{"integer", "integer", "integer"}));
}

TEST_F(LedgerGrantTest, AnUnseenTwitchViewerIsFoundThroughTheLookUp) {
    struct Case {
        std::string name;
        testing::Reply reply;
        std::string answer;
    } cases[] = {
        {"no such user", helix(200, R"({"data":[]})"), R"({"status":"notFound"})"},
        {"look-up fails", helix(500, R"({"message":"boom"})"), R"({"status":"error"})"},
        {"found", helix(200, R"({"data":[{"id":"42","login":"x","display_name":""}]})"),
         R"({"status":"granted","viewerKey":"twitch:42","display":"x","platform":"twitch","balance":7,)"
         R"("resolvedBy":"twitchApi"})"},
    };
    for (const auto& c : cases) {
        // Each case sets its own reply for the look-up. The handle "@X" is sent as "x", and an
        // empty display_name falls back to the login.
        twitch_.on("GET", "/helix/users", c.reply);
        EXPECT_EQ(grant("twitch", "@X", 7), c.answer) << c.name;
    }
    EXPECT_EQ(twitch_.requests("GET", "/helix/users").back().query_value("login"), "x");
    EXPECT_EQ(balances(), Lines{"twitch:42|twitch|x|7|" + T});
    // Now the ledger knows the viewer: no further look-up.
    const auto asked = twitch_.requests("GET", "/helix/users").size();
    // The request names Kick, yet the viewer known from Twitch is the one paid. Of the 2000000
    // asked for 1000000 land, 7 + 1000000 = 1000007, so one grant is capped at a million.
    EXPECT_EQ(grant("Kick", "x", 2000000), R"({"status":"granted","viewerKey":"twitch:42","display":"x",)"
                                             R"("platform":"twitch","balance":1000007,"resolvedBy":"existing"})");
    EXPECT_EQ(twitch_.requests("GET", "/helix/users").size(), asked);
}

// Without stats.db the adjustment answers 0, and a viewer the look-up found
// is granted at 0 without a notice of points that never landed.
class NoLedgerGrantTest : public EngineFixture {
protected:
    testing::FakeTwitch twitch_;
};

TEST_F(NoLedgerGrantTest, AdjustAnswersZeroAndAGrantIsGrantedAtZero) {
    EXPECT_EQ(call("streaming_ledger_adjust", R"({"args":{"viewerKey":"twitch:1","delta":5}})"), "ok 0");
    StreamingStoreKey stored;
    stored.twitch_streamer = StoredTokens{"tok", "", 0, "caster", "1", {}, false, "streamer"};
    write(stored);
    twitch_.on("GET", "/helix/users", helix(200, R"({"data":[{"id":"42","login":"x"}]})"));
    EXPECT_EQ(granted(app_, "twitch", "x", 5),
              R"({"status":"granted","viewerKey":"twitch:42","display":"x","platform":"twitch","balance":0,)"
              R"("resolvedBy":"twitchApi"})");
    EXPECT_TRUE(payloads("streaming:notify").empty());
}

TEST(LedgerRecords, AResolutionWritesOnlyTheKeysItHas) {
    // Only the status is filled in; the unset keys are missing from the text instead of appearing
    // as null or empty.
    betting::ViewerResolution invalid;
    invalid.status = "invalid";
    EXPECT_EQ(write_json_text(invalid), R"({"status":"invalid"})");
    EXPECT_EQ(write_json_text(betting::ViewerResolution{"granted", "twitch:1", "Ann", "twitch", 5, "existing"}),
              R"({"status":"granted","viewerKey":"twitch:1","display":"Ann","platform":"twitch","balance":5,)"
              R"("resolvedBy":"existing"})");
}

}  // namespace
}  // namespace qivo::streaming::engine
