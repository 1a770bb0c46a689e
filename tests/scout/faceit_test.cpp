// FACEIT look-ups against a local server that answers as the FACEIT Data API
// does: the two requests, the key and where it comes from, every outcome, and
// the reading rules of the figures.
#include "scout/faceit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/service_requests.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/json_reply.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using nlohmann::json;
using qivo::testing::LoopbackHttpServer;
using qivo::testing::Reply;
using qivo::testing::reply;
using qivo::testing::SeenRequest;

constexpr std::string_view kSteamId = "76561197960265770";
constexpr std::string_view kAccountPath = "/data/v4/players";
// The "pid-1" segment must match player_id in account_body, because the second request's path is
// built from that answer. If they differ, the stats request meets no route, gets 404 and the
// lookup ends as not found.
const std::string kStatsPath = "/data/v4/players/pid-1/stats/cs2";

// Goes through the same loader as a remote configuration document. The key is kept outside the
// fixture, so a test that sets one would affect later tests if SetUp and TearDown did not clear
// it.
void set_runtime_faceit_key(std::string_view value) {
    app::load_runtime_keys(json{{"runtime_keys", {{std::string(app::kFaceitKeyKey), std::string(value)}}}});
}

// The address holds {lang} twice, in the path and in the query, so that the expected "en" proves
// both places are filled in.
json account_body() {
    return {{"player_id", "pid-1"},
            {"nickname", "Ace"},
            {"country", "de"},
            {"faceit_url", "https://www.faceit.com/{lang}/players/Ace?l={lang}"},
            {"games", {{"cs2", {{"faceit_elo", 2000}, {"skill_level", 10}}}}}};
}

// Most entries here exercise a reading rule. "n/a" under ADR is no number, so the longer label
// supplies 83.5; "1234.9" matches become 1234; the null result is dropped, leaving three. Of the
// segments, the lower-case type, the 2v2 mode and the one without a label are left out. A missing
// or numeric mode does not exclude a segment, and a stats value that is not an object leaves its
// figures empty.
json stats_body() {
    return {{"lifetime",
             {{"Win Rate %", "52"},
              {"Average Headshots %", "48.5"},
              {"ADR", "n/a"},
              {"Average Damage per Round", "83.5"},
              {"K/D Ratio", "1.1"},
              {"Matches", "1234.9"},
              {"Recent Results", {"1", "0", nullptr, "1"}}}},
            {"segments",
             {{{"type", "Map"}, {"mode", "5v5"}, {"label", "de_dust2"},
               {"stats", {{"Matches", "40"}, {"Win Rate %", "55"}, {"K/D Ratio", "1.2"}, {"ADR", "80"},
                          {"Average Headshots %", "50"}}}},
              {{"type", "map"}, {"mode", "5v5"}, {"label", "lower-case type"}},
              {{"type", "Map"}, {"mode", "2v2"}, {"label", "wingman"}},
              {{"type", "Map"}, {"label", "de_nuke"}},
              {{"type", "Map"}, {"mode", 5}, {"stats", {{"Matches", "3"}}}},
              {{"type", "Map"}, {"mode", 5}, {"label", "de_anubis"}, {"stats", "none"}}}}};
}

using qivo::testing::json_reply;

// Runs a local server in place of the service. The handler of server captures this and reads
// routes, so routes is declared first: it exists before the server starts and is destroyed after
// the server is gone.
class Faceit : public ::testing::Test {
public:
    // Answers per request path; a path without an answer gets 404.
    std::map<std::string, std::function<Reply(const SeenRequest&)>> routes;
    // The lookup uses the path without its query, so the account route answers for whatever player
    // id is asked about. Tests check the query through the recorded requests instead.
    LoopbackHttpServer server{[this](const SeenRequest& r) -> Reply {
        auto it = routes.find(r.path());
        if (it == routes.end()) return reply(404, "{}");
        return it->second(r);
    }};

    // The base ends in a slash, yet the tests expect paths with a single leading slash, so joining
    // must not double it. OutcomesOfEachRequest also calls this directly to restore both good
    // answers between its cases.
    void SetUp() override {
        set_faceit_api_base(server.url("/"));
        set_runtime_faceit_key("");
        answer(std::string(kAccountPath), account_body());
        answer(kStatsPath, stats_body());
    }
    // The base address and the runtime key outlive the fixture, so they are put back for tests
    // that run later in the same process.
    void TearDown() override {
        set_faceit_api_base(std::string(kFaceitDefaultBase));
        set_runtime_faceit_key("");
    }

