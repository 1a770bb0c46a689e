// The stream hub's view of one roster player.
#include "scout/hub_player_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace qivo::scout {
namespace {

TEST(HubPlayerView, BarePlayerHasEveryKeyInByteOrder) {
    RosterPlayer p;
    p.persona = "bob";
    // JSON has no NaN, so the view must show null for it.
    p.hours = std::numeric_limits<double>::quiet_NaN();
    p.game_bans = 2;
    const json view = hub_player_view(p);
    // Comparing the whole text pins the key names, their order and the values at once. Unset
    // figures appear as null instead of being left out, so a reader finds the same 29 keys for a
    // bare player.
    EXPECT_EQ(view.dump(),
              R"({"accountAgeYears":null,"accuracy":null,"avatar":null,"country":null,"economyBan":false,)"
              R"("faceit":null,"favWeapon":null,"friends":null,"gameBans":2,"gameDetailsPrivate":false,)"
              R"("hours":null,"hsPct":null,"isFriendly":false,"isSelf":false,"kd":null,"leetify":null,)"
              R"("matchesPlayed":null,"mvps":null,"name":"bob","profilePrivate":false,"rank":null,)"
              R"("side":null,"sideConfirmed":false,"smurf":false,"stackGroup":null,"steamLevel":null,)"
              R"("unranked":false,"vacBanned":false,"winRate":null})");
    EXPECT_EQ(view.size(), 29u);
}

TEST(HubPlayerView, CopiesFiguresAndTrimsNestedRecords) {
    RosterPlayer p;
    p.steam_id64 = "76561197960265729";
    p.persona = "amy";
    p.side = "CT";
    p.is_self = true;
    p.cs_rating = 18250;
    // Zero is a known figure and must stay 0, unlike an unset one, which becomes null.
    p.friends = 0;
    p.stack_group = 2;
    p.party_group = 3;
    p.account_age_years = 1.5;
    p.kd = std::numeric_limits<double>::infinity();
    p.leetify = LeetifyStats{};
    p.leetify->aim = 70.5;
    // The view empties this list but keeps its key; the record itself still holds all five
    // afterwards.
    p.leetify->recent_teammates = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}};
    p.leetify->competitive = {{"de_nuke", 12, 3}};
    p.faceit = FaceitStats{};
    // The nickname, country and segments are set here so that the exact text at the end proves
    // they are dropped from the nested record.
    p.faceit->nickname = "amy_fc";
    p.faceit->elo = 2100;
    p.faceit->kd = std::numeric_limits<double>::quiet_NaN();
    p.faceit->recent_results = {true, false, true};
    p.faceit->country = "de";
    p.faceit->segments = {{"de_nuke", 10, 50.0, 1.1, 80.0, 45.0}};

    const RosterPlayer before = p;
    const json view = hub_player_view(p);
    // Compared as text because the record holds a NaN, which is unequal to itself, so comparing
    // that field directly would fail even on an unchanged record.
    EXPECT_EQ(write_json_text(p), write_json_text(before)) << "the record is not changed";
    EXPECT_EQ(p.leetify->recent_teammates.size(), 5u);

    EXPECT_EQ(view["name"], "amy");
    EXPECT_EQ(view["side"], "CT");
    EXPECT_EQ(view["isSelf"], true);
    EXPECT_EQ(view["rank"], 18250);
    EXPECT_EQ(view["friends"], 0);
    EXPECT_EQ(view["stackGroup"], 2);
    EXPECT_EQ(view["accountAgeYears"], 1.5);
    EXPECT_TRUE(view["kd"].is_null());
    // These two are set on the player above, so their absence is a choice of the view and not a
    // missing value.
    EXPECT_FALSE(view.contains("steamId64"));
    EXPECT_FALSE(view.contains("partyGroup"));

    const json& leetify = view["leetify"];
    // Only a few figures are set, yet the full set of keys is there: unset ones are kept here too.
    EXPECT_EQ(leetify.size(), 37u);
    EXPECT_EQ(leetify["recentTeammates"], json::array());
    EXPECT_EQ(leetify["aim"], 70.5);
    EXPECT_EQ(leetify["competitive"].dump(), R"([{"mapName":"de_nuke","rank":12,"wins":3}])");

    EXPECT_EQ(view["faceit"].dump(),
              R"({"adr":null,"elo":2100,"hsPct":null,"kd":null,"matches":null,"recentResults":[true,false,true],)"
              R"("skillLevel":null,"winRate":null})");
}

}  // namespace
}  // namespace qivo::scout
