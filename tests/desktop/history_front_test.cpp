// The main window's History area in the real program on a private X server,
// over a stats.db of 1,000 matches in 200 sessions written through the
// program's own statistics code: the pages, the map filter, a finished match
// arriving on top, the rating chart, the match card saved as PNG, the
// match sync's errors as the program words them, and a sync through the
// tests' fake sync helper and fake Steam client library with its progress.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "probe_script.hpp"
#include "probe_steps.hpp"
#include "probed_program.hpp"
#include "screenshot.hpp"
#include "stats/encounters.hpp"
#include "stats/match_lifecycle.hpp"
#include "stats/scoreboard.hpp"
#include "stats/stats_db.hpp"
#include "support/http_client.hpp"
#include "support/loopback_server.hpp"
#include "support/match_posts.hpp"
#include "support/named_process.hpp"
#include "support/process.hpp"
#include "sync/sync_helper.hpp"
#include "sync/sync_run.hpp"
#include "sync_process/fake_steam.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The history probes' own helper: the rows of the match list.
constexpr const char* kRows = R"JS(
    const rows = () => $$("#history-rows tbody tr").map((r) => ({ id: Number(r.dataset.id), map: r.querySelector(".map").textContent }));
)JS";

constexpr std::array<const char*, 5> kMaps = {"de_mirage", "de_inferno", "de_nuke", "de_ancient", "de_anubis"};
constexpr int kMatches = 1000;
constexpr int kSessions = 200;
constexpr std::int64_t kFirstStart = 1'750'000'000;

class HistoryFront : public testing::ProbedProgram {
protected:
    fs::path data_dir() const { return store_file().parent_path(); }

    // 1,000 matches (or `sessions` × 5), five a session, one every 40 minutes
    // within a session and a day between sessions; every fourth one a rated
    // Premier match.
    void write_matches(int sessions = kSessions) {
        fs::create_directories(data_dir());
        auto db = stats::open_stats_db(data_dir());
        ASSERT_TRUE(db) << db.error();
        auto lock = (*db)->lock();
        ASSERT_TRUE(lock.conn().exec("BEGIN"));
        std::int32_t rating = 12000;
        for (int s = 0; s < sessions; ++s) {
            const std::int64_t session_start = kFirstStart + std::int64_t{s} * 86400;
            auto session = stats::insert_session(lock.conn(), session_start);
            ASSERT_TRUE(session) << session.error();
            for (int k = 0; k < kMatches / kSessions; ++k) {
                const int i = s * (kMatches / kSessions) + k;
                sync::SyncedMatch m;
                m.share_code = std::to_string(1000 + i) + "-" + std::to_string(7 + i);
                m.map = kMaps[static_cast<std::size_t>(i) % kMaps.size()];
                m.mode = i % 4 == 0 ? "premier" : "competitive";
                m.result = i % 3 == 0 ? "loss" : "win";
                m.started_at = session_start + k * 2400;
                m.duration = 2100;
                m.score_self = m.result == "win" ? 13 : 7;
                m.score_enemy = m.result == "win" ? 8 : 13;
                m.kills = 10 + i % 17;
                m.deaths = 8 + i % 11;
                m.assists = i % 7;
                m.mvps = i % 5;
                m.rounds_played = m.score_self + m.score_enemy;
                m.total_dmg = m.rounds_played * (60 + i % 40);
                m.hs_kills = m.kills / 2;
                if (m.mode == "premier") {
                    rating += m.result == "win" ? 25 : -20;
                    m.cs_rating = rating;
                }
                auto stored = sync::upsert_synced_match(lock.conn(), m);
                ASSERT_TRUE(stored) << stored.error();
                ASSERT_TRUE(lock.conn().exec("UPDATE matches SET session_id = " + std::to_string(*session) +
                                             " WHERE id = last_insert_rowid()"));
            }
        }
        ASSERT_TRUE(lock.conn().exec("COMMIT"));
    }

    bool start(const std::string& probe, json stored = json::object()) {
        return start_probe(std::string(kRows) + probe, stored);
    }
    // The program as installed: the page probe with the sync helper tool and
    // the Steam client library in its "binaries" folder, here the tests'
    // fake helper and fake library.
    fs::path install() {
        const fs::path dir = tmp_ / "program";
        const fs::path helper = dir / std::string(sync::kHelperRelativePath);
        fs::create_directories(helper.parent_path());
        fs::copy_file(QIVO_PAGE_PROBE, dir / "qivo");
        fs::copy_file(QIVO_FAKE_SYNC_HELPER, helper);
        fs::copy_file(sync::testing::fake_steam_library(), helper.parent_path() / "steam_api64.dll");
        return dir / "qivo";
    }
    fs::path file(const std::string& name) const { return tmp_ / name; }
    // Starts the installed program with `steps` and `stored`, Steam
    // "running", the fake helper listing `matches` (each run, whatever it is
    // asked) and the fake library answering the rank capture with a rating.
    void start_installed(const std::string& steps, const json& stored, const std::vector<sync::testing::MatchSpec>& matches,
                         const std::string& services = "") {
        using namespace sync::testing;
        testing::write_file(file("list.bin"), match_list(matches));
        testing::write_file(file("steam-script.txt"), "reply 9109 9110 " + hex(premier_hello(15234, -12.5f)) +
                                                          "\nreply 9127 9128 " +
                                                          hex(players_profile(kSelfAccount, {4850})) + "\n");
        const fs::path program = install();
        auto env = probe_env(stored, testing::probe_script(steps));
        testing::write_file(home() / ".steam" / "registry.vdf", registry_vdf(kSelfAccount));
        env.set["QIVO_FAKE_HELPER_OUTPUT"] = file("list.bin").string();
        env.set["QIVO_FAKE_HELPER_RECORD"] = file("helper.txt").string();
        // The helper takes a moment, as the real one does while it asks the
        // Game Coordinator: the view shows the sync running meanwhile.
        env.set["QIVO_FAKE_HELPER_SLEEP_MS"] = "1500";
        env.set["QIVO_FAKE_STEAM_SCRIPT"] = file("steam-script.txt").string();
        env.set["QIVO_FAKE_STEAM_RECORD"] = file("steam.txt").string();
        if (!services.empty()) env.set["QIVO_PAGE_PROBE_SERVICES"] = services;
        steam_.emplace("steam.exe");
        qivo_.emplace(program.string(), std::vector<std::string>{}, env);
    }
    // The helper's runs so far.
    long helper_runs() const {
        const auto lines = sync::testing::lines_of(file("helper.txt"));
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("pid "); });
    }
    // Steam "running": a program named steam.exe.
    std::optional<testing::NamedProcess> steam_;
};

