// The roster's player record and snapshots as they leave the program, and
// the small helpers every roster stage uses.
#include "scout/roster_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qivo::scout {
namespace {

TEST(RosterPlayerJson, EmptyPlayerWritesEveryKeyInOrder) {
    // A field added to or removed from the record changes this count, and the exact text below has
    // to change with it.
    EXPECT_EQ(record_size_v<RosterPlayer>, 44u);
    // Compared as one text, so the order of the keys counts as well as their values. Unset
    // optionals are written as null and not left out, and the three look-ups start as "asking".
    EXPECT_EQ(write_json_text(RosterPlayer{}),
              R"({"steamId64":"","accountId":0,"persona":"","secondsAgo":0,"isSelf":false,"fromParty":false,)"
              R"("avatar":null,"accountCreated":null,"profilePrivate":false,"gameDetailsPrivate":false,)"
              R"("country":null,"vacBanned":false,"gameBans":0,"daysSinceLastBan":null,"kd":null,"hours":null,)"
              R"("twoWeekHours":null,"winRate":null,"hsPct":null,"matchesPlayed":null,"enriched":false,)"
              R"("side":null,"isFriendly":false,"sideConfirmed":false,"smurf":false,"accountAgeYears":null,)"
              R"("csRating":null,"csUnranked":false,"economyBan":false,"steamLevel":null,"gameCount":null,)"
              R"("mvps":null,"accuracy":null,"favWeapon":null,"csFriendcode":"","leetify":null,"faceit":null,)"
              R"("friends":null,"seenBefore":0,"lastSeenWith":null,"lastWasEnemy":null,"stackGroup":null,)"
              R"("partyGroup":null,"lookups":{"steam":{"state":"asking","why":null,"error":null},)"
              R"("leetify":{"state":"asking","why":null,"error":null},)"
              R"("faceit":{"state":"asking","why":null,"error":null}}})");
}

TEST(RosterPlayerJson, FiguresZeroesAndNestedRecords) {
    RosterPlayer p;
    p.steam_id64 = "name:Bob \"the\" Builder";
    p.seconds_ago = -5;
    // JSON has no form for NaN or infinity, so both must become null; writing them as they are
    // would make the whole text unreadable to a parser.
    p.hours = std::numeric_limits<double>::quiet_NaN();
    p.kd = std::numeric_limits<double>::infinity();
    p.win_rate = 0.5;
    p.days_since_last_ban = 0;
    p.stack_group = 0;
    p.last_was_enemy = false;
    // Present but nearly empty: a nested record is written out with its own nulls, where an absent
    // one is a single null.
    p.faceit = FaceitStats{};
    p.faceit->nickname = "bob";
    const std::string text = write_json_text(p);
    EXPECT_NE(text.find(R"("steamId64":"name:Bob \"the\" Builder")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("secondsAgo":-5,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("kd":null,"hours":null,)"), std::string::npos) << "figures that are not finite are null";
    EXPECT_NE(text.find(R"("winRate":0.5,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("daysSinceLastBan":0,)"), std::string::npos) << "0 is a value, not null";
    EXPECT_NE(text.find(R"("stackGroup":0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("lastWasEnemy":false,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("faceit":{"nickname":"bob","elo":null,)"), std::string::npos) << text;
}

TEST(RosterSnapshotJson, BothFormsKeepTheirKeyOrder) {
    EXPECT_EQ(write_json_text(RosterSnapshot{{}, true, 1700000000, false}),
              R"({"players":[],"hasApiKey":true,"fetchedAt":1700000000,"confirmed":false})");
    // The live form has no fetchedAt; its other keys keep the same order.
    EXPECT_EQ(write_json_text(RosterLiveSnapshot{{}, false, true}),
              R"({"players":[],"hasApiKey":false,"confirmed":true})");
    RosterPlayer p;
    p.steam_id64 = "76561197960265729";
    const std::string one = write_json_text(RosterLiveSnapshot{{p}, false, false});
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning and leaves the rest of the player open.
    EXPECT_EQ(one.rfind(R"({"players":[{"steamId64":"76561197960265729","accountId":0,)", 0), 0u) << one;
}

TEST(AccountId, DerivedFromTheSteamIdText) {
    // The account is the id minus 76561197960265728, so 76561198000000000 gives 39734272. An id
    // below that base gives 0 and does not wrap around, and so does one too long for 64 bits. One
    // leading plus is accepted, unlike in is_new_steam_id; two, or a leading space, are not.
    struct Case {
        const char* id;
        std::uint32_t account;
    } cases[] = {
        {"76561197960265729", 1},
        {"+76561197960265729", 1},
        {"76561198000000000", 39734272},
        {"76561197960265728", 0},
        {"-1", 0},
        {"76561197960265727", 0},
        {"99999999999999999999", 0},
        {"name:Bob", 0},
        {"", 0},
        {"+", 0},
        {"++76561197960265729", 0},
        {" 76561197960265729", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(account_id_from_steam_id(c.id), c.account) << c.id;
}

TEST(OppositeSide, OnlyTheExactTexts) {
    EXPECT_EQ(opposite_side(std::string("T")), "CT");
    EXPECT_EQ(opposite_side(std::string("CT")), "T");
    // Case and spaces count: "ct" and "CT " are not sides, and an unknown side has no opposite.
    for (const char* other : {"ct", "t", "", "SPEC", "CT "}) EXPECT_EQ(opposite_side(std::string(other)), std::nullopt);
    EXPECT_EQ(opposite_side(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace qivo::scout
