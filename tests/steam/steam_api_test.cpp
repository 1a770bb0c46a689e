// The Steam Web API look-ups against a local server that answers as Steam
// does: request paths and query values, the reading rules of each answer,
// batching, and every failure giving an empty result.
#include "steam/steam_api.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/json_reply.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::steam {
namespace {

using qivo::testing::LoopbackHttpServer;
using qivo::testing::Reply;
using qivo::testing::reply;
using qivo::testing::SeenRequest;

// Comparing the whole list checks names, values and order, and also catches an extra parameter.
std::vector<std::pair<std::string, std::string>> query_of(const SeenRequest& r) { return r.query(); }

using qivo::testing::json_reply;

// Each test talks to its own loopback server. SetUp points the look-ups at it, the test fills
// routes, and the requests the server has seen are read back afterwards.
class SteamApi : public ::testing::Test {
protected:
    // Answers per request path; a path without an answer gets 404.
    std::map<std::string, std::function<Reply(const SeenRequest&)>> routes;
    // The handler reads routes on each request, so a test can change an answer between calls.
    // routes is declared above the server because members are destroyed in reverse order: the
    // server must go first, while the map it reads still exists.
    LoopbackHttpServer server{[this](const SeenRequest& r) -> Reply {
        auto it = routes.find(r.path());
        if (it == routes.end()) return reply(404, "not found");
        return it->second(r);
    }};

    void SetUp() override { set_steam_api_base(server.url("/")); }
    // The base address is set by a free function and not held by the fixture, so without this
    // reset later tests would keep aiming at a server that is gone.
    void TearDown() override { set_steam_api_base(std::string(kSteamApiDefaultBase)); }