// Two players met in a match and banned after it: what the daily ban check
// leaves in the database for them.
void write_banned_players(const fs::path& data_dir) {
    auto db = stats::open_stats_db(data_dir);
    ASSERT_TRUE(db) << db.error();
    auto lock = (*db)->lock();
    std::vector<stats::EncounterPlayer> players = {{"76561198000000011", "first cheat", std::nullopt, true},
                                                   {"76561198000000022", "second cheat", std::nullopt, false}};
    stats::record_match_encounters(lock.conn(), players, std::nullopt, "de_nuke", kFirstStart, std::string("loss"));
    ASSERT_TRUE(lock.conn().exec("UPDATE scout_players SET banned_after_encounter = 1, vac_banned = 1, "
                                 "ban_seen_at = " + std::to_string(kFirstStart + 86400)));
}

// The width and height in a PNG file's header, or zeros when it is not one.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
    static const std::string kSignature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be = [&](std::size_t at) {
        return std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24 |
               std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16 |
               std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8 |
               std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
    };
    return {be(16), be(20)};
}

// The first page shows the 20 newest matches at once; the last page the 20
// oldest; a map filter only that map's; the recorded game's posts through
// the program's server begin a match and record its rounds, and that match,
// finished while the list is shown, comes on top without a reload; the chosen match's card is a PNG of
// the card's size in the cards folder; the rating chart draws every stored
// reading.
TEST_F(HistoryFront, PagesFilterFinishedMatchCardAndRatingChart) {
    write_matches();
    if (HasFatalFailure()) return;
    auto posts = testing::read_file(fs::path(QIVO_SOURCE_DIR) / "tests" / "game" / "data" / "gsi_sequence.json");
    ASSERT_TRUE(posts);
    const json sequence = json::parse(*posts);
    const std::string gsi_token = sequence[0]["auth"]["token"];
    if (!start(R"JS(
    await until(() => $('nav button[data-area="history"]'));
    await note("port", (await q.invoke("gsi_status")).port);
    $('nav button[data-area="history"]').click();
    await until(() => rows().length === 20, 20000);
    await note("first", { rows: rows(), total: textOf("#history-total"), of: textOf("#page-of") });
    await click("#page-last");
    await until(() => textOf("#page-of") === "Page 50 of 50");
    await note("last", rows());
    await type("#map-filter", "de_nuke");
    await click("#map-apply");
    await until(() => textOf("#history-total") === "200 matches" && textOf("#page-of") === "Page 1 of 10");
    await note("filtered", rows());
    await click("#map-clear");
    await until(() => textOf("#history-total") === "1000 matches");
    // The test posts the recorded game: the page begins the match and records its rounds.
    await until(() => textOf("#tracking") === "Recording de_mirage from the game: 2 rounds.");
    await note("tracked", textOf("#tracking"));
    const finished = await q.invoke("stats_finalize_match", { map: "de_mirage", mode: "competitive", kills: 31, deaths: 9,
      assists: 4, mvps: 6, score: 80, scoreSelf: 13, scoreEnemy: 2, result: "win", tiltStreak: 3, tiltEnabled: true, tiltWindow: 5 });
    await until(() => rows().length && rows()[0].id === finished.match.id);
    await note("finished", { id: finished.match.id, top: rows()[0], total: textOf("#history-total") });
    $("#history-rows tbody tr").click();
    await click("#card-save");
    await until(() => textOf("#card-outcome").startsWith("Saved to"));
    await note("card", textOf("#card-outcome").slice("Saved to ".length));
    // The test takes the screenshot of the list meanwhile.
    await note("history-shot", true);
    await new Promise((resolve) => setTimeout(resolve, 5000));
    await click('.tabs button[data-view="ratings"]');
    await until(() => $("#rating-chart canvas") && $("#rating-chart").dataset.points);
    await note("chart", { points: Number($("#rating-chart").dataset.points), counts: textOf("#rating-counts") });
)JS", {{"gsi", {{"token", gsi_token}, {"installed", false}, {"port", 42775}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const auto port = static_cast<std::uint16_t>(note("port").get<int>());
    ASSERT_NO_FATAL_FAILURE(post_game(port, sequence));
    json first = note("first");
    ASSERT_TRUE(first.is_object());
    ASSERT_EQ(first["rows"].size(), 20u);
    EXPECT_EQ(first["total"], "1000 matches");
    EXPECT_EQ(first["of"], "Page 1 of 50");
    // Newest first: the last match written is the first row.
    EXPECT_EQ(first["rows"][0]["id"], kMatches);
    EXPECT_EQ(first["rows"][19]["id"], kMatches - 19);

    json last = note("last");
    ASSERT_EQ(last.size(), 20u);
    EXPECT_EQ(last[0]["id"], 20);
    EXPECT_EQ(last[19]["id"], 1);

    json filtered = note("filtered");
    ASSERT_EQ(filtered.size(), 20u);
    for (const auto& r : filtered) EXPECT_EQ(r["map"], "de_nuke") << r;
    // Match i (from 0) is on map i % 5: de_nuke's newest is i = 997, id 998.
    EXPECT_EQ(filtered[0]["id"], 998);

    EXPECT_EQ(note("tracked"), "Recording de_mirage from the game: 2 rounds.");
    json finished = note("finished");
    EXPECT_EQ(finished["top"]["id"], finished["id"]);
    EXPECT_EQ(finished["total"], "1001 matches");

    json card = note("card");
    ASSERT_TRUE(card.is_string());
    const fs::path card_file = card.get<std::string>();
    EXPECT_EQ(card_file.parent_path(), data_dir() / "cards");
    auto bytes = testing::read_file(card_file);
    ASSERT_TRUE(bytes) << card_file;
    EXPECT_EQ(png_size(*bytes), (std::pair<std::uint32_t, std::uint32_t>{1200, 630}));

    EXPECT_TRUE(note("history-shot").is_boolean());
    screenshot("main-history.png");

    // Every fourth match is a rated Premier match.
    json chart = note("chart");
    EXPECT_EQ(chart["points"], kMatches / 4);
    EXPECT_EQ(chart["counts"].get<std::string>().rfind(std::to_string(kMatches / 4) + " rated", 0), 0u) << chart;
    screenshot("main-ratings.png");
}

// A stored match whose figures no match can hold (kept by an earlier
// version) is left out of the all-time totals, and the view says so; the
// other matches still add up.
TEST_F(HistoryFront, TheAllTimeSummaryLeavesOutAStoredMatchNoMatchCanHoldAndSaysSo) {
    fs::create_directories(data_dir());
    {
        auto db = stats::open_stats_db(data_dir());
        ASSERT_TRUE(db) << db.error();
        auto lock = (*db)->lock();
        auto session = stats::insert_session(lock.conn(), kFirstStart);
        ASSERT_TRUE(session) << session.error();
        for (const std::int64_t kills : {std::int64_t{20}, std::numeric_limits<std::int64_t>::max(), std::int64_t{7}}) {
            auto stmt = lock.conn().prepare(
                "INSERT INTO matches (map, mode, started_at, ended_at, result, kills, deaths, session_id) "
                "VALUES ('de_nuke', 'competitive', ?1, ?1, 'win', ?2, 5, ?3)");
            ASSERT_TRUE(stmt) << stmt.error();
            ASSERT_TRUE(stmt->bind_all(kFirstStart + kills % 1000, kills, *session));
            ASSERT_TRUE(stmt->run());
        }
    }
    if (!start(R"JS(
    await click('nav button[data-area="history"]');
    await until(() => $("#alltime .left-out"), 20000);
    await note("alltime", { note: textOf("#alltime .left-out"), facts: textOf("#alltime") });
)JS", json::object()))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    const json shown = note("alltime");
    ASSERT_TRUE(shown.is_object()) << qivo_->err();
    const std::string said = shown["note"];
    EXPECT_EQ(said.rfind("The match on de_nuke of ", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(" is left out of these totals: its kills (9223372036854775807) cannot be right."))
        << said;
    const std::string facts = shown["facts"];
    EXPECT_NE(facts.find("2 (2 W"), std::string::npos) << facts;
    EXPECT_NE(facts.find("27 / 10"), std::string::npos) << facts;
}

// Two matches heard through the program's game link: one the program
// joined after round 8, whose view and card say it was recorded from round
// 9 beside the game's score and rounds, and one whose kills and deaths the
// game sent as figures no match can hold, which its view and the all-time
// note name as left out of the totals, and why.
TEST_F(HistoryFront, AMatchJoinedLateAndAMatchLeftOutOfTheTotalsSaySoInTheirWords) {
    constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    if (!start(R"JS(
    await until(() => $('nav button[data-area="history"]'));
    await note("port", (await q.invoke("gsi_status")).port);
    $('nav button[data-area="history"]').click();
    // The test posts both matches, one after the other; each comes into the
    // list when it ends.
    await until(() => textOf("#tracking").startsWith("Finished de_ancient"), 60000);
    await note("late-tracked", textOf("#tracking"));
    await until(() => rows().length === 2, 60000);
    const pick = (map) => $$("#history-rows tbody tr").find((r) => r.querySelector(".map").textContent === map).click();
    pick("de_ancient");
    await until(() => textOf("#match-rounds") !== "");
    const drawn = [];
    const fill = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) { drawn.push(String(text)); return fill.call(this, text, ...rest); };
    await click("#card-save");
    await until(() => textOf("#card-outcome").startsWith("Saved to"));
    await note("late", { rounds: textOf("#match-rounds"), card: drawn });
    pick("de_vertigo");
    await until(() => $("#match-unreadable"));
    await until(() => $("#alltime .left-out-match"), 20000);
    await note("left-out", { match: textOf("#match-unreadable"), note: textOf("#alltime .left-out-match"),
      facts: textOf("#alltime") });
)JS", {{"gsi", {{"token", kToken}, {"installed", false}, {"port", 42775}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const auto port = static_cast<std::uint16_t>(note("port").get<int>());
    testing::PlayedMatch late;
    late.token = kToken;
    late.map = "de_ancient";
    late.heard_after = 8;
    ASSERT_NO_FATAL_FAILURE(post_game(port, testing::match_posts(late)));
    EXPECT_EQ(note("late-tracked"), "Finished de_ancient from the game: 16 rounds, recorded from round 9.");
    testing::PlayedMatch impossible;
    impossible.token = kToken;
    impossible.map = "de_vertigo";
    impossible.own_rounds = 4;
    impossible.other_rounds = 2;
    impossible.alter = [](json& p, int) {
        p["player"]["match_stats"]["kills"] = std::numeric_limits<std::int64_t>::max();
        p["player"]["match_stats"]["deaths"] = -3;
    };
    ASSERT_NO_FATAL_FAILURE(post_game(port, testing::match_posts(impossible)));

    const json shown = note("late");
    ASSERT_TRUE(shown.is_object()) << qivo_->err();
    EXPECT_EQ(shown["rounds"], "24 (13 won · 11 lost), recorded from round 9");

    const auto card = shown["card"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::any_of(card.begin(), card.end(),
                            [](const std::string& t) { return t.ends_with(" · recorded from round 9"); }))
        << shown["card"];

    const json left_out = note("left-out");
    ASSERT_TRUE(left_out.is_object()) << qivo_->err();
    EXPECT_EQ(left_out["match"],
              "The game sent your kills and deaths in this match as figures no match can hold, so they are not "
              "stored and the match is left out of your totals.");
    const std::string said = left_out["note"];
    EXPECT_EQ(said.rfind("The match on de_vertigo of ", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(" is left out of these totals: the game sent its kills and deaths as figures no match "
                               "can hold, so they were not stored."))
        << said;
    // The late match alone makes the totals: 24 kills, 8 deaths.
    const std::string facts = left_out["facts"];
    EXPECT_NE(facts.find("1 (1 W"), std::string::npos) << facts;
    EXPECT_NE(facts.find("24 / 8"), std::string::npos) << facts;

    // What the program stored.
    auto conn = SqliteConnection::open(data_dir() / "stats.db", SqliteOpen::read_only);
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(conn->query_int64("SELECT recorded_from_round FROM matches WHERE map = 'de_ancient'").value_or(-1), 9);
    EXPECT_EQ(conn->query_int64("SELECT kills FROM matches WHERE map = 'de_vertigo'").value_or(-1), 0);
}

// The posts of a short match on de_overpass that the user's side wins 2 : 1,
// the final score last.
json short_match_posts(const std::string& token) {
    const std::string self = "76561198000000001";
    auto post = [&](const std::string& phase, int round, int ct, int t, const json& round_block) {
        return json{{"auth", {{"token", token}}},
                    {"provider", {{"name", "Counter-Strike 2"}, {"appid", 730}, {"steamid", self}}},
                    {"map", {{"mode", "competitive"}, {"name", "de_overpass"}, {"phase", phase}, {"round", round},
                             {"team_ct", {{"score", ct}}}, {"team_t", {{"score", t}}}}},
                    {"round", round_block},
                    {"player", {{"steamid", self}, {"name", "player"}, {"team", "CT"},
                                {"match_stats", {{"kills", 7}, {"assists", 1}, {"deaths", 2}, {"mvps", 2}, {"score", 16}}}}}};
    };
    return json::array({post("warmup", 0, 0, 0, json::object()),
                        post("live", 1, 1, 0, {{"phase", "over"}, {"win_team", "CT"}}),
                        post("live", 2, 1, 1, {{"phase", "over"}, {"win_team", "T"}}),
                        post("gameover", 3, 1, 1, {{"phase", "over"}, {"win_team", "CT"}}),
                        post("gameover", 3, 2, 1, {{"phase", "over"}, {"win_team", "CT"}})});
}

// A match the game ends while another program holds stats.db's write lock
// is shown waiting, with when it ended and why in words; once the lock goes,
// it joins the list by itself and the waiting note goes.
TEST_F(HistoryFront, AMatchEndedWhileAnotherProgramHoldsTheDatabaseWaitsAndThenJoinsTheList) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    if (!start(R"JS(
    await until(() => $('nav button[data-area="history"]'));
    await note("port", (await q.invoke("gsi_status")).port);
    $('nav button[data-area="history"]').click();
    await until(() => $("#history-waiting"), 60000);
    await note("waiting", { list: textOf("#history-waiting"), tracking: textOf("#match-control"), rows: rows().length });
    await new Promise((resolve) => setTimeout(resolve, 3000));
    // The test lets the lock go.
    await until(() => !$("#history-waiting") && rows().length === 1, 60000);
    await note("stored", { rows: rows(), total: textOf("#history-total"), tracking: textOf("#match-control") });
)JS", {{"gsi", {{"token", token}, {"installed", false}, {"port", 42775}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json port = note("port");
    ASSERT_TRUE(port.is_number()) << qivo_->err();
    auto other = SqliteConnection::open(data_dir() / "stats.db", SqliteOpen::read_write);
    ASSERT_TRUE(other) << other.error();
    const json posts = short_match_posts(token);
    ASSERT_NO_FATAL_FAILURE(post_game(static_cast<std::uint16_t>(port.get<int>()), json::array({posts[0]})));
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    ASSERT_NO_FATAL_FAILURE(post_game(static_cast<std::uint16_t>(port.get<int>()),
                                      json(std::vector<json>(posts.begin() + 1, posts.end()))));

    const json waiting = note("waiting");
    ASSERT_TRUE(waiting.is_object()) << qivo_->err();
    const std::string list = waiting["list"];
    EXPECT_NE(list.find("A match is waiting to be stored in your history:"), std::string::npos) << list;
    EXPECT_NE(list.find("de_overpass, win 2–1, ended "), std::string::npos) << list;
    EXPECT_NE(list.find("Another program is using your statistics file (stats.db)"), std::string::npos) << list;
    EXPECT_EQ(list.find("database is locked"), std::string::npos) << "the raw text stays behind the details: " << list;
    EXPECT_NE(waiting["tracking"].get<std::string>().find("It is not in your history yet"), std::string::npos)
        << waiting["tracking"];
    EXPECT_EQ(waiting["rows"], 0);
    screenshot("main-history-waiting.png");

    ASSERT_TRUE(other->exec("ROLLBACK"));
    const json stored = note("stored");
    ASSERT_TRUE(stored.is_object()) << qivo_->err();
    EXPECT_EQ(stored["rows"][0]["map"], "de_overpass");
    EXPECT_EQ(stored["total"], "1 match");
    EXPECT_NE(stored["tracking"].get<std::string>().find("has since gone into your history"), std::string::npos)
        << stored["tracking"];
}

// Without a connected source a sync says so in the program's words; the
// full back-fill without a Steam Web API key names the missing key and
// where to set it, before and after the user asks.
TEST_F(HistoryFront, SyncWithoutSourceOrApiKeyShowsWhatIsMissing) {
    if (!start(R"JS(
    await click('nav button[data-area="history"]');
    await click('.tabs button[data-view="sync"]');
    await until(() => textOf("#sync-state") !== "");
    await note("state", textOf("#sync-state"));
    await note("missing", textOf("#walk-missing"));
    await click("#sync-recent");
    await until(() => $("#sync-outcome.failed"));
    await note("sync", textOf("#sync-outcome"));
    await click("#walk-start");
    await until(() => $("#walk-start-outcome.failed"));
    await note("walk", textOf("#walk-start-outcome"));
)JS", json{{"steam", {{"steamId", "76561198000000001"}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const std::string not_connected = "Not connected \u2014 connect your Steam matches to sync.";
    EXPECT_EQ(note("state"), json::parse("\"" + not_connected + "\""));
    EXPECT_EQ(note("sync"), json::parse("\"" + not_connected + "\""));
    EXPECT_EQ(note("missing"),
              json::parse("\"Needs your Steam Web API key, match-history authentication code, starting share code: set "
                          "them in Settings \u2192 Integrations.\""));
    EXPECT_EQ(note("walk"), json::parse("\"Add your Steam Web API key in Settings \u2192 Integrations first.\""));
    screenshot("main-sync.png");
}

// The user picks the Game Coordinator as the source and syncs: the view
// says the sync is ready, shows the progress of each match stored, then the
// outcome, and the matches are in the list; the helper ran once and the
// rating was read through the Steam client library.
TEST_F(HistoryFront, ASyncThroughTheHelperShowsItsProgressAndItsCompletion) {
    using namespace sync::testing;
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    const std::int64_t day_ago = unix_now_secs() - 86'400;
    std::vector<MatchSpec> matches;
    for (std::uint64_t id : {1, 2, 3}) {
        MatchSpec m;
        m.match_id = id;
        m.reservation = id * 10;
        m.started_at = static_cast<std::uint32_t>(day_ago + static_cast<std::int64_t>(id) * 3000);
        matches.push_back(m);
    }
    start_installed(R"JS(
    await openArea("history");
    await click('.tabs button[data-view="sync"]');
    await until(() => textOf("#sync-state") !== "");
    await note("before", textOf("#sync-state"));
    // Every progress text the view shows, in order.
    const progress = [];
    new MutationObserver(() => {
      const shown = $("#sync-progress") ? textOf("#sync-progress-text") : "";
      if (shown && progress[progress.length - 1] !== shown) progress.push(shown);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    await type("#sync-source", "gc");
    await until(() => textOf("#sync-state") === "Ready to sync.");
    await note("ready", textOf("#sync-state"));
    await click("#sync-recent");
    await until(() => textOf("#sync-outcome") !== "");
    await until(() => !$("#sync-progress"));
    const facts = Object.fromEntries($$("#sync dt").map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
    await note("synced", { outcome: textOf("#sync-outcome"), failed: !!$("#sync-outcome.failed"), progress: progress,
      state: textOf("#sync-state"), synced: facts["Synced matches"] });
    await click('.tabs button[data-view="matches"]');
    await until(() => textOf("#history-total") === "3 matches");
    await note("listed", $$("#history-rows tbody tr").length);
    // Back on the sync view for its picture: the outcome stays.
    await click('.tabs button[data-view="sync"]');
    await until(() => textOf("#sync-outcome").startsWith("Sync complete") && textOf("#sync-state") === "Ready to sync.");
    await note("shown", true);
)JS", json{{"gsi", {{"installed", false}, {"port", 42779}}}}, matches);

    EXPECT_EQ(note("before"), json::parse("\"Not connected \u2014 connect your Steam matches to sync.\""));
    EXPECT_EQ(note("ready"), "Ready to sync.");
    const json synced = note("synced");
    EXPECT_EQ(synced.value("outcome", ""), "Sync complete: 3 new, 0 updated.") << synced;
    EXPECT_EQ(synced.value("failed", true), false);
    EXPECT_EQ(synced.value("state", ""), "Ready to sync.");
    EXPECT_EQ(synced.value("synced", ""), "3");
    // While the helper runs the bar has no total; then one step per match
    // stored, each shown as it comes.
    const json progress = synced.value("progress", json::array());
    ASSERT_FALSE(progress.empty()) << synced;
    EXPECT_EQ(progress.front(), "Syncing\u2026");
    EXPECT_EQ(progress.back(), "Syncing: 3 of 3") << progress;
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_EQ(progress[i], "Syncing: " + std::to_string(i) + " of 3") << progress;
    EXPECT_EQ(note("listed"), 3);
    EXPECT_EQ(note("shown"), true);
    screenshot("main-sync-complete.png");

    EXPECT_EQ(helper_runs(), 1);
    const auto sent = sent_types(file("steam.txt"));
    EXPECT_NE(std::find(sent.begin(), sent.end(), "9109"), sent.end()) << "the rank capture asked the Game Coordinator";
}

// A full back-fill whose look-up of newer matches Steam refuses still reads
// the match of the starting share code through the helper; the view shows
// its progress, and its outcome says both what it read and that the look-up
// was refused, with Steam's reason.
TEST_F(HistoryFront, ABackFillWhoseLookUpIsRefusedReadsTheQueuedMatchAndSaysBoth) {
    using namespace sync::testing;
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    testing::LoopbackHttpServer steam_api([](const testing::SeenRequest& r) {
        return r.path() == "/ICSGOPlayers_730/GetNextMatchSharingCode/v1/" ? testing::reply(403, "")
                                                                           : testing::reply(404, "");
    });
    MatchSpec m;
    m.started_at = static_cast<std::uint32_t>(unix_now_secs() - 86'400);
    const json stored = {{"gsi", {{"installed", false}, {"port", 42779}}},
                         {"steam", {{"apiKey", "K3Y+secret/1"}, {"steamId", "76561197960265834"}}},
                         {"integrations",
                          {{"matchAuthCode", "AAAA-BBBBB-CC&C"}, {"knownShareCode", "CSGO-aaaaa-bbbbb-ccccc-ddddd-eeeee"}}}};
    testing::ProbeSteps steps;
    start_installed(steps.script() + R"JS(
    await openArea("history");
    await click('.tabs button[data-view="sync"]');
    // Every progress text the view shows, in order.
    const progress = [];
    new MutationObserver(() => {
      const shown = $("#walk-progress") ? textOf("#walk-progress-text") : "";
      if (shown && progress[progress.length - 1] !== shown) progress.push(shown);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    await until(() => $("#walk-start"));
    await note("missing", textOf("#walk-missing"));
    await click("#walk-start");
    await until(() => textOf("#walk-outcome").startsWith("Back-fill done"));
    await note("walked", { outcome: textOf("#walk-outcome .said"), failed: !!$("#walk-outcome.failed"), progress: progress,
      failures: $$("#walk-outcome .said-failure").map((f) => (f.querySelector(".lead")?.textContent ?? "") + " | " + (f.querySelector(".failure-sentence")?.textContent ?? "")) });
    // Refreshing the user's seasons says what it did.
    await step();
    await click('.tabs button[data-view="ratings"]');
    await until(() => $("#own-refresh") && !$("#own-refresh").disabled);
    await click("#own-refresh");
    await until(() => textOf("#own-refresh-outcome") !== "" && !$("#own-refresh").disabled, 60000);
    await note("refreshed", { outcome: textOf("#own-refresh-outcome"), state: textOf("#own-seasons-state"),
      nothing: !!$("#own-refresh-outcome.nothing") });
)JS", stored, {m}, steam_api.url(""));

    EXPECT_EQ(note("missing"), "") << "every setting is there";
    const json walked = note("walked");
    EXPECT_EQ(walked.value("outcome", ""), "Back-fill done: 1 resolved, 0 pending, 0 failed.") << walked;
    EXPECT_EQ(walked.value("failures", json::array()),
              json::array({"Newer matches could not be looked up: | Steam rejected the request \u2014 check your Web API "
                           "key, SteamID64, and match auth code"}))
        << walked;
    EXPECT_EQ(walked.value("failed", false), true);
    EXPECT_EQ(walked.value("progress", json::array()), json::array({"Reading matches: 1 of 1"})) << walked;
    EXPECT_EQ(helper_runs(), 1);
    ASSERT_FALSE(steam_api.requests().empty());
    EXPECT_EQ(steam_api.requests()[0].query_value("knowncode"), "CSGO-aaaaa-bbbbb-ccccc-ddddd-eeeee");

    steps.release(1);
    const json refreshed = note("refreshed");
    ASSERT_TRUE(refreshed.is_object());
    EXPECT_NE(refreshed.value("outcome", ""), "") << refreshed;
    EXPECT_EQ(refreshed.value("outcome", "").find("undefined"), std::string::npos) << refreshed;
    // This Leetify knows no profile of the user: the refresh is no success.
    EXPECT_EQ(refreshed.value("state", "").rfind("Leetify has no profile", 0), 0u) << refreshed;
    EXPECT_EQ(refreshed.value("outcome", "").find("up to date"), std::string::npos) << refreshed;
    EXPECT_TRUE(refreshed.value("nothing", false)) << refreshed;
    const auto asked = steam_api.requests();
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const testing::SeenRequest& r) {
        return r.path() == "/api/profile/id/76561197960265834";
    })) << "the refresh asked Leetify for the user's seasons";
}

}  // namespace
}  // namespace qivo

namespace qivo {
namespace {

// A justice row hidden by the user stays hidden when the program starts
// again; the other one stays listed.
TEST_F(HistoryFront, AHiddenJusticeRowStaysHiddenAfterARestart) {
    fs::create_directories(data_dir());
    write_banned_players(data_dir());
    if (HasFatalFailure()) return;
    const std::string ids = R"JS(
    await click('nav button[data-area="history"]');
    await click('.tabs button[data-view="encounters"]');
    const listed = () => $$("#justice-rows tbody tr").map((r) => r.dataset.id);
)JS";
    if (!start(ids + R"JS(
    await until(() => listed().length === 2);
    await note("before", listed());
    await click('#justice-rows tr[data-id="76561198000000011"] button.hide');
    await until(() => listed().length === 1);
    await note("hidden", listed());
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    EXPECT_EQ(note("before"), json::array({"76561198000000011", "76561198000000022"}));
    EXPECT_EQ(note("hidden"), json::array({"76561198000000022"}));
    qivo_->signal(SIGTERM);
    ASSERT_EQ(qivo_->wait(std::chrono::seconds{20}), 0) << qivo_->err();
    qivo_.reset();

    ASSERT_TRUE(start(ids + R"JS(
    await until(() => $("#justice-counts"));
    await until(() => listed().length > 0);
    await note("restarted", listed());
)JS"));
    EXPECT_EQ(note("restarted"), json::array({"76561198000000022"}));
}

}  // namespace
}  // namespace qivo

namespace qivo {
namespace {

// Matches one after another from `first`, `apart` seconds between their
// starts, on `maps` in turn (the newest last), in one session; each a win
// of 13 : 8, its scoreboard `board` when given.
void write_run(const fs::path& data_dir, std::int64_t first, std::int64_t apart, const std::vector<std::string>& maps,
               int count, const std::vector<stats::ScoreboardPlayer>& board = {}) {
    fs::create_directories(data_dir);
    auto db = stats::open_stats_db(data_dir);
    ASSERT_TRUE(db) << db.error();
    auto lock = (*db)->lock();
    auto session = stats::insert_session(lock.conn(), first);
    ASSERT_TRUE(session) << session.error();
    for (int i = 0; i < count; ++i) {
        sync::SyncedMatch m;
        m.share_code = std::to_string(5000 + i) + "-1";
        m.mode = "competitive";
        m.result = "win";
        m.started_at = first + i * apart;
        m.duration = std::min<std::int64_t>(apart, 2100);
        m.score_self = 13;
        m.score_enemy = 8;
        m.rounds_played = 21;
        m.kills = 15 + i;
        m.deaths = 10;
        m.total_dmg = 21 * 80;
        m.scoreboard = board;
        ASSERT_TRUE(sync::upsert_synced_match(lock.conn(), m));
        // Written as such a name would stand in the database, whatever a
        // post or a sync lets through today.
        auto set = lock.conn().prepare("UPDATE matches SET map = ?1, session_id = ?2 WHERE id = last_insert_rowid()");
        ASSERT_TRUE(set) << set.error();
        ASSERT_TRUE(set->bind(1, maps[static_cast<std::size_t>(i) % maps.size()]));
        ASSERT_TRUE(set->bind(2, *session));
        ASSERT_TRUE(set->step());
    }
}

// The probe's look at a name as the window lays it out: its text, the tag
// and isolation it is shown with, how many lines it takes, whether it is cut
// with an ellipsis, and, for a name holding `word`, whether that word reads
// left to right on the screen (its first letter left of its last).
constexpr const char* kNameLayout = R"JS(
    const layoutOf = (el, word = "") => {
      const text = el.textContent, style = getComputedStyle(el), box = el.getBoundingClientRect();
      let forward = null;
      const at = word ? text.indexOf(word) : -1;
      if (at >= 0) {
        const node = el.firstChild, range = document.createRange();
        const left = (i) => { range.setStart(node, i); range.setEnd(node, i + 1); return range.getBoundingClientRect().left; };
        forward = left(at) < left(at + word.length - 1);
      }
      return { text, tag: el.tagName.toLowerCase(), bidi: style.unicodeBidi, lines: el.getClientRects().length,
        cut: el.scrollWidth > el.clientWidth && style.textOverflow === "ellipsis", forward, right: box.right };
    };
)JS";

// A map name of 128 letters with nowhere to break, and names carrying a
// right-to-left override and a terminal's colour escape: the list cuts the
// long name with an ellipsis so every column stays in the window, the match
// view shows it whole, wrapped inside its card; no control character is
// shown or turns the text after it around, in the list, the match view, its
// scoreboard and the players met.
TEST_F(HistoryFront, NamesNoMapHasStayInTheirColumnsAndTurnNothingAround) {
    const std::string long_map = "de_" + std::string(125, 'w');
    const std::string flipped = "de_dust2\u202Elive";
    const std::string coloured = "\x1b[31mcs_office";
    stats::ScoreboardPlayer self, other, wide;
    self.account_id = 101;
    self.steam_id64 = "76561197960265829";
    self.is_self = true;
    self.name = "me";
    self.score = 30;
    other.account_id = 102;
    other.steam_id64 = "76561197960265830";
    other.team = 1;
    other.name = "\u202Eradar";
    other.score = 20;
    wide = other;
    wide.account_id = 103;
    wide.steam_id64 = "76561197960265831";
    wide.name = std::string(90, 'M');
    wide.score = 10;
    write_run(data_dir(), kFirstStart, 2400, {coloured, flipped, long_map}, 3, {self, other, wide});
    if (HasFatalFailure()) return;
    {
        auto db = stats::open_stats_db(data_dir());
        ASSERT_TRUE(db) << db.error();
        auto lock = (*db)->lock();
        std::vector<stats::EncounterPlayer> met = {{"76561198000000033", "\u202Etneve", std::nullopt, true}};
        stats::record_match_encounters(lock.conn(), met, std::nullopt, flipped, kFirstStart, std::string("win"));
        // Banned since: the player is listed under the bans too.
        ASSERT_TRUE(lock.conn().exec("UPDATE scout_players SET banned_after_encounter = 1, vac_banned = 1, "
                                     "ban_seen_at = " + std::to_string(kFirstStart + 86400)));
    }
    if (!start(std::string(kNameLayout) + R"JS(
    await openArea("history");
    await until(() => rows().length === 3);
    const area = $("main.area");
    const list = $$("#history-rows tbody tr").map((r) => ({ map: layoutOf(r.querySelector(".map .name-text"), "live"),
      lastRight: r.lastElementChild.getBoundingClientRect().right }));
    await note("list", { rows: list, areaRight: area.getBoundingClientRect().right, overflow: area.scrollWidth - area.clientWidth });
    $("#history-rows tbody tr").click();
    await until(() => $("#match .scoreline .map .name-text"));
    const card = $("#match").getBoundingClientRect();
    await note("match", { map: layoutOf($("#match .scoreline .map .name-text")), cardRight: card.right,
      players: $$("#match .scoreboard td.player .name-text").map((el) => layoutOf(el, "radar")),
      overflow: area.scrollWidth - area.clientWidth });
    $$("#history-rows tbody tr")[1].click();
    await until(() => textOf("#match .scoreline .map").includes("dust2"));
    await note("flipped", layoutOf($("#match .scoreline .map .name-text"), "live"));
    await click('.tabs button[data-view="encounters"]');
    await type("#encounter-id", "76561198000000033");
    await click("#encounters button[type=submit]");
    await until(() => $("#encounter-rows tbody tr"));
    await until(() => $("#justice-rows tbody tr"));
    await note("met", { row: [...$("#encounter-rows tbody tr").cells].map((td) => td.textContent),
      map: layoutOf($("#encounter-rows tbody td .name-text"), "live"),
      banned: layoutOf($("#justice-rows tbody td .name-text"), "tneve"), bannedRow: [...$("#justice-rows tbody tr").cells].map((td) => td.textContent) });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json list = note("list");
    ASSERT_TRUE(list.is_object());
    ASSERT_EQ(list["rows"].size(), 3u) << list;
    EXPECT_LE(list["overflow"].get<double>(), 0.0) << "nothing reaches past the window's edge: " << list;
    for (const json& row : list["rows"]) {
        EXPECT_LE(row["lastRight"].get<double>(), list["areaRight"].get<double>()) << row;
        EXPECT_EQ(row["map"]["tag"], "bdi") << row;
        EXPECT_EQ(row["map"]["bidi"], "isolate") << row;
        EXPECT_EQ(row["map"]["lines"], 1) << row;
    }
    // The newest first: the long name, cut; the override and the escape left out.
    EXPECT_EQ(list["rows"][0]["map"]["text"], long_map);
    EXPECT_TRUE(list["rows"][0]["map"]["cut"].get<bool>()) << list;
    EXPECT_EQ(list["rows"][1]["map"]["text"], "de_dust2live");
    EXPECT_EQ(list["rows"][1]["map"]["forward"], true) << list;
    EXPECT_FALSE(list["rows"][1]["map"]["cut"].get<bool>()) << list;
    EXPECT_EQ(list["rows"][2]["map"]["text"], "[31mcs_office");

    const json match = note("match");
    ASSERT_TRUE(match.is_object());
    EXPECT_EQ(match["map"]["text"], long_map) << "whole in the match view";
    EXPECT_GE(match["map"]["lines"].get<int>(), 2) << "wrapped: " << match;
    EXPECT_FALSE(match["map"]["cut"].get<bool>()) << match;
    EXPECT_LE(match["map"]["right"].get<double>(), match["cardRight"].get<double>()) << match;
    EXPECT_LE(match["overflow"].get<double>(), 0.0) << match;
    ASSERT_EQ(match["players"].size(), 3u) << match;
    std::vector<std::string> players;
    for (const json& p : match["players"]) {
        players.push_back(p["text"]);
        EXPECT_LE(p["right"].get<double>(), match["cardRight"].get<double>()) << p;
        EXPECT_EQ(p["bidi"], "isolate") << p;
    }
    EXPECT_NE(std::find(players.begin(), players.end(), "radar"), players.end()) << match;
    EXPECT_NE(std::find(players.begin(), players.end(), std::string(90, 'M')), players.end()) << match;
    for (const json& p : match["players"]) {
        if (p["text"] == "radar") {
            EXPECT_EQ(p["forward"], true) << p;
        }
    }

    const json flipped_view = note("flipped");
    EXPECT_EQ(flipped_view["text"], "de_dust2live") << flipped_view;
    EXPECT_EQ(flipped_view["forward"], true) << flipped_view;

    const json met = note("met");
    ASSERT_TRUE(met.is_object());
    EXPECT_EQ(met["map"]["text"], "de_dust2live") << met;
    EXPECT_EQ(met["map"]["forward"], true) << met;
    // As Matches writes a result.
    EXPECT_EQ(met["row"][3], "Win") << met;
    EXPECT_EQ(met["banned"]["text"], "tneve") << met;
    EXPECT_EQ(met["banned"]["forward"], true) << met;
    EXPECT_NE(met["bannedRow"][2].get<std::string>().find(" · Win"), std::string::npos) << met;
}

// "Refresh my seasons" ends in what the refresh came to: with seasons read
// before, Leetify failing (HTTP 500) says they could not be read and that the
// list is as last read, in the outcome and beside the list; Leetify then
// answering that it has no profile says that instead. The words that the
// refresh is under way never outlast it.
TEST_F(HistoryFront, ARefreshOfTheSeasonsEndsInWhatItCameTo) {
    constexpr const char* kOwnId = "76561197960265834";
    std::atomic<int> leetify_status{500};
    testing::LoopbackHttpServer leetify([&](const testing::SeenRequest& r) {
        if (r.path() != std::string("/api/profile/id/") + kOwnId) return testing::reply(404, "");
        return testing::reply(leetify_status.load(), leetify_status.load() == 404 ? "{\"error\":\"not found\"}" : "oops");
    });
    const std::int64_t read_at = unix_now_secs() - 3600;
    const json stored = {{"gsi", {{"installed", false}, {"port", 42783}}},
                         {"steam", {{"steamId", kOwnId}}},
                         {"premierOwnSeasons", {{"schemaVersion", 1}, {"steamId64", kOwnId}, {"status", "ok"}, {"fetchedAt", read_at},
                                                {"lastKnownLatestCompleted", nullptr}, {"seasons", json::array()}}}};
    testing::ProbeSteps steps;
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    auto env = probe_env(stored, testing::probe_script(std::string(kRows) + steps.script() + R"JS(
    const WAITING = "Reading your seasons again: the list updates as soon as they are read.";
    // Every outcome the refresh showed, in order.
    const said = [];
    await until(() => document.body);
    new MutationObserver(() => {
      const now = textOf("#own-refresh-outcome");
      if (now && said[said.length - 1] !== now) said.push(now);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    const refresh = async () => {
      said.length = 0;
      await click("#own-refresh");
      await until(() => textOf("#own-refresh-outcome") !== "" && textOf("#own-refresh-outcome") !== WAITING
        && !$("#own-refresh").disabled, 90000);
      return { said: [...said], outcome: textOf("#own-refresh-outcome"), failed: !!$("#own-refresh-outcome.failed"),
        nothing: !!$("#own-refresh-outcome.nothing"), state: textOf("#own-seasons-state") };
    };
    await openArea("history");
    await click('.tabs button[data-view="ratings"]');
    await until(() => $("#own-seasons-state") && !$("#own-refresh").disabled);
    await note("failing", await refresh());
    await step();
    await note("none", await refresh());
)JS"));
    env.set["QIVO_PAGE_PROBE_SERVICES"] = leetify.url("");
    qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env);

    const json failing = note("failing", 180s);
    ASSERT_TRUE(failing.is_object());
    EXPECT_TRUE(failing["failed"].get<bool>()) << failing;
    const std::string outcome = failing["outcome"];
    EXPECT_NE(outcome.find("could not be read"), std::string::npos) << failing;
    EXPECT_NE(outcome.find("as last read on"), std::string::npos) << failing;
    EXPECT_EQ(failing["state"].get<std::string>().rfind("Your seasons could not be read from Leetify just now", 0), 0u) << failing;
    EXPECT_NE(failing["state"].get<std::string>().find("as last read on"), std::string::npos) << failing;
    EXPECT_EQ(failing["state"].get<std::string>().find("Reading them again"), std::string::npos) << failing;

    leetify_status = 404;
    steps.release(1);
    const json none = note("none", 180s);
    ASSERT_TRUE(none.is_object());
    EXPECT_EQ(none["outcome"].get<std::string>().rfind("Leetify has no profile for your Steam account yet", 0), 0u) << none;
    EXPECT_TRUE(none["nothing"].get<bool>()) << none;
    EXPECT_EQ(none["state"].get<std::string>().rfind("Leetify has no profile for your Steam account yet (read ", 0), 0u) << none;
    // What the second refresh said: under way at most, then its end; nothing of the first.
    for (const json& text : none["said"])
        EXPECT_EQ(text.get<std::string>().find("could not be read"), std::string::npos) << none;
    const json disk = on_disk()["premierOwnSeasons"];
    EXPECT_EQ(disk["status"], "none") << disk;
    EXPECT_GT(disk["fetchedAt"].get<std::int64_t>(), read_at) << disk;
}

// Eighteen matches within twenty minutes: Trends spans those twenty minutes
// with a little room, not the day around them.
TEST_F(HistoryFront, TrendsOfOneEveningSpanThatEvening) {
    write_run(data_dir(), kFirstStart, 70, {"de_mirage"}, 18);
    if (HasFatalFailure()) return;
    if (!start(R"JS(
    await openArea("history");
    await until(() => $("#trend-chart") && $("#trend-chart").dataset.to && $("#trend-chart").dataset.points === "18");
    await note("trend", { from: Number($("#trend-chart").dataset.from), to: Number($("#trend-chart").dataset.to) });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    const json trend = note("trend");
    ASSERT_TRUE(trend.is_object());
    const double first = kFirstStart, last = kFirstStart + 17 * 70;
    EXPECT_LE(trend["from"].get<double>(), first) << trend;
    EXPECT_GE(trend["to"].get<double>(), last) << trend;
    EXPECT_LE(trend["to"].get<double>() - trend["from"].get<double>(), 2 * (last - first)) << trend;
}

}  // namespace
}  // namespace qivo

namespace qivo {
namespace {

// Not a test: the figures of the area switches a user waits for, over a
// history of 10,000 matches. From the click on an area's entry to two frames
// after the area is current, each area opened five times (the first opening
// apart), with for each opening when the page had drawn it, when its styles
// and layout were done (asked for at once) and when its first frame began;
// printed, never compared with a bound. Run it on a quiet machine
// with --gtest_also_run_disabled_tests --gtest_filter=*AreaSwitchFigures.
TEST_F(HistoryFront, DISABLED_AreaSwitchFigures) {
    write_matches(2000);
    if (!start(R"JS(
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    await until(() => $$("nav button[data-area]").length && $("main.area"));
    const areas = $$("nav button[data-area]").map((b) => b.dataset.area);
    const figures = {}, parts = {};
    for (let round = 0; round < 6; ++round) {
      for (const id of areas) {
        const away = areas.find((a) => a !== id);
        if ($("main#area-" + id)) { await openArea(away); await until(() => $("main#area-" + away)); }
        await frame(); await frame();
        // When the area's page is in the document: its drawing by the page's code is done.
        let drawn = 0, laidOut = 0;
        const seen = new MutationObserver(() => {
          if (drawn || !$("main#area-" + id)) return;
          drawn = performance.now();
          // Its styles and layout, asked for at once.
          void $("main.area").scrollHeight;
          laidOut = performance.now();
        });
        seen.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["id"] });
        const began = performance.now();
        $('nav button[data-area="' + id + '"]').click();
        // Looked for at every frame, not at the probe's own pace.
        while (!$("main#area-" + id)) await frame();
        const shown = performance.now();
        await frame(); await frame();
        seen.disconnect();
        (figures[id] ??= []).push(Math.round(performance.now() - began));
        (parts[id] ??= []).push([Math.round((drawn || shown) - began), Math.round((laidOut || shown) - began), Math.round(shown - began)]);
        await new Promise((r) => setTimeout(r, 300));
      }
    }
    await note("figures", { figures, parts, mapped: Math.round(performance.timing.loadEventEnd - performance.timing.navigationStart) });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    const json figures = note("figures", 600s);
    ASSERT_TRUE(figures.is_object());
    for (const auto& [area, times] : figures["figures"].items()) {
        std::vector<int> later;
        for (std::size_t i = 1; i < times.size(); ++i) later.push_back(times[i].get<int>());
        std::sort(later.begin(), later.end());
        std::printf("%-10s first %4d ms, then %d-%d ms (median %d); drawn/laid out/first frame after:", area.c_str(),
                    times[0].get<int>(), later.front(), later.back(), later[later.size() / 2]);
        for (const json& p : figures["parts"][area])
            std::printf(" %d/%d/%d", p[0].get<int>(), p[1].get<int>(), p[2].get<int>());
        std::printf("\n");
    }
    std::printf("page loaded %d ms after its start\n", figures["mapped"].get<int>());
}

}  // namespace
}  // namespace qivo
