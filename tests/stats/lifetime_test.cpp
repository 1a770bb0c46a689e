// Steam's lifetime figures through the command, against a local server that
// answers as the Steam Web API does: the request, the record built from the
// stats, the playtime and its fallback, and every failure text.
#include "stats/lifetime.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.hpp"
#include "support/json_reply.hpp"
#include "support/loopback_server.hpp"

namespace qivo::stats {
namespace {

using nlohmann::json;
using qivo::testing::json_reply;
using qivo::testing::LoopbackHttpServer;
using qivo::testing::Reply;
using qivo::testing::reply;
using qivo::testing::SeenRequest;

// Seventeen digits, the shape the command accepts. The refused IDs in EachFailureHasItsText differ
// from it by one character: one digit short, one digit too many, or a letter at the end.
constexpr const char* kLifetimeId = "76561198000000001";
// Serves both as a route key and as the expected request path, so it must match to the last slash.
// A request to another path finds no route and gets the fixture's 404.
constexpr const char* kStatsPath = "/ISteamUserStats/GetUserStatsForGame/v2/";
constexpr const char* kGamesPath = "/IPlayerService/GetOwnedGames/v1/";

// The braces rely on a rule of nlohmann::json: a list whose items are all pairs starting with a
// string becomes an object. `stats` goes in unchanged, so a test can pass an empty array as well
// as a filled one.
json stats_body(const json& stats) { return {{"playerstats", {{"steamID", kLifetimeId}, {"gameName", "ValveTestApp260"}, {"stats", stats}}}}; }

// The value is a json rather than an integer so that a test can also send a fraction, such as the
// 1.5 kills of the M4.
json stat(const std::string& name, json value) { return {{"name", name}, {"value", std::move(value)}}; }

// App 440 comes first as a decoy: taking the first game instead of looking for 730 would give 9999
// / 60 = 166.65 hours. `minutes` is a json so that a test can send a playtime that is not an
// integer.
json owned_games(json minutes) {
    return {{"response",
             {{"game_count", 2},
              {"games", json::array({{{"appid", 440}, {"playtime_forever", 9999}},
                                     {{"appid", 730}, {"playtime_forever", std::move(minutes)}}})}}}};
}

// Each test fills `routes`, runs the command through the shell and then reads the answer or the
// server's request log. Member order matters: `server` is declared after `routes` and so is
// destroyed before the map its handler reads.
class Lifetime : public ::testing::Test {
protected:
    std::map<std::string, std::function<Reply(const SeenRequest&)>> routes;
    // The handler looks the path up on each request, so a route set after the server has started
    // still takes effect, and a loop can change the answer between calls.
    LoopbackHttpServer server{[this](const SeenRequest& r) -> Reply {
        auto it = routes.find(r.path());
        if (it == routes.end()) return reply(404, "not found");
        return it->second(r);
    }};
    qivo::testing::DispatchFixture f;

    // The base address has to point at the local server before the first call, or the command
    // would send its requests elsewhere.
    void SetUp() override {
        steam::set_steam_api_base(server.url("/"));
        f.install();
    }
    // The base and the timeout are set through free functions and outlive the fixture. Without
    // this reset, the unreachable address and the 300 ms limit of the last test would carry over
    // into whatever runs next in the same process.
    void TearDown() override {
        steam::set_steam_api_base(std::string(steam::kSteamApiDefaultBase));
        set_lifetime_stats_timeout(kLifetimeStatsTimeout);
    }