    void answer(std::string path, nlohmann::json body) {
        // Replaces an earlier answer for the same path. The body is moved into the handler, which
        // can then send it any number of times, whatever the query.
        routes[std::move(path)] = [body = std::move(body)](const SeenRequest&) { return json_reply(body); };
    }
};

TEST_F(SteamApi, BansReadEachFieldByItsRule) {
    answer("/ISteamUser/GetPlayerBans/v1/", {{"players", nlohmann::json::array({
        {{"SteamId", "1"}, {"VACBanned", false}, {"NumberOfGameBans", 0}, {"EconomyBan", "NONE"}, {"DaysSinceLastBan", 40}},
        {{"SteamId", "2"}, {"VACBanned", true}, {"NumberOfGameBans", 2}, {"EconomyBan", "probation"}, {"DaysSinceLastBan", 3}},
        {{"SteamId", "3"}, {"VACBanned", "yes"}, {"NumberOfGameBans", -1}, {"DaysSinceLastBan", 7}},
        {{"SteamId", "4"}, {"VACBanned", false}, {"NumberOfGameBans", 1}, {"EconomyBan", 5}, {"DaysSinceLastBan", 9.5}},
        {{"SteamId", 5}, {"VACBanned", true}},
        {{"SteamId", "2"}, {"VACBanned", true}, {"NumberOfGameBans", 4}, {"EconomyBan", "none"}, {"DaysSinceLastBan", 1}},
        "not an object",
    })}});
    auto bans = fetch_player_bans("KEY", "1,2,3,4");
    // Seven elements give four entries: the numeric SteamId 5 and the bare string are skipped, and
    // the two elements for "2" share one entry.
    ASSERT_EQ(bans.size(), 4u) << "an element without a text SteamId is skipped";
    // "NONE" in capitals still means no economy ban, so the value is matched without regard to
    // case.
    EXPECT_EQ(bans["1"], (PlayerBans{false, 0, false, std::nullopt})) << "no ban: the day count stays absent";
    // The replacement is whole, not a merge: the first element's "probation" is gone, and the day
    // count is 1, not 3.
    EXPECT_EQ(bans["2"], (PlayerBans{true, 4, false, 1})) << "a later element for the same id replaces the earlier";
    // "yes" is not a boolean and reads as false, and -1 game bans reads as 0. That leaves no ban,
    // so the 7 days are dropped as for "1".
    EXPECT_EQ(bans["3"], (PlayerBans{false, 0, false, std::nullopt}));
    EXPECT_EQ(bans["4"], (PlayerBans{false, 1, false, std::nullopt})) << "a fractional day count is absent";

    answer("/ISteamUser/GetPlayerBans/v1/",
           {{"players", {{{"SteamId", "9"}, {"VACBanned", true}, {"EconomyBan", "probation"}, {"DaysSinceLastBan", 3}}}}});
    // A missing NumberOfGameBans reads as 0, and "probation" counts as an economy ban.
    EXPECT_EQ(fetch_player_bans("KEY", "9")["9"], (PlayerBans{true, 0, true, 3}));

    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(query_of(seen[0]), (std::vector<std::pair<std::string, std::string>>{{"key", "KEY"}, {"steamids", "1,2,3,4"}}));
}

TEST_F(SteamApi, SummariesReadVisibilityOnlyFromTheInteger3) {
    answer("/ISteamUser/GetPlayerSummaries/v2/", {{"response", {{"players", nlohmann::json::array({
        {{"steamid", "1"}, {"communityvisibilitystate", 3}, {"personaname", "ana"}, {"avatarfull", "a.png"},
         {"loccountrycode", "SE"}, {"timecreated", 1300000000}},
        {{"steamid", "2"}, {"communityvisibilitystate", 1}},
        {{"steamid", "3"}, {"communityvisibilitystate", 3.0}, {"personaname", 7}},
        {{"steamid", "4"}, {"communityvisibilitystate", "3"}, {"timecreated", 18446744073709551615ull}},
        {{"steamid", "5"}},
        {{"personaname", "no id"}},
    })}}}});
    auto s = fetch_player_summaries_chunk("KEY", "1,2,3,4,5");
    // Six elements, five entries: the one without a steamid has nothing to be stored under.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s["1"], (PlayerSummary{1300000000, "ana", "a.png", "SE", false}));
    // State 1, the float 3.0, the text "3" and a missing state all count as private. The persona 7
    // is not text, so it stays absent too, and 18446744073709551615 is 2^64 - 1, above the signed
    // 64-bit maximum of 2^63 - 1.
    for (const char* id : {"2", "3", "4", "5"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(s[id].profile_private);
        EXPECT_EQ(s[id].persona, std::nullopt);
        EXPECT_EQ(s[id].account_created, std::nullopt) << "an integer beyond the signed range is absent";
    }
}

TEST_F(SteamApi, SummariesGoInChunksOfAHundredAndNeedAKey) {
    // Builds the answer from the ids in the request, so the result shows which ids were really
    // asked for.
    routes["/ISteamUser/GetPlayerSummaries/v2/"] = [](const SeenRequest& r) {
        auto players = nlohmann::json::array();
        std::string ids = r.query_value("steamids").value_or("");
        for (std::size_t start = 0; start < ids.size();) {
            auto comma = ids.find(',', start);
            std::string id = ids.substr(start, comma - start);
            players.push_back({{"steamid", id}, {"personaname", "p" + id}});
            // The last id has no comma after it. Without this break, npos + 1 would wrap to 0 and
            // the loop would start again from the first id, without end.
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (ids.starts_with("200")) return reply(500, "boom");  // the second chunk fails
        return json_reply({{"response", {{"players", players}}}});
    };
    std::vector<std::string> ids;
    // 250 ids, 100 to 349, which split into 100-199, 200-299 and 300-349. Only the middle list
    // starts with "200".
    for (int i = 100; i < 350; ++i) ids.push_back(std::to_string(i));

    EXPECT_TRUE(fetch_player_summaries("", ids).empty());
    EXPECT_TRUE(fetch_player_summaries("KEY", {}).empty());
    EXPECT_TRUE(server.requests().empty()) << "no key or no ids: no request";

    auto briefs = fetch_player_summaries("KEY", ids);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& r : seen) {
        std::string list = r.query_value("steamids").value_or("");
        // The ids are joined by commas, so a list holds one more id than it has commas.
        sizes.push_back(static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(briefs.size(), 150u) << "the failed chunk adds nothing, the others still count";
    EXPECT_EQ(briefs["100"].persona, "p100");
    // The last id of the third chunk: the look-up carries on after the second one fails.
    EXPECT_EQ(briefs["349"].persona, "p349");
    // count() is used because operator[] would add the missing id to the map.
    EXPECT_EQ(briefs.count("250"), 0u);
}

TEST_F(SteamApi, FriendListCountsEveryElementAndSetsOnlyTextIds) {
    answer("/ISteamUser/GetFriendList/v1/",
           {{"friendslist", {{"friends", {{{"steamid", "1"}}, {{"steamid", "2"}}, {{"relationship", "friend"}}}}}}});
    EXPECT_EQ(fetch_friend_list("", "7"), std::nullopt);
    EXPECT_TRUE(server.requests().empty()) << "no key: no request";

    auto list = fetch_friend_list("KEY", "7");
    ASSERT_TRUE(list);
    // The third friend has no steamid: it counts towards the total of 3 but is not in the set of
    // 2.
    EXPECT_EQ(list->count, 3u);
    EXPECT_EQ(*list->steam_ids, (std::unordered_set<std::string>{"1", "2"}));
    EXPECT_EQ(query_of(server.requests().at(0)),
              (std::vector<std::pair<std::string, std::string>>{
                  {"key", "KEY"}, {"steamid", "7"}, {"relationship", "friend"}}));

    answer("/ISteamUser/GetFriendList/v1/", {{"friendslist", {{"friends", "none"}}}});
    // A friends value that is not an array makes the whole result absent, rather than a list with
    // count 0.
    EXPECT_EQ(fetch_friend_list("KEY", "7"), std::nullopt);
}

TEST_F(SteamApi, UserStatsLevelAndOwnedGames) {
    answer("/ISteamUserStats/GetUserStatsForGame/v2/",
           {{"playerstats", {{"stats", {{{"name", "total_kills"}, {"value", 10}},
                                         {{"name", "total_kills"}, {"value", 12}},
                                         {{"name", "total_deaths"}, {"value", 1.5}},
                                         {{"value", 3}}}}}}});
    // One entry is left of four: the later total_kills replaces 10 with 12, the fractional 1.5 is
    // dropped, and so is the value without a name.
    EXPECT_EQ(fetch_user_stats("KEY", "7"), (UserStats{{"total_kills", 12}}));
    answer("/ISteamUserStats/GetUserStatsForGame/v2/", {{"playerstats", {{"stats", nlohmann::json::array()}}}});
    EXPECT_EQ(fetch_user_stats("KEY", "7"), std::nullopt) << "an empty list is absent, not an empty map";

    answer("/IPlayerService/GetSteamLevel/v1/", {{"response", {{"player_level", 42}}}});
    EXPECT_EQ(fetch_steam_level("KEY", "7"), 42);

    answer("/IPlayerService/GetOwnedGames/v1/",
           {{"response", {{"game_count", 3},
                          {"games", {{{"appid", "730"}, {"playtime_forever", 1}},
                                     {{"appid", 730}, {"playtime_forever", 500}, {"playtime_2weeks", 20}},
                                     {{"appid", 730}, {"playtime_forever", 900}}}}}}});
    // The text appid "730" does not match; the first entry with the integer 730 gives 500 and 20.
    // The later 900 is ignored, so here the first duplicate wins, unlike in the stats list above.
    EXPECT_EQ(fetch_owned_games("KEY", "7"), (OwnedGames{3, 500, 20}));

    const auto seen = server.requests();
    EXPECT_EQ(query_of(seen.at(0)), (std::vector<std::pair<std::string, std::string>>{
                                         {"appid", "730"}, {"key", "KEY"}, {"steamid", "7"}}));
    // The owned-games call is the last request made in this test, so back() is its query.
    EXPECT_EQ(query_of(seen.back()), (std::vector<std::pair<std::string, std::string>>{
                                          {"key", "KEY"}, {"steamid", "7"}, {"include_played_free_games", "1"}}));
}

TEST_F(SteamApi, EveryFailureGivesAnEmptyResult) {
    // JSON allows trailing spaces, so the padded body below is still valid and only its size can
    // make it fail.
    const std::string big(kSteamApiMaxBody + 1, ' ');
    const std::vector<std::pair<std::string, Reply>> failures = {
        {"404", reply(404, R"({"players":[{"SteamId":"1"}]})")},
        {"not JSON", reply(200, "<html>")},
        {"over the cap", reply(200, R"({"players":[{"SteamId":"1"}]})" + big)},
    };
    // Inside the loop, reply is the prepared answer and hides the helper function of that name;
    // after the loop the name means the helper again.
    for (const auto& [name, reply] : failures) {
        SCOPED_TRACE(name);
        for (const char* path : {"/ISteamUser/GetPlayerBans/v1/", "/IPlayerService/GetSteamLevel/v1/",
                                 "/IPlayerService/GetOwnedGames/v1/", "/ISteamUser/GetFriendList/v1/"})
            routes[path] = [reply](const SeenRequest&) { return reply; };
        EXPECT_TRUE(fetch_player_bans("KEY", "1").empty());
        EXPECT_EQ(fetch_steam_level("KEY", "1"), std::nullopt);
        // This call has no absent state: a failure gives a default OwnedGames, where the level and
        // friend calls give nullopt.
        EXPECT_EQ(fetch_owned_games("KEY", "1"), OwnedGames{});
        EXPECT_EQ(fetch_friend_list("KEY", "1"), std::nullopt);
    }
    // Just under the cap still reads.
    routes["/IPlayerService/GetSteamLevel/v1/"] = [](const SeenRequest&) {
        std::string body = R"({"response":{"player_level":5}})";
        // Pads the body to exactly kSteamApiMaxBody bytes, so a body as long as the limit is still
        // accepted.
        body.resize(kSteamApiMaxBody, ' ');
        return reply(200, body);
    };
    EXPECT_EQ(fetch_steam_level("KEY", "1"), 5);
}

TEST_F(SteamApi, KeyAndIdsTravelAsSingleEncodedValues) {
    answer("/ISteamUser/GetPlayerBans/v1/", {{"players", nlohmann::json::array()}});
    (void)fetch_player_bans("k&x=1", "1,2");
    (void)fetch_player_bans("", "1");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u) << "the bans call sends an empty key as it is";
    // Sent unencoded, "k&x=1" would arrive as two parameters, key=k and x=1. The comma in the id
    // list must not split it either.
    EXPECT_EQ(query_of(seen[0]), (std::vector<std::pair<std::string, std::string>>{{"key", "k&x=1"}, {"steamids", "1,2"}}));
    // An empty string here means the parameter was sent without a value; a missing one would not
    // compare equal. The summaries and friend-list calls differ, as they make no request without a
    // key.
    EXPECT_EQ(seen[1].query_value("key"), "");
}

TEST(StoredSteamApiKey, ComesFromTheSettingsAndIsEmptyWithout) {
    qivo::testing::TempDir tmp;
    // Has to be set before the shell and the app are built, so that they look for user data below
    // the temp folder and not in the real one.
    qivo::testing::ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
    qivo::testing::write_file(tmp.path() / "app.qivo" / "qivo.json", R"({"steam":{"apiKey":" KEY1 "}})");
    platform::HeadlessShell shell("app.qivo");
    ManualClock clock;
    app::App app(shell, web::AppContext{}, clock);
    // The stored value has a space on each side, which is trimmed on reading.
    EXPECT_EQ(stored_steam_api_key(app), "KEY1");

    // No settings file was written for this second id, so the key comes back as an empty string.
    platform::HeadlessShell other("app.qivo.none");
    app::App bare(other, web::AppContext{}, clock);
    EXPECT_EQ(stored_steam_api_key(bare), "");
}

}  // namespace
}  // namespace qivo::steam