    // A second answer for the same path replaces the first, which is how a test overrides what
    // SetUp installed.
    void answer(std::string path, json body) {
        routes[std::move(path)] = [body = std::move(body)](const SeenRequest&) { return json_reply(body); };
    }
    void answer_raw(std::string path, int status, std::string body) {
        routes[std::move(path)] = [status, body = std::move(body)](const SeenRequest&) { return reply(status, body); };
    }

    // "KEY" is passed as the default key and is used only because SetUp cleared the runtime key,
    // which would take precedence.
    FaceitLookup lookup() { return fetch_faceit_profile(kSteamId, "KEY"); }
};

TEST_F(Faceit, FoundReadsEveryFigure) {
    auto outcome = lookup();
    ASSERT_TRUE(std::holds_alternative<FaceitStats>(outcome)) << outcome.index();
    const FaceitStats& s = std::get<FaceitStats>(outcome);
    FaceitStats expected;
    expected.nickname = "Ace";
    expected.elo = 2000;
    expected.skill_level = 10;
    expected.win_rate = 52.0;
    expected.hs_pct = 48.5;
    expected.adr = 83.5;
    expected.kd = 1.1;
    expected.matches = 1234;
    expected.recent_results = {true, false, true};
    expected.country = "de";
    expected.faceit_url = "https://www.faceit.com/en/players/Ace?l=en";
    // Fields run label, matches, win rate, K/D, ADR, headshots. de_nuke has no stats and de_anubis
    // has a string there, so both keep their label with five empty figures instead of being
    // dropped.
    expected.segments = {{"de_dust2", 40, 55.0, 1.2, 80.0, 50.0},
                         {"de_nuke", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                         {"de_anubis", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(s, expected);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path(), kAccountPath);
    EXPECT_EQ(seen[0].query(), (std::vector<std::pair<std::string, std::string>>{
                                   {"game", "cs2"}, {"game_player_id", std::string(kSteamId)}}));
    EXPECT_EQ(seen[1].target, kStatsPath);
    for (const auto& r : seen) EXPECT_EQ(r.header("Authorization"), "Bearer KEY");

    // Only the start of the text is compared here, which fixes key names, their order and 52.0
    // keeping its decimal. The remaining keys are covered by NotFiniteFiguresWriteAsNull.
    EXPECT_TRUE(write_json_text(s).starts_with(
        R"({"nickname":"Ace","elo":2000,"skillLevel":10,"winRate":52.0,"hsPct":48.5,"adr":83.5,"kd":1.1,)"
        R"("matches":1234,"recentResults":[true,false,true],"country":"de",)"))
        << write_json_text(s);
}

// Each case spoils one answer and checks both the outcome and how many requests were made. A 404
// means not found at either step, while 401, 429 and 500 mean failed. An unreadable body differs
// by step: for the account it is a failure, for the stats it counts as not found. Stats that are
// an empty object still count as found.
TEST_F(Faceit, OutcomesOfEachRequest) {
    struct Case {
        const char* name;
        std::function<void(Faceit&)> setup;
        std::size_t outcome;  // index in FaceitLookup: 0 found, 1 not found, 2 failed
        // One request means the lookup stopped at the account answer; two means it went on to the
        // stats.
        std::size_t requests;
    } cases[] = {
        {"account 404", [](Faceit& f) { f.answer_raw(std::string(kAccountPath), 404, "{}"); }, 1, 1},
        {"account 401", [](Faceit& f) { f.answer_raw(std::string(kAccountPath), 401, "{}"); }, 2, 1},
        {"account 403", [](Faceit& f) { f.answer_raw(std::string(kAccountPath), 403, "{}"); }, 2, 1},
        {"account 429", [](Faceit& f) { f.answer_raw(std::string(kAccountPath), 429, "{}"); }, 2, 1},
        {"account 500", [](Faceit& f) { f.answer_raw(std::string(kAccountPath), 500, "{}"); }, 2, 1},
        {"stats 404", [](Faceit& f) { f.answer_raw(kStatsPath, 404, "{}"); }, 1, 2},
        {"stats 401", [](Faceit& f) { f.answer_raw(kStatsPath, 401, "{}"); }, 2, 2},
        {"stats 429", [](Faceit& f) { f.answer_raw(kStatsPath, 429, "{}"); }, 2, 2},
        {"stats 500", [](Faceit& f) { f.answer_raw(kStatsPath, 500, "{}"); }, 2, 2},
        {"account body not JSON", [](Faceit& f) { f.answer_raw(std::string(kAccountPath), 200, "<html>"); }, 2, 1},
        {"no player_id",
         [](Faceit& f) {
             // Without a usable player_id there is no stats path to ask for, so the lookup ends as
             // not found after one request. A number in that place is treated the same as a
             // missing one.
             json a = account_body();
             a.erase("player_id");
             f.answer(std::string(kAccountPath), a);
         },
         1, 1},
        {"numeric player_id",
         [](Faceit& f) {
             json a = account_body();
             a["player_id"] = 7;
             f.answer(std::string(kAccountPath), a);
         },
         1, 1},
        {"no games.cs2",
         [](Faceit& f) {
             // The account exists but has no CS2 entry. The result is not found, yet the stats
             // request has been made by then, hence two requests.
             json a = account_body();
             a["games"] = {{"csgo", {{"faceit_elo", 1500}}}};
             f.answer(std::string(kAccountPath), a);
         },
         1, 2},
        {"games.cs2 null still counts",
         [](Faceit& f) {
             // The presence of the cs2 key decides, not its value, so null still gives a found
             // profile.
             json a = account_body();
             a["games"]["cs2"] = nullptr;
             f.answer(std::string(kAccountPath), a);
         },
         0, 2},
        {"stats body not JSON", [](Faceit& f) { f.answer_raw(kStatsPath, 200, "not json"); }, 1, 2},
        {"stats without lifetime or segments", [](Faceit& f) { f.answer(kStatsPath, json::object()); }, 0, 2},
        {"account body over 10 MiB",
         [](Faceit& f) {
             // The padding alone is 10 MiB, so the quotes and keys around it push the body over
             // the limit. The player_id in it is valid: if the body were accepted, the lookup
             // would go on to a second request, so one request and a failure show that the size
             // stopped it.
             f.answer_raw(std::string(kAccountPath), 200,
                          "{\"player_id\":\"pid-1\",\"pad\":\"" + std::string(10 * 1024 * 1024, 'x') + "\"}");
         },
         2, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        c.setup(*this);
        // The server's request log keeps growing across the cases, so each case is counted as a
        // difference from this point.
        const std::size_t before = server.requests().size();
        auto outcome = lookup();
        EXPECT_EQ(outcome.index(), c.outcome) << c.name;
        EXPECT_EQ(server.requests().size() - before, c.requests) << c.name;
    }
}

TEST_F(Faceit, UnreachableServiceFails) {
    // Nothing listens on this port, so the connection itself fails and no HTTP status is involved.
    // That must give failed, not the not found of a 404.
    set_faceit_api_base("http://127.0.0.1:" + std::to_string(qivo::testing::closed_loopback_port()));
    EXPECT_EQ(lookup().index(), 2u);
}

// The id comes from a remote answer and must not change the shape of the path. A slash, a space
// and a question mark are percent-encoded, and ".." becomes %2E%2E, since a plain ".." segment
// would be resolved as the parent folder.
TEST_F(Faceit, PlayerIdIsOnePathSegment) {
    json a = account_body();
    a["player_id"] = "a/b c?d";
    answer(std::string(kAccountPath), a);
    (void)lookup();
    a["player_id"] = "..";
    answer(std::string(kAccountPath), a);
    (void)lookup();
    const auto seen = server.requests();
    // Two lookups make two requests each, so the stats requests are entries 1 and 3. Neither path
    // has a route, but the 404 does not matter because only the recorded targets are checked.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].target, "/data/v4/players/a%2Fb%20c%3Fd/stats/cs2");
    EXPECT_EQ(seen[3].target, "/data/v4/players/%2E%2E/stats/cs2");
}

// Left unencoded, the ampersand would end the id at "1" and add a second game parameter. The
// decoded query must still hold exactly two pairs, with the whole text as the id.
TEST_F(Faceit, SteamIdIsEncodedInTheQuery) {
    (void)fetch_faceit_profile("1&game=csgo", "KEY");
    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].query(), (std::vector<std::pair<std::string, std::string>>{
                                   {"game", "cs2"}, {"game_player_id", "1&game=csgo"}}));
}

TEST_F(Faceit, EloAndLevelOnlyFromWholeNumbers) {
    // 2000.0 and "2000" are refused although they look whole, because only JSON integers count.
    // 9223372036854775808 is one above the largest signed 64-bit value and gives nothing instead
    // of wrapping to a negative number. In every case the profile itself is still found.
    struct Case {
        json value;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {2000, 2000}, {2000.0, std::nullopt}, {"2000", std::nullopt}, {-3, -3},
        {json(9223372036854775808ULL), std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        json a = account_body();
        a["games"]["cs2"]["faceit_elo"] = c.value;
        a["games"]["cs2"]["skill_level"] = c.value;
        answer(std::string(kAccountPath), a);
        auto outcome = lookup();
        ASSERT_TRUE(std::holds_alternative<FaceitStats>(outcome)) << c.value.dump();
        EXPECT_EQ(std::get<FaceitStats>(outcome).elo, c.expected) << c.value.dump();
        EXPECT_EQ(std::get<FaceitStats>(outcome).skill_level, c.expected) << c.value.dump();
    }
}

TEST_F(Faceit, KeyComesFromTheRuntimeKeyElseTheDefault) {
    // With neither a runtime key nor a default, the lookup reports not found without contacting
    // the server.
    EXPECT_EQ(fetch_faceit_profile(kSteamId, "").index(), 1u);
    EXPECT_TRUE(server.requests().empty()) << "no key: no request";

    set_runtime_faceit_key("REMOTE");
    (void)fetch_faceit_profile(kSteamId, "");
    (void)fetch_faceit_profile(kSteamId, "DEFAULT");
    set_runtime_faceit_key("");  // an empty value removes the runtime key
    (void)fetch_faceit_profile(kSteamId, "DEFAULT");
    EXPECT_EQ(fetch_faceit_profile(kSteamId, "").index(), 1u);

    std::vector<std::string> auth;
    for (const auto& r : server.requests()) auth.push_back(r.header("Authorization").value_or("<none>"));
    // Each lookup sends its key twice. The two lookups under REMOTE give four entries, showing
    // that it wins over both an empty default and "DEFAULT"; the next gives two with DEFAULT, and
    // the last has no key and adds none.
    EXPECT_EQ(auth, (std::vector<std::string>{"Bearer REMOTE", "Bearer REMOTE", "Bearer REMOTE", "Bearer REMOTE",
                                              "Bearer DEFAULT", "Bearer DEFAULT"}));
}

TEST_F(Faceit, DefaultKeyFromTheServiceFile) {
    qivo::testing::TempDir tmp;
    // Set before the shell and the application are built, so that they start with the temporary
    // folder as data home.
    qivo::testing::ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
    platform::HeadlessShell shell("app.qivo.faceit");
    ManualClock clock;
    app::App application(shell, web::AppContext{}, clock);
    const auto file = tmp / "qivo-service.json";
    app::service_link(application).set_service_file(file);

    EXPECT_EQ(fetch_faceit_profile(application, kSteamId).index(), 1u) << "no service file: no key";
    // The same application object is used throughout while the file changes between lookups, so
    // the key has to be read afresh each time and not remembered from an earlier attempt.
    qivo::testing::write_file(file, R"({"signingKey":"00"})");
    EXPECT_EQ(fetch_faceit_profile(application, kSteamId).index(), 1u) << "no faceitKey: no key";
    EXPECT_TRUE(server.requests().empty());

    qivo::testing::write_file(file, R"({"faceitKey":"FILEKEY"})");
    EXPECT_EQ(fetch_faceit_profile(application, kSteamId).index(), 0u);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer FILEKEY");

    // An unusable signingKey does not spoil the faceitKey beside it. A repeated faceitKey yields
    // no key instead of one of the two values, and null, a number or text that is not JSON also
    // give the empty string.
    struct Case {
        const char* text;
        std::string key;
    } cases[] = {
        {R"({"apiBase":"https://x","signingKey":"zz","faceitKey":"K1"})", "K1"},
        {R"({"faceitKey":null})", ""},
        {R"({"faceitKey":"K1","faceitKey":"K2"})", ""},
        {R"({"faceitKey":5})", ""},
        {"not json", ""},
    };
    for (const auto& c : cases) {
        qivo::testing::write_file(file, c.text);
        EXPECT_EQ(app::service_faceit_key(file), c.key) << c.text;
    }
}

// The whole string has to be a number: spaces, a percent sign, a comma or a bare exponent make it
// absent, and so does a JSON number, since only strings are read. Values out of range are kept,
// not refused: "1e400" becomes infinity and "1e-400" zero. "0.0001e402" is 1e398, still beyond a
// double, so it is infinity as well.
TEST(FaceitFigures, LabelValueReader) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        json value;
        std::optional<double> expected;
    } cases[] = {
        {"52", 52.0},     {"52.5", 52.5},   {"-1.5e2", -150.0}, {"+7", 7.0},      {"1.", 1.0},
        {".5", 0.5},      {"1E3", 1000.0},  {"inf", inf},       {"-Infinity", -inf}, {"1e400", inf},
        {"-1e400", -inf}, {"1e-400", 0.0},  {"0.0001e402", inf}, {"nan", nan},     {"NaN", nan},
        {"52%", std::nullopt},  {"52,5", std::nullopt}, {" 52", std::nullopt}, {"52 ", std::nullopt},
        {"1,234", std::nullopt}, {".", std::nullopt},   {"", std::nullopt},    {"1e", std::nullopt},
        {"e5", std::nullopt},    {"--1", std::nullopt}, {"0x10", std::nullopt}, {"nan(1)", std::nullopt},
        {"infinit", std::nullopt}, {52, std::nullopt},  {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const json object = {{"Win Rate %", c.value}};
        auto v = faceit_label_value(object, "Win Rate %");
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.value.dump();
        if (!v) continue;
        // NaN never equals itself, so EXPECT_EQ would fail even when the reader is right.
        if (std::isnan(*c.expected))
            EXPECT_TRUE(std::isnan(*v)) << c.value.dump();
        else
            EXPECT_EQ(*v, *c.expected) << c.value.dump();
    }
    EXPECT_EQ(faceit_label_value(json::object(), "Win Rate %"), std::nullopt);
    // The second label is tried when the first is present but unreadable. The next check shows
    // that a readable first label wins, 80 over 83.5.
    EXPECT_EQ(faceit_label_value(json{{"ADR", "x"}, {"Average Damage per Round", "83.5"}}, "ADR",
                                 "Average Damage per Round"),
              83.5);
    EXPECT_EQ(faceit_label_value(json{{"ADR", "80"}, {"Average Damage per Round", "83.5"}}, "ADR",
                                 "Average Damage per Round"),
              80.0);

    // Counts are cut toward zero, so -3.7 gives -3. NaN becomes 0 and values beyond 64 bits stop
    // at the limits, because casting such doubles directly is undefined in C++.
    EXPECT_EQ(faceit_count(1234.9), 1234);
    EXPECT_EQ(faceit_count(-3.7), -3);
    EXPECT_EQ(faceit_count(nan), 0);
    EXPECT_EQ(faceit_count(inf), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(faceit_count(-1e300), std::numeric_limits<std::int64_t>::min());
}

// JSON has no NaN or infinity, so both are written as null, just like a figure that was never
// read. Comparing the full text also fixes the order of the keys, the empty list for recentResults
// and the empty string for an unset nickname.
TEST(FaceitFigures, NotFiniteFiguresWriteAsNull) {
    FaceitStats s;
    s.win_rate = std::numeric_limits<double>::quiet_NaN();
    s.kd = std::numeric_limits<double>::infinity();
    s.segments = {{"de_inferno", 3, std::nullopt, std::nullopt, 81.25, std::nullopt}};
    EXPECT_EQ(write_json_text(s),
              R"({"nickname":"","elo":null,"skillLevel":null,"winRate":null,"hsPct":null,"adr":null,"kd":null,)"
              R"("matches":null,"recentResults":[],"country":null,"faceitUrl":null,"segments":[{"map":"de_inferno",)"
              R"("matches":3,"winRate":null,"kd":null,"adr":81.25,"hsPct":null}]})");
}

}  // namespace
}  // namespace qivo::scout