    // Replaces any earlier answer for the path. The lambda owns the reply and returns a copy, so
    // the same answer can be served to any number of requests.
    void answer(const std::string& path, Reply r) {
        routes[path] = [r = std::move(r)](const SeenRequest&) { return r; };
    }
    // Building the arguments with json and dump() escapes them, so a tab in the ID or an unusual
    // key reaches the command as written instead of breaking the JSON.
    platform::CommandAnswer call(const std::string& key, const std::string& id) {
        return f.shell.invoke("steam_get_lifetime", json{{"apiKey", key}, {"steamid", id}}.dump());
    }
};

// Kills over deaths is 1000 / 400 = 2.5, and headshots are 450 / 1000 = 45%. Accuracy sums the
// weapons that have kills: (450 + 900) / (600 + 3000) = 37.5%. Counting the 50 Glock shots would
// give about 37.0, and total_shots_fired is not used while weapons supply shots.
TEST_F(Lifetime, BuildsTheRecordFromStatsAndPlaytime) {
    answer(kStatsPath,
           json_reply(stats_body(json::array({
               stat("total_kills", 10), stat("total_deaths", 400), stat("total_kills", 1000),  // the later counts
               stat("total_kills_headshot", 450), stat("total_matches_won", 30), stat("total_matches_played", 60),
               stat("total_rounds_played", 1500), stat("total_mvps", 77), stat("total_time_played", 999'999),
               stat("total_kills_awp", 300), stat("total_shots_awp", 600), stat("total_hits_awp", 450),
               stat("total_kills_ak47", 300), stat("total_shots_ak47", 3000), stat("total_hits_ak47", 900),
               stat("total_kills_m4a1", 1.5),  // fractional: skipped, so the M4 has no kills
               stat("total_kills_knife", 12),  // no shots: accuracy null
               stat("total_kills_glock", 0), stat("total_shots_glock", 50),
               {{"name", "total_kills_deagle"}}, {{"value", 4}}, stat("total_shots_fired", 1),
               stat("total_wins_map_de_dust2", 20), stat("total_wins_map_de_nuke", 35),
               stat("total_wins_map_cs_office", 0), stat("total_wins_map_", 2)}))));
    // 90 minutes make the expected 1.5 hours. The 999'999 seconds in total_time_played would make
    // about 277.8, so the result shows that the owned-games playtime comes first.
    answer(kGamesPath, json_reply(owned_games(90)));

    auto a = call("a&b=c", "  " + std::string(kLifetimeId) + "\t");
    ASSERT_TRUE(a.ok) << a.json;
    // Comparing the whole text also fixes the order of the fields and forms such as 45.0. Weapons
    // and maps run from most to least; the AK-47 precedes the AWP at 300 kills each although the
    // AWP came first in the stats. A map with no wins is left out, while one with an empty name
    // stays.
    EXPECT_EQ(a.json,
              R"({"kills":1000,"deaths":400,"kd":2.5,"headshotPct":45.0,"accuracy":37.5,"matchesWon":30,)"
              R"("matchesPlayed":60,"winRate":50.0,"roundsPlayed":1500,"mvps":77,"hours":1.5,"weapons":[)"
              R"({"key":"ak47","label":"AK-47","class":"rifle","kills":300,"shots":3000,"hits":900,"accuracy":30.0},)"
              R"({"key":"awp","label":"AWP","class":"sniper","kills":300,"shots":600,"hits":450,"accuracy":75.0},)"
              R"({"key":"knife","label":"Knife","class":"knife","kills":12,"shots":0,"hits":0,"accuracy":null}],)"
              R"("maps":[{"map":"de_nuke","wins":35},{"map":"de_dust2","wins":20},{"map":"","wins":2}]})");

    const auto seen = server.requests();
    // An ASSERT, because the checks below index both entries and would read past the end if a
    // request were missing.
    ASSERT_EQ(seen.size(), 2u) << "the statistics, then the playtime";
    using Query = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(seen[0].path(), kStatsPath);
    EXPECT_EQ(seen[0].query(), (Query{{"appid", "730"}, {"key", "a&b=c"}, {"steamid", kLifetimeId}}))
        << "the key arrives whole, as one value, and the SteamID64 trimmed";
    EXPECT_EQ(seen[1].path(), kGamesPath);
    EXPECT_EQ(seen[1].query(), (Query{{"key", "a&b=c"}, {"steamid", kLifetimeId}, {"include_played_free_games", "1"}}));
}

// A ratio without a divisor is null, except kills per death, which falls back to the kills: 42
// kills and no deaths give 42.0. In each case the playtime request yields nothing usable, so the
// hours come from total_time_played, in seconds.
TEST_F(Lifetime, FiguresWithoutDivisorsAndTheHoursFallback) {
    struct Case {
        const char* what;
        json stats;
        Reply games;
        const char* expected;
    };
    // With no weapon shots, the overall counters supply accuracy: 50 / 200 = 25%. Headshots are
    // null with no kills but 0.0 with 42 kills and no headshots. The fractional playtime of 12.5
    // minutes would give about 0.21 hours; the expected 0.01 is 36 / 3600, so it was set aside
    // rather than rounded.
    const Case cases[] = {
        {"zero deaths, kills and matches; shots only overall; owned games unreachable",
         json::array({stat("total_kills", 0), stat("total_shots_fired", 200), stat("total_shots_hit", 50),
                      stat("total_time_played", 7200)}),
         reply(500, "{}"),
         R"({"kills":0,"deaths":0,"kd":0.0,"headshotPct":null,"accuracy":25.0,"matchesWon":0,"matchesPlayed":0,)"
         R"("winRate":null,"roundsPlayed":0,"mvps":0,"hours":2.0,"weapons":[],"maps":[]})"},
        {"kills with no deaths; no shots at all; app 730 not among the games",
         json::array({stat("total_kills", 42), stat("total_kills_taser", 3), stat("total_time_played", 5400)}),
         json_reply({{"response", {{"games", json::array({{{"appid", 440}, {"playtime_forever", 60}}})}}}}),
         R"({"kills":42,"deaths":0,"kd":42.0,"headshotPct":0.0,"accuracy":null,"matchesWon":0,"matchesPlayed":0,)"
         R"("winRate":null,"roundsPlayed":0,"mvps":0,"hours":1.5,"weapons":[{"key":"taser","label":"Zeus x27",)"
         R"("class":"taser","kills":3,"shots":0,"hits":0,"accuracy":null}],"maps":[]})"},
        {"a playtime that is not an integer",
         json::array({stat("total_deaths", 3), stat("total_time_played", 36)}),
         json_reply(owned_games(12.5)),
         R"({"kills":0,"deaths":3,"kd":0.0,"headshotPct":null,"accuracy":null,"matchesWon":0,"matchesPlayed":0,)"
         R"("winRate":null,"roundsPlayed":0,"mvps":0,"hours":0.01,"weapons":[],"maps":[]})"},
        {"an owned-games body that is not JSON",
         json::array({stat("total_time_played", 3600)}),
         reply(200, "<html>"),
         R"({"kills":0,"deaths":0,"kd":0.0,"headshotPct":null,"accuracy":null,"matchesWon":0,"matchesPlayed":0,)"
         R"("winRate":null,"roundsPlayed":0,"mvps":0,"hours":1.0,"weapons":[],"maps":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(kStatsPath, json_reply(stats_body(c.stats)));
        answer(kGamesPath, c.games);
        auto a = call("KEY", kLifetimeId);
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, c.expected);
    }
}

// The first five rows fail on the input itself, the others on what the statistics request returns.
// No route is set for the owned games, since a failure has to end the command before that request.
TEST_F(Lifetime, EachFailureHasItsText) {
    struct Case {
        const char* key;
        const char* id;
        Reply stats;
        const char* expected;  // the text, or its start when it ends in "…"
    };
    // U+3000 is a wide space outside ASCII, so the blank check has to cover Unicode spaces too.
    // The last three rows separate a missing list, an object where the list should be, and a list
    // that is present but empty, which has its own text.
    const Case cases[] = {
        {"   ", kLifetimeId, json_reply({}), "Enter your Steam Web API key and SteamID64."},
        {"KEY", " \u3000 ", json_reply({}), "Enter your Steam Web API key and SteamID64."},
        {"KEY", "7656119800000000", json_reply({}), "That doesn't look like a SteamID64 (a 17-digit number)."},
        {"KEY", "765611980000000012", json_reply({}), "That doesn't look like a SteamID64 (a 17-digit number)."},
        {"KEY", "7656119800000000x", json_reply({}), "That doesn't look like a SteamID64 (a 17-digit number)."},
        {"KEY", kLifetimeId, reply(403, "Forbidden"),
         "Steam returned 403 — check your API key, or set your profile + game details to Public."},
        {"KEY", kLifetimeId, reply(500, "{}"), "Steam returned no data — your profile or game details are likely private."},
        {"KEY", kLifetimeId, reply(404, "missing"), "Steam API error (HTTP 404)."},
        {"KEY", kLifetimeId, reply(200, "<html>"), "Bad response from Steam: …"},
        {"KEY", kLifetimeId, json_reply({{"playerstats", {{"steamID", kLifetimeId}}}}),
         "No CS2 stats found — is the profile public and has the account played CS2?"},
        {"KEY", kLifetimeId, json_reply({{"playerstats", {{"stats", {{"total_kills", 1}}}}}}),
         "No CS2 stats found — is the profile public and has the account played CS2?"},
        {"KEY", kLifetimeId, json_reply(stats_body(json::array())),
         "Steam returned an empty stat set — profile or game details may be private."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        answer(kStatsPath, c.stats);
        auto a = call(c.key, c.id);
        ASSERT_FALSE(a.ok) << a.json;
        std::string expected = c.expected;
        if (expected.ends_with("…")) {
            // The ellipsis takes three bytes in UTF-8, so its size is measured rather than assumed
            // to be one character.
            expected.resize(expected.size() - std::string_view("…").size());
            EXPECT_TRUE(a.text().starts_with(expected)) << a.text();
            EXPECT_GT(a.text().size(), expected.size()) << "the parser's own text follows";
        } else {
            EXPECT_EQ(a.text(), expected);
        }
    }
    // The request log covers the whole loop, so one pass at the end checks every row.
    for (const auto& r : server.requests()) EXPECT_NE(r.path(), kGamesPath) << "no playtime request after a failure";
}

TEST_F(Lifetime, AnUnreachableOrSilentSteamIsANetworkError) {
    // Nothing listens on a closed port, so the connection is refused at once and the test need not
    // wait for a timeout.
    steam::set_steam_api_base("http://127.0.0.1:" + std::to_string(qivo::testing::closed_loopback_port()));
    auto refused = call("KEY", kLifetimeId);
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text().starts_with("Network error reaching Steam: ConnectionFailed")) << refused.text();
    // The key travels in the query string, so an error text that quoted the request's address
    // would show it to the user.
    EXPECT_EQ(refused.text().find("KEY"), std::string::npos) << "the text never carries the key";

    qivo::testing::SilentHttpServer silent;
    steam::set_steam_api_base(silent.url());
    // Shortens the wait for a server that does not answer. The check below leaves the kind of
    // error open and fixes only the start of the text.
    set_lifetime_stats_timeout(std::chrono::milliseconds(300));
    auto stalled = call("KEY", kLifetimeId);
    ASSERT_FALSE(stalled.ok);
    EXPECT_TRUE(stalled.text().starts_with("Network error reaching Steam: ")) << stalled.text();
    EXPECT_EQ(stalled.text().find("KEY"), std::string::npos);
    // One request in all: a timeout leads neither to a second attempt nor to the playtime request.
    EXPECT_EQ(silent.requests(), 1);
}

}  // namespace
}  // namespace qivo::stats
