// The Scouting area, the live scout strip and the dossier in the real program
// on a private X server. The roster comes the way it comes in a match: the
// game's posts name the map, the user and the teammates the user spectates;
// the co-play child (this program on the fake Steam client library) reads
// who the user was matched with; the look-ups go to the tests' own Steam,
// Leetify and FACEIT services on 127.0.0.1. The strip is shown over a
// painted scoreboard in a window titled like the game's, read by the real
// capture and Tesseract while the scoreboard key is held down through XTest.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "probe_script.hpp"
#include "probe_steps.hpp"
#include "probed_program.hpp"
#include "screenshot.hpp"
#include "support/http_client.hpp"
#include "support/json_reply.hpp"
#include "support/named_process.hpp"
#include "support/roster_services.hpp"
#include "support/scoreboard_painter.hpp"
#include "support/x_client.hpp"
#include "stats/stats_db.hpp"
#include "x_windows.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using Kind = testing::FakeRosterServices::Kind;

constexpr std::uint64_t kSteamIdBase = 76561197960265728ULL;
constexpr const char* kScoutFrontToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kMap = "de_ancient";

std::uint32_t account_of(const std::string& steam_id64) {
    return static_cast<std::uint32_t>(std::stoull(steam_id64) - kSteamIdBase);
}

// The painted players: the user first, four teammates, five enemies. Two of
// the enemies played their recent matches together (a party, as Leetify
// knows it) and two are Steam friends of each other (a stack).
const testing::PaintedPlayer& self_player() { return testing::painted_players()[0]; }
std::string id_at(std::size_t i) { return testing::painted_players()[i].steam_id64; }
const std::set<std::string> kPartyPair{"76561198000000006", "76561198000000007"};
const std::set<std::string> kStackPair{"76561198000000009", "76561198000000010"};

// One number per player, so every figure tells whose it is.
int nth(const std::string& id) { return std::stoi(id.substr(id.size() - 2)); }

class ScoutFront : public testing::ProbedProgram {
protected:
    ScoutFront() : ProbedProgram(1920, 1080) { answer_services(); }

    // The Steam Web API knows every painted player under the name the
    // scoreboard shows; Leetify and FACEIT have a profile for each.
    void answer_services() {
        std::set<std::string> ids;
        for (const auto& p : testing::painted_players()) ids.insert(p.steam_id64);
        services_.set_known(ids);
        services_.answer(Kind::Summaries, summaries_answer());
        services_.answer(Kind::FriendList, [](const testing::SeenRequest& r) {
            const std::string id = r.query_value("steamid").value_or("");
            json friends = json::array({{{"steamid", "76561198000000099"}}});
            if (kStackPair.contains(id))
                for (const auto& other : kStackPair)
                    if (other != id) friends.push_back({{"steamid", other}});
            return testing::json_reply({{"friendslist", {{"friends", friends}}}});
        });
        services_.answer(Kind::LeetifyPublic, leetify_answer());
        services_.answer(Kind::FaceitAccount, faceit_answer());
        services_.answer(Kind::FaceitStats, [](const testing::SeenRequest&) {
            return testing::json_reply({{"lifetime", {{"Win Rate %", "51"}, {"K/D Ratio", "1.05"}, {"Matches", "420"}}}});
        });
    }
    // Steam's profile summary of each painted player asked for but `unknown`.
    static testing::FakeRosterServices::Handler summaries_answer(std::string unknown = "") {
        return [unknown](const testing::SeenRequest& r) {
            json players = json::array();
            const std::string asked = r.query_value("steamids").value_or("");
            for (const auto& p : testing::painted_players())
                if (asked.find(p.steam_id64) != std::string::npos && p.steam_id64 != unknown)
                    players.push_back({{"steamid", p.steam_id64}, {"personaname", p.name},
                                       {"communityvisibilitystate", 3}, {"timecreated", 1'400'000'000},
                                       {"loccountrycode", "DE"}});
            return testing::json_reply({{"response", {{"players", players}}}});
        };
    }
    // Leetify's profile of each painted player, the party pair listing each
    // other as recent teammates.
    static testing::FakeRosterServices::Handler leetify_answer() {
        return [](const testing::SeenRequest& r) {
            const std::string id = r.query_value("steam64_id").value_or("");
            json mates = json::array();
            if (kPartyPair.contains(id))
                for (const auto& other : kPartyPair)
                    if (other != id) mates.push_back({{"steam64_id", other}, {"recent_matches_count", 9}});
            return testing::json_reply({{"winrate", 0.5},
                                        {"total_matches", 300},
                                        {"privacy_mode", "public"},
                                        {"ranks", {{"leetify", nth(id) / 10.0}, {"premier", 10000 + 1000 * nth(id)}}},
                                        {"rating", {{"aim", 50 + nth(id)}}},
                                        {"recent_matches", json::array({{{"outcome", "win"}}, {{"outcome", "loss"}}})},
                                        {"recent_teammates", mates}});
        };
    }
    // FACEIT's account of each painted player.
    static testing::FakeRosterServices::Handler faceit_answer() {
        return [](const testing::SeenRequest& r) {
            const std::string id = r.query_value("game_player_id").value_or("");
            return testing::json_reply({{"player_id", "pid-" + id},
                                        {"nickname", "fc" + std::to_string(nth(id))},
                                        {"games", {{"cs2", {{"faceit_elo", 1000 + nth(id)}, {"skill_level", 1 + nth(id) % 10}}}}}});
        };
    }

    // Steam with the game and the user signed in, named by Steam's registry
    // file under the program's home, and the game's video settings in
    // exclusive fullscreen.
    void make_game() {
        const fs::path steam = tmp_ / "Steam";
        fs::create_directories(steam / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "cfg");
        const fs::path video = video_file();
        fs::create_directories(video.parent_path());
        testing::write_file(video, "\"video.cfg\"\n{\n\t\"Version\"\t\t\"15\"\n\t\"setting.defaultres\"\t\t\"1920\"\n"
                                   "\t\"setting.fullscreen\"\t\t\"1\"\n\t\"setting.nowindowborder\"\t\t\"0\"\n}\n");
        fs::create_directories(tmp_ / "home" / ".steam");
        testing::write_file(tmp_ / "home" / ".steam" / "registry.vdf",
                            "\"Registry\"\n{\n\"HKCU\"\n{\n\"Software\"\n{\n\"Valve\"\n{\n\"Steam\"\n{\n\"SteamPath\" \"" +
                                steam.string() + "\"\n\"ActiveProcess\"\n{\n\"ActiveUser\" \"" +
                                std::to_string(account_of(self_player().steam_id64)) + "\"\n}\n}\n}\n}\n}\n}\n");
    }
    fs::path video_file() const {
        return tmp_ / "Steam" / "userdata" / std::to_string(account_of(self_player().steam_id64)) / "730" / "local" /
               "cfg" / "cs2_video.txt";
    }

    // The program and its co-play child run from a folder of their own with
    // the fake Steam client library where the program looks for Steam's.
    fs::path install_program() {
        const fs::path bin = tmp_ / "bin";
        fs::create_directories(bin / "binaries");
        fs::copy_file(QIVO_PAGE_PROBE, bin / "qivo", fs::copy_options::overwrite_existing);
        // Without it, as on a computer without Steam for Windows, the
        // co-play reading finds no library to load.
        if (coplay_library_)
            fs::copy_file(fs::path(QIVO_FAKE_STEAM_DIR) / "full" / "steam_api64.dll", bin / "binaries" / "steam_api64.dll",
                          fs::copy_options::overwrite_existing);
        // Steam's co-play list: everybody else of the painted match, just now.
        std::string script = "self_name " + std::string(self_player().name) + "\n";
        for (std::size_t i = 1; i < testing::painted_players().size(); ++i) {
            const auto& p = testing::painted_players()[i];
            script += "coplay " + std::string(p.steam_id64) + " 730 now-100\nname " + p.steam_id64 + " " + p.name + "\n";
        }
        testing::write_file(tmp_ / "steam_script.txt", script);
        return bin / "qivo";
    }

    json stored() const {
        return {{"gsi", {{"token", kScoutFrontToken}, {"installed", false}, {"port", 42776}}},
                {"steam", {{"apiKey", "TESTKEY"}, {"steamId", self_player().steam_id64}}},
                {"remoteConfig", {{"runtime_keys", {{"QIVO_FACEIT_KEY", "FAKE-KEY"}}}}}};
    }

    // Starts the program with `script`, the game running unless `game` is
    // false.
    bool start(const std::string& script, json settings, bool game = true) {
        if (x_.display().empty()) return false;
        if (composited_) with_compositor();
        if (game && !game_) game_.emplace("cs2.exe");
        make_game();
        program_ = install_program();
        env_ = probe_env(settings, script);
        env_.set["HOME"] = (tmp_ / "home").string();
        env_.set["QIVO_PAGE_PROBE_SERVICES"] = services_.base();
        env_.set["QIVO_FAKE_STEAM_SCRIPT"] = (tmp_ / "steam_script.txt").string();
        env_.unset.push_back("QIVO_COPLAY_APPID");
        qivo_.emplace(program_.string(), std::vector<std::string>{}, env_);
        return true;
    }
    // Ends the program and starts it again with another script, on the
    // settings file as the first run left it.
    void restart(const std::string& script) {
        qivo_->signal(SIGTERM);
        ASSERT_EQ(qivo_->wait(20s), 0) << qivo_->err();
        qivo_.reset();
        testing::write_file(tmp_ / "probe.js", script);
        qivo_.emplace(program_.string(), std::vector<std::string>{}, env_);
    }

    // The game's posts: the user in a live Premier match on CT (or `side`),
    // then the four teammates the user spectates.
    void post_match(std::uint16_t port, const std::string& side = "CT") {
        const std::string self = self_player().steam_id64;
        auto post = [&](const json& body) {
            auto reply = testing::http_request(port, "POST", "/", body.dump());
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, 200);
        };
        const json map = {{"name", kMap}, {"mode", "premier"}, {"phase", "live"}, {"round", 4},
                          {"team_ct", {{"score", 2}}}, {"team_t", {{"score", 2}}}};
        post({{"auth", {{"token", kScoutFrontToken}}}, {"provider", {{"name", "Counter-Strike 2"}, {"steamid", self}}},
              {"map", map},
              {"player", {{"steamid", self}, {"name", self_player().name}, {"team", side}, {"activity", "playing"}}}});
        for (std::size_t i = 1; i < 5; ++i) {
            last_post_ = {{"auth", {{"token", kScoutFrontToken}}},
                          {"provider", {{"name", "Counter-Strike 2"}, {"steamid", self}}},
                          {"map", map},
                          {"player", {{"steamid", id_at(i)}, {"name", testing::painted_players()[i].name}, {"team", side}}}};
            post(last_post_);
        }
    }

    // The match's posts once the page noted the game link's port, kept
    // coming, until the page notes the roster ready.
    void play_until_roster_ready() {
        const json port = note("port");
        ASSERT_TRUE(port.is_number()) << qivo_->err();
        post_match(port.get<std::uint16_t>());
        keep_posting(port.get<std::uint16_t>());
        ASSERT_EQ(note("roster_ready", 100s), true) << scout_log();
    }

    // The game's last post again every 3 s, as the game sends its state
    // again while nothing changes: on a slow run the link is then not taken
    // for lost (15 s without a post), which would forget the user's name.
    void keep_posting(std::uint16_t port) {
        heartbeat_ = std::jthread([port, body = last_post_.dump()](std::stop_token stop) {
            while (!stop.stop_requested()) {
                for (int i = 0; i < 30 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
                if (!stop.stop_requested()) (void)testing::http_request(port, "POST", "/", body);
            }
        });
    }

    // The game's window with its scoreboard painted, titled like the game's,
    // of the game's process, in front.
    void show_game_window(testing::XClient& x) {
        const auto board = testing::paint_scoreboard(testing::BoardLayout{});
        const xcb_window_t game = x.picture_window(0, 0, board.image.pixels, 1920, 1080);
        x.set_title(game, "Counter-Strike 2");
        x.set_title(game, "Counter-Strike 2", false);
        x.set_pid(game, static_cast<std::uint32_t>(game_->pid()));
        x.map(game);
        x.focus(game);
    }

    // The scout log of this run.
    std::string scout_log() const {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(tmp_ / "run", ec))
            if (e.path().filename() == "qivo_scout_roster.log") return testing::read_file(e.path()).value_or("");
        return {};
    }

    // The desktop draws see-through windows (the strip and the dossier show
    // only there); the program's folder holds Steam's client library.
    bool composited_ = true;
    bool coplay_library_ = true;
    testing::FakeRosterServices services_;
    std::optional<testing::NamedProcess> game_;
    fs::path program_;
    testing::EnvChange env_;
    json last_post_;
    // Last, so that it stops first: before the program does.
    std::jthread heartbeat_;
};

// The probe's helper: what the Scouting view shows of each player.
constexpr const char* kRosterRows = R"JS(
    const rosterRows = () => $$("#roster-players tr[data-id]").map((r) => ({
      id: r.dataset.id,
      team: r.closest(".team").dataset.team,
      name: r.querySelector(".name").textContent,
      self: r.classList.contains("self"),
      party: r.dataset.party,
      stack: r.dataset.stack,
      rating: r.querySelector(".rating").textContent,
      leetify: r.querySelector(".leetify").textContent,
      faceit: r.querySelector(".faceit").textContent,
      lookups: r.querySelector(".lookups").textContent,
    }));
    const heading = (team) => textOf('.team[data-team="' + team + '"] h3');
)JS";

// Ten players on two sides, every look-up's figures, the party and the
// stack grouped and the user marked; a new side from the game redraws it.
TEST_F(ScoutFront, TheScoutingViewShowsTheLiveRosterAndFollowsItsUpdates) {
    testing::ProbeSteps steps;
    if (!start(testing::probe_script(steps.script() + kRosterRows + R"JS(
    await note("port", (await q.invoke("gsi_status")).port);
    await openArea("scouting");
    const done = (rows) => rows.length === 10 && rows.every((r) => r.lookups.includes("Steam: found") &&
      r.lookups.includes("Leetify: found") && r.lookups.includes("FACEIT: found")) &&
      rows.filter((r) => r.team === "own").length === 5 && rows.filter((r) => r.party !== "").length >= 2;
    await until(() => done(rosterRows()), 80000);
    await note("roster", { rows: rosterRows(), own: heading("own"), enemy: heading("enemy"), status: textOf("#roster-status") });
    await step();
    // The test posted the user on the other side.
    await until(() => heading("own").includes("· T") && heading("enemy").includes("· CT"));
    await note("switched", { own: heading("own"), enemy: heading("enemy") });
)JS"),
               stored()))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json port = note("port");
    ASSERT_TRUE(port.is_number()) << qivo_->err();
    post_match(port.get<std::uint16_t>());

    const json shown = note("roster", 100s);
    ASSERT_TRUE(shown.is_object()) << scout_log() << qivo_->err();
    EXPECT_EQ(shown["status"], "Roster ready");
    EXPECT_NE(shown["own"].get<std::string>().find("· CT"), std::string::npos) << shown["own"];
    EXPECT_NE(shown["enemy"].get<std::string>().find("· T"), std::string::npos) << shown["enemy"];
    std::map<std::string, json> by_id;
    for (const json& row : shown["rows"]) by_id[row["id"].get<std::string>()] = row;
    ASSERT_EQ(by_id.size(), 10u) << shown;
    for (std::size_t i = 0; i < testing::painted_players().size(); ++i) {
        const auto& p = testing::painted_players()[i];
        const json& row = by_id[p.steam_id64];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(row["name"], p.name);
        EXPECT_EQ(row["team"], i < 5 ? "own" : "enemy");
        EXPECT_EQ(row["self"], i == 0);
        // Leetify's rating and Premier, FACEIT's level and Elo: each the player's own.
        const int n = nth(p.steam_id64);
        EXPECT_NE(row["leetify"].get<std::string>().find("Premier " + std::to_string(10000 + 1000 * n)), std::string::npos)
            << row["leetify"];
        EXPECT_NE(row["faceit"].get<std::string>().find(std::to_string(1000 + n)), std::string::npos) << row["faceit"];
        EXPECT_EQ(row["party"] != "", kPartyPair.contains(p.steam_id64) || kStackPair.contains(p.steam_id64));
        EXPECT_EQ(row["stack"] != "", kStackPair.contains(p.steam_id64));
    }
    // The party's two players share a number, and so do the stack's, and
    // each group's rows stand together.
    EXPECT_EQ(by_id["76561198000000006"]["party"], by_id["76561198000000007"]["party"]);
    EXPECT_EQ(by_id["76561198000000009"]["stack"], by_id["76561198000000010"]["stack"]);
    EXPECT_NE(by_id["76561198000000006"]["party"], by_id["76561198000000009"]["party"]);
    std::vector<std::string> order;
    for (const json& row : shown["rows"]) order.push_back(row["id"].get<std::string>());
    auto at = [&](const char* id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_EQ(std::abs(at("76561198000000006") - at("76561198000000007")), 1);
    EXPECT_EQ(std::abs(at("76561198000000009") - at("76561198000000010")), 1);
    EXPECT_TRUE(write_settled_screenshot(x_.display(), "scouting-roster.png"));

    // The user is on T now: the program publishes again, the view follows.
    post_match(port.get<std::uint16_t>(), "T");
    steps.release(1);
    const json switched = note("switched");
    EXPECT_TRUE(switched.is_object()) << switched;
}

// The strip's switch and what it shows are kept in the settings file and
// read back at the next start; the fullscreen fix rewrites the game's video
// settings while the game is closed; the scoreboard-key trigger installs
// into the game's cfg folder.
TEST_F(ScoutFront, TheLiveScoutSettingsAreKeptAndTheFixesApplied) {
    testing::ProbeSteps steps;
    if (!start(testing::probe_script(steps.script() + R"JS(
    await openArea("scouting");
    await until(() => $("#livescout-enabled") && $("#livescout-enabled").checked && $("#badge-faceit").checked);
    $("#livescout-enabled").click();
    $("#badge-faceit").click();
    await click("#livescout-save");
    await until(() => textOf("#livescout-outcome") === "Saved.");
    await note("saved", await q.invoke("live_scout_get_config"));

    await until(() => textOf("#fullscreen-mode") === "exclusive fullscreen");
    await click("#fullscreen-fix");
    await until(() => textOf("#fullscreen-outcome") !== "");
    await until(() => textOf("#fullscreen-mode") !== "exclusive fullscreen", 10000).catch(() => {});
    await note("fixed", { outcome: textOf("#fullscreen-outcome"), failed: !!$("#fullscreen-outcome.failed"), mode: textOf("#fullscreen-mode") });

    await until(() => textOf("#trigger-state") === "not installed");
    await click("#trigger-install");
    await until(() => textOf("#trigger-state") === "installed");
    await note("trigger", { outcome: textOf("#trigger-outcome"), path: textOf("#trigger-path") });
    await step();
    await click("#trigger-uninstall");
    await until(() => textOf("#trigger-state") === "not installed");
    await note("untriggered", textOf("#trigger-outcome"));
)JS"),
               stored(), false))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json want = {{"enabled", false}, {"badges", {{"rating", true}, {"leetify", true}, {"faceit", false}, {"marks", true}}}};
    EXPECT_EQ(note("saved"), want);
    EXPECT_EQ(on_disk()["liveScout"], want);

    const json fixed = note("fixed");
    EXPECT_EQ(fixed["outcome"], "Done \u2014 CS2 will use Fullscreen Windowed from its next launch.") << fixed;
    EXPECT_EQ(fixed["failed"], false);
    EXPECT_EQ(fixed["mode"], "fullscreen windowed or windowed");
    const std::string video = testing::read_file(video_file()).value_or("");
    EXPECT_NE(video.find("\"setting.fullscreen\"\t\t\"0\""), std::string::npos) << video;
    EXPECT_NE(video.find("\"setting.nowindowborder\"\t\t\"1\""), std::string::npos) << video;

    const json trigger = note("trigger");
    const fs::path cfg = tmp_ / "Steam" / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "cfg";
    EXPECT_EQ(trigger["path"], (cfg / "qivo_scout.cfg").string());
    EXPECT_TRUE(fs::exists(cfg / "qivo_scout.cfg"));
    EXPECT_NE(testing::read_file(cfg / "autoexec.cfg").value_or("").find("exec qivo_scout"), std::string::npos);
    EXPECT_EQ(trigger["outcome"], "Installed at " + (cfg / "qivo_scout.cfg").string() + ". Restart CS2 for it to take effect.");
    EXPECT_TRUE(write_settled_screenshot(x_.display(), "scouting-settings.png"));
    steps.release(1);
    EXPECT_EQ(note("untriggered"), "Removed: the scoreboard key shows the scoreboard only. Restart CS2 for it to take effect.");
    EXPECT_FALSE(fs::exists(cfg / "qivo_scout.cfg"));
    EXPECT_NE(testing::read_file(cfg / "autoexec.cfg").value_or("").find("bind \"tab\" \"+showscores\""), std::string::npos);

    // The program reads the kept settings at its next start.
    restart(testing::probe_script(R"JS(
    await openArea("scouting");
    await until(() => $("#livescout-enabled") && !$("#livescout-enabled").checked);
    await note("read_back", { cfg: await q.invoke("live_scout_get_config"), faceit: $("#badge-faceit").checked, rating: $("#badge-rating").checked });
)JS"));
    EXPECT_EQ(note("read_back"), (json{{"cfg", want}, {"faceit", false}, {"rating", true}}));
}

using testing::find_window;
using testing::viewable;

struct Box {
    int x, y, width, height;
};
// Where that window lies on the screen.
std::optional<Box> frame_of(testing::XClient& x, const std::string& title) {
    auto w = find_window(x, title);
    if (!w) return std::nullopt;
    auto* g = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), *w), nullptr);
    if (!g) return std::nullopt;
    const Box out{g->x, g->y, g->width, g->height};
    std::free(g);
    return out;
}

// Polls until the window of that title is (not) viewable, for up to 20 s.
bool becomes(testing::XClient& x, const std::string& title, bool shown) {
    for (int i = 0; i < 200; ++i) {
        if (viewable(x, title) == std::optional<bool>(shown)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

void scoreboard_key(testing::XClient& x, bool down) {
    const std::uint8_t tab = x.keycode_of(0xff09);
    xcb_test_fake_input(x.connection(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, tab, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    x.sync();
}

// The strip page's probe: the time each push of rows reached the page and
// the time the program answered its acknowledgement.
constexpr const char* kStripProbe = R"JS(
    if (label === "main") {
      await note("port", (await q.invoke("gsi_status")).port);
      await until(async () => (await q.invoke("roster_get_live")).players.filter((p) => p.enriched).length === 10, 80000);
      await note("roster_ready", true);
      // The scoreboard's ratings reach the roster once the key was held a while.
      await until(async () => (await q.invoke("roster_get_live")).players.filter((p) => p.csRating != null).length >= 8, 90000);
      await openArea("scouting");
      await until(() => rosterRows().filter((r) => /^[0-9][0-9,.\u00a0\u202f]{3,}$/.test(r.rating)).length >= 8);
      await click("#test-scan");
      await until(() => $("#test-scan-result") && !$("#test-scan").disabled, 60000);
      await note("test_scan", { rows: rosterRows(), result: textOf("#test-scan-result"), outcome: textOf("#test-scan-outcome"),
        self: textOf("#test-scan-self"), ratings: textOf("#test-scan-ratings"), unranked: textOf("#test-scan-unranked") });
    } else if (label === "livescout") {
      const pushes = [], acks = [];
      q.listen("livescout:rows", (s) => { if (s.visible) pushes.push({ seq: s.seq, rows: s.rows.length }); });
      await until(() => document.body);
      // The page marks the highest seq whose acknowledgement the program answered.
      new MutationObserver(() => acks.push({ seq: Number(document.body.dataset.acked) }))
        .observe(document.body, { attributes: true, attributeFilter: ["data-acked"] });
      const rows = () => $$(".strip-row[data-steam-id]").map((r) => ({ id: r.dataset.steamId, label: textOf_(r, ".label"), top: parseFloat(r.style.top) }));
      const textOf_ = (r, s) => (r.querySelector(s) ? r.querySelector(s).textContent : "");
      await until(() => rows().length >= 8, 90000);
      // A scan may still be reading: let its frames come.
      await new Promise((r) => setTimeout(r, 3000));
      await until(() => pushes.length && acks.some((a) => a.seq >= pushes[pushes.length - 1].seq));
      await note("strip", { rows: rows(), pushes, acks, sideLeft: $("#strip").classList.contains("side-left") });
      await step();
      const row = await until(() => $('.strip-row[data-steam-id="76561198000000007"]'));
      row.click();
      await until(() => $("#strip[hidden]"), 90000);
      await note("strip_hidden", { pushes: pushes.length, acks: acks.length });
    } else if (label === "dossier") {
      await until(() => $("#dossier[data-steam-id]") && $("#dossier-leetify"), 90000);
      await note("dossier", { id: $("#dossier").dataset.steamId, name: textOf("#dossier-name"), bans: textOf("#dossier-bans"),
        leetify: textOf("#dossier-leetify"), faceit: textOf("#dossier-faceit") });
      await step();
      await click("#dossier-close");
      await until(() => !$("#dossier[data-steam-id]"));
      await note("dossier_closed", true);
    }
)JS";

// The scoreboard key held over the painted scoreboard: the strip shows the
// rows the frame names, each push is acknowledged at once, a click opens the
// dossier beside it, its close control hides it and releasing the key hides
// the strip.
TEST_F(ScoutFront, TheStripFollowsTheScoreboardAndOpensTheDossier) {
    testing::ProbeSteps steps;
    if (!start(testing::every_window_probe_script(steps.script() + kRosterRows + kStripProbe), stored()))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    ASSERT_NO_FATAL_FAILURE(play_until_roster_ready());

    // The game's window over the program's, in front.
    testing::XClient x(x_.display());
    show_game_window(x);
    scoreboard_key(x, true);

    const json strip = note("strip");
    ASSERT_TRUE(strip.is_object()) << scout_log();
    // Every row the page shows stands at its player's line with the name.
    std::size_t placed = 0;
    for (const json& row : strip["rows"]) {
        const std::string id = row["id"];
        const auto players = testing::painted_players();
        auto it = std::find_if(players.begin(), players.end(), [&](const auto& p) { return p.steam_id64 == id; });
        ASSERT_NE(it, players.end()) << row;
        EXPECT_EQ(row["label"], it->name);
        ++placed;
    }
    EXPECT_GE(placed, 8u) << strip;
    EXPECT_EQ(strip["sideLeft"], false) << "the board leaves room on its right";
    // Each push is acknowledged: an answer covers its seq.
    ASSERT_FALSE(strip["pushes"].empty());
    for (const json& push : strip["pushes"]) {
        const auto seq = push["seq"].get<std::uint64_t>();
        const json* answer = nullptr;
        for (const json& ack : strip["acks"])
            if (ack["seq"].get<std::uint64_t>() >= seq) {
                answer = &ack;
                break;
            }
        ASSERT_TRUE(answer) << "push " << seq << " was not acknowledged: " << strip;
    }
    EXPECT_TRUE(write_settled_screenshot(x_.display(), "livescout-strip.png"));

    steps.release(1);
    const json dossier = note("dossier");
    EXPECT_EQ(dossier["id"], "76561198000000007");
    EXPECT_EQ(dossier["name"], "Quintus");
    EXPECT_EQ(dossier["bans"], "No bans on record.");
    EXPECT_NE(dossier["leetify"].get<std::string>().find("17000"), std::string::npos) << dossier;
    EXPECT_NE(dossier["faceit"].get<std::string>().find("fc7"), std::string::npos) << dossier;
    EXPECT_TRUE(becomes(x, "Qivo Dossier", true));
    // Beside the strip's rows, on the panel's side (the strip lies right of it).
    const auto strip_box = frame_of(x, "Qivo Live Scout"), dossier_box = frame_of(x, "Qivo Dossier");
    ASSERT_TRUE(strip_box && dossier_box);
    EXPECT_EQ(dossier_box->x + dossier_box->width + 12, strip_box->x) << dossier_box->x << " " << strip_box->x;
    EXPECT_EQ(dossier_box->y, strip_box->y);
    EXPECT_TRUE(write_settled_screenshot(x_.display(), "livescout-dossier.png"));

    steps.release(2);
    EXPECT_EQ(note("dossier_closed"), true);
    EXPECT_TRUE(becomes(x, "Qivo Dossier", false)) << "dossier_close hides the window";
    EXPECT_TRUE(becomes(x, "Qivo Live Scout", true)) << "the strip stays while the key is held";

    scoreboard_key(x, false);
    EXPECT_TRUE(note("strip_hidden").is_object());
    EXPECT_TRUE(becomes(x, "Qivo Live Scout", false));

    // The main window's test scan read the same scoreboard, and the view
    // shows the ratings the scoreboard gave the roster.
    const json scan = note("test_scan");
    EXPECT_EQ(scan.value("self", ""), "15320") << scan;
    // Players by the names the roster knows: no "name:" ids, no SteamID64s.
    const std::string ratings = scan.value("ratings", "");
    EXPECT_NE(ratings.find("Brimstone: 9870"), std::string::npos) << scan;
    EXPECT_EQ(ratings.find("name:"), std::string::npos) << scan;
    EXPECT_EQ(ratings.find("7656119"), std::string::npos) << scan;
    // Vela's row shows the game's dashes for no rating: read as unranked.
    EXPECT_NE(scan.value("unranked", "").find("Vela"), std::string::npos) << scan;
    for (const json& row : scan["rows"]) {
        if (row["id"] == "76561198000000007") {
            // As the system's locale writes it (the tests' C locale groups no digits).
            EXPECT_TRUE(row["rating"] == "26780" || row["rating"] == "26,780") << row;
        }
        if (row["id"] == "76561198000000004") {
            EXPECT_EQ(row["rating"], "unranked") << row;
        }
    }
    const std::string log = scout_log();
    EXPECT_EQ(log.find("un-acknowledged"), std::string::npos) << log;
    EXPECT_EQ(log.find("unresponsive"), std::string::npos) << log;
}


// On a desktop that draws no see-through windows the strip and the dossier
// would be opaque boxes over the game: holding the scoreboard key shows
// neither, and switching the strip on says why, as the overlay's switch does.
TEST_F(ScoutFront, WithoutACompositorTheStripAndTheDossierCoverNothing) {
    composited_ = false;
    if (!start(testing::probe_script(R"JS(
    await note("port", (await q.invoke("gsi_status")).port);
    await until(async () => (await q.invoke("roster_get_live")).players.filter((p) => p.enriched).length === 10, 80000);
    await note("roster_ready", true);
    // The scoreboard was read while the key was held.
    await until(async () => (await q.invoke("roster_get_live")).players.filter((p) => p.csRating != null).length >= 8, 90000);
    const dossier = await q.invoke("dossier_open", { steamId64: "76561198000000007" }).then(() => "", (e) => String(e.message ?? e));
    await note("read", { dossier });
    await openArea("scouting");
    await until(() => $("#livescout-enabled") && $("#livescout-enabled").checked);
    await click("#livescout-save");
    await until(() => textOf("#livescout-outcome") !== "");
    await note("switched", { said: textOf("#livescout-outcome"), failed: !!$("#livescout-outcome.failed"),
      cfg: await q.invoke("live_scout_get_config") });
)JS"),
               stored()))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    ASSERT_NO_FATAL_FAILURE(play_until_roster_ready());

    testing::XClient x(x_.display());
    show_game_window(x);
    scoreboard_key(x, true);
    const json read = note("read", 120s);
    ASSERT_TRUE(read.is_object()) << scout_log();
    EXPECT_NE(viewable(x, "Qivo Live Scout"), std::optional<bool>(true)) << "no strip over the game";
    EXPECT_NE(viewable(x, "Qivo Dossier"), std::optional<bool>(true)) << "no dossier over the game";
    EXPECT_NE(read.value("dossier", "").find("cannot draw see-through windows"), std::string::npos) << read;
    scoreboard_key(x, false);

    const json switched = note("switched");
    EXPECT_NE(switched.value("said", "").find("cannot draw see-through windows"), std::string::npos) << switched;
    EXPECT_TRUE(switched.value("failed", false)) << switched;
    EXPECT_TRUE(write_settled_screenshot(x_.display(), "livescout-without-compositor.png"));
}

// On such a desktop the Scouting view says so before anything is switched,
// whatever is saved, and that the dossier, which opens from the strip,
// cannot show either. Switching the strip off is kept; switching it on
// again is refused with the reason, and the switch then shows what is kept.
TEST_F(ScoutFront, WithoutACompositorTheViewSaysWhyAndTheSwitchShowsWhatIsKept) {
    composited_ = false;
    if (!start(testing::probe_script(R"JS(
    await openArea("scouting");
    await until(() => $("#livescout-enabled") && $("#livescout-cannot-show"));
    const seen = { fresh: { notice: textOf("#livescout-cannot-show"), ticked: $("#livescout-enabled").checked } };
    $("#livescout-enabled").click();
    await click("#livescout-save");
    await until(() => textOf("#livescout-outcome") === "Saved.");
    seen.off = { ticked: $("#livescout-enabled").checked, notice: !!$("#livescout-cannot-show") };
    $("#livescout-enabled").click();
    await click("#livescout-save");
    await until(() => $("#livescout-outcome.failed"));
    seen.on = { said: textOf("#livescout-outcome .failure-sentence"), ticked: $("#livescout-enabled").checked,
      notice: !!$("#livescout-cannot-show"), cfg: await q.invoke("live_scout_get_config") };
    await note("seen", seen);
)JS"),
               stored(), false))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    const json seen = note("seen");
    ASSERT_TRUE(seen.is_object());
    const std::string notice = seen["fresh"]["notice"];
    EXPECT_NE(notice.find("cannot draw see-through windows"), std::string::npos) << seen;
    EXPECT_NE(notice.find("dossier"), std::string::npos) << seen;
    EXPECT_TRUE(seen["fresh"]["ticked"].get<bool>()) << "a fresh install keeps the strip on: " << seen;
    EXPECT_FALSE(seen["off"]["ticked"].get<bool>()) << seen;
    EXPECT_TRUE(seen["off"]["notice"].get<bool>()) << "said whatever is saved: " << seen;
    EXPECT_NE(seen["on"]["said"].get<std::string>().find("cannot draw see-through windows"), std::string::npos) << seen;
    EXPECT_FALSE(seen["on"]["ticked"].get<bool>()) << "the switch shows what is kept: " << seen;
    EXPECT_TRUE(seen["on"]["notice"].get<bool>()) << seen;
    EXPECT_EQ(seen["on"]["cfg"]["enabled"], false) << seen;
    EXPECT_EQ(on_disk()["liveScout"]["enabled"], false) << on_disk();
    EXPECT_TRUE(write_settled_screenshot(x_.display(), "scouting-without-compositor.png"));
}

// The `status` output as the game writes it into console.log: the painted
// players and `others`.
void append_status_listing(const fs::path& console_log, const std::vector<std::string>& others = {}) {
    std::vector<std::string> names;
    for (const auto& p : testing::painted_players()) names.emplace_back(p.name);
    names.insert(names.end(), others.begin(), others.end());
    std::string text = "[Console] ----- Status -----\n"
                       "[Console] players  : " + std::to_string(names.size()) + " humans, 0 bots (0 max)\n"
                       "[Console] loaded spawngroup(  1)  : SV:  [1: " + std::string(kMap) + " | main lump | mapload]\n"
                       "[Console] ---------players--------\n"
                       "[Console]   id     time ping loss      state   rate name\n";
    int id = 2;
    for (const auto& name : names) {
        text += "[Console]    " + std::to_string(id) + "    12:0" + std::to_string(id % 10) +
                "   30    0     active 786432 '" + name + "'\n";
        ++id;
    }
    text += "[Console] #end\n";
    std::ofstream out(console_log, std::ios::app | std::ios::binary);
    out << text;
}

// The `status` output of a listen game as the game prints it into
// console.log: its header names "slot 3" (the row of id 3 is another
// player), the user is the row at the loopback address, the others follow
// with their addresses; the 65535 placeholder row comes first.
void append_game_status(const fs::path& console_log) {
    const auto players = testing::painted_players();
    std::string text = "[Console] ----- Status -----\n"
                       "[Console] @ Current  :  game\n"
                       "[Console] source   : listen, slot 3\n"
                       "[Console] hostname : Counter-Strike 2\n"
                       "[Console] spawn    : 1\n"
                       "[Console] udp/ip   : 0.0.0.0:27015\n"
                       "[Console] os/type  : Windows listen\n"
                       "[Console] players  : " + std::to_string(players.size()) +
                       " humans, 0 bots (0 max) (not hibernating) (unreserved)\n"
                       "[Console] loaded spawngroup(  1)  : SV:  [1: " + std::string(kMap) + " | main lump | mapload]\n"
                       "[Console] ---------players--------\n"
                       "[Console]   id     time ping loss      state   rate adr name\n"
                       "[Console] 65535 [NoChan]    0    0 challenging      0unknown ''\n";
    for (std::size_t i = 0; i < players.size(); ++i) {
        const std::string adr = i == 0 ? "loopback:0" : "192.168.1." + std::to_string(30 + i) + ":27005";
        text += "[Console]    " + std::to_string(i + 1) + "    12:0" + std::to_string(i) + (i == 0 ? "    0" : "   30") +
                "    0     active 786432 " + adr + " '" + std::string(players[i].name) + "'\n";
    }
    text += "[Console] #end\n";
    std::ofstream out(console_log, std::ios::app | std::ios::binary);
    out << text;
}

// What each look-up's state shows: the roster's look-up column and bans, the
// key banner, and the dossier of one player, read in every window.
std::string lookup_probe(const std::string& dossier_id, std::size_t rows) {
    return R"JS(
    const lookupRows = () => $$("#roster-players tr[data-id]").map((r) => ({
      id: r.dataset.id,
      bans: r.querySelector(".bans").textContent,
      states: Object.fromEntries($$(".lookups .state").filter((s) => r.contains(s))
        .map((s) => [s.dataset.service, { state: s.dataset.state, text: s.textContent }])),
    }));
    const DOSSIER_ID = ")JS" + dossier_id + R"JS(", ROWS = )JS" + std::to_string(rows) + R"JS(;
    if (label === "main") {
      await note("port", (await q.invoke("gsi_status")).port);
      await openArea("scouting");
      await until(() => { const rows = lookupRows();
        return rows.length === ROWS && rows.every((r) => Object.values(r.states).length === 3 &&
          Object.values(r.states).every((s) => s.state !== "asking")); }, 100000);
      await note("roster", { rows: lookupRows(), banner: !!$("#roster-no-key") });
      // The dossier opens while the scoreboard key is held: ask until it is.
      for (let i = 0; i < 150; i++) {
        await q.invoke("dossier_open", { steamId64: DOSSIER_ID }).catch(() => {});
        await new Promise((r) => setTimeout(r, 1000));
      }
    } else if (label === "dossier") {
      await until(() => $('#dossier[data-steam-id="' + DOSSIER_ID + '"]') && $("#dossier-bans"), 170000);
      const part = (s) => ($("#dossier-" + s + "-state") ? { state: $("#dossier-" + s + "-state").dataset.state, text: textOf("#dossier-" + s + "-state") }
        : { state: $("#dossier-" + s) ? "found" : "none", text: textOf("#dossier-" + s) });
      // The user's matches with the player: read to the end, whatever they hold.
      await until(() => $("#dossier-met") && $("#dossier-met").dataset.state !== "loading", 60000);
      await note("dossier", { bans: textOf("#dossier-bans"), title: textOf("#dossier-title"), met: $("#dossier-met").dataset.state,
        steam: part("steam"), leetify: part("leetify"), faceit: part("faceit") });
    }
)JS";
}

// Each look-up says where it stands, in the roster and in the dossier: the
// services answering, failing, not finding the player, and not asked for
// want of the user's Steam Web API key or of a FACEIT key.
TEST_F(ScoutFront, EachLookUpSaysWhetherItFoundNothingFailedOrWasNotAsked) {
    const std::string brimstone = id_at(1), zeroday = id_at(2), tamsin = id_at(9);
    struct Expect {
        std::string state;
        std::string text;  // a part of what the row shows
    };
    using Want = std::function<std::array<Expect, 3>(const std::string& id)>;
    struct Run {
        const char* name;
        json settings;
        std::function<void(testing::FakeRosterServices&)> serve;
        Want want;
        bool banner;
        std::string dossier_id;
        std::function<void(const json&)> dossier;
        // Listed by the game's status listing beside the painted players.
        std::vector<std::string> listed = {};
        std::string met = "ready";
    };
    const Expect found{"found", "found"};
    const Expect after_steam{"not_asked", "not asked \u2014 it is asked once Steam has found the player"};
    json no_key = stored();
    no_key["steam"].erase("apiKey");
    json no_faceit = stored();
    no_faceit["remoteConfig"]["runtime_keys"]["QIVO_FACEIT_KEY"] = "";
    // Steam failing comes last: its answers stay replaced.
    const std::vector<Run> runs{
        {"answering, failing and not finding", stored(),
         [&](testing::FakeRosterServices& s) {
             std::set<std::string> known;
             for (const auto& p : testing::painted_players())
                 if (p.steam_id64 != tamsin) known.insert(p.steam_id64);
             s.set_known(known);
             s.answer(Kind::Summaries, summaries_answer(tamsin));
             const auto fail_or = [&](testing::FakeRosterServices::Handler h, const char* key) {
                 return [h, key, brimstone, zeroday](const testing::SeenRequest& r) {
                     const std::string id = r.query_value(key).value_or("");
                     if (id == brimstone) return testing::reply(500, "{\"errors\":[\"busy\"]}");
                     if (id == zeroday) return testing::reply(404, "{}");
                     return h(r);
                 };
             };
             s.answer(Kind::LeetifyPublic, fail_or(leetify_answer(), "steam64_id"));
             s.answer(Kind::FaceitAccount, fail_or(faceit_answer(), "game_player_id"));
         },
         [&](const std::string& id) -> std::array<Expect, 3> {
             if (id == tamsin) return {Expect{"not_found", "Steam: not found"}, after_steam, after_steam};
             if (id == brimstone)
                 return {found, Expect{"failed", "Leetify: failedLeetify had a problem of its own."},
                         Expect{"failed", "FACEIT: failedFACEIT had a problem of its own."}};
             if (id == zeroday) return {found, Expect{"not_found", "Leetify: not found"}, Expect{"not_found", "FACEIT: not found"}};
             return {found, found, found};
         },
         false, brimstone,
         [](const json& d) {
             EXPECT_EQ(d["bans"], "No bans on record.");
             EXPECT_EQ(d["steam"]["state"], "found");
             EXPECT_EQ(d["leetify"]["state"], "failed");
             EXPECT_NE(d["leetify"]["text"].get<std::string>().find("Leetify answered with an error (HTTP 500).Leetify had a problem of its own."),
                       std::string::npos) << d;
             EXPECT_EQ(d["faceit"]["state"], "failed");
             EXPECT_NE(d["title"].get<std::string>().find("friend code "), std::string::npos) << d;
         }},
        {"no Steam Web API key", no_key, [](testing::FakeRosterServices&) {},
         [&](const std::string&) -> std::array<Expect, 3> {
             const Expect e{"not_asked", "not asked \u2014 it needs your Steam Web API key (Settings \u2192 Integrations)"};
             return {e, e, e};
         },
         true, zeroday,
         [](const json& d) {
             EXPECT_EQ(d["bans"], "Bans not known. Steam was not asked: it needs your Steam Web API key (Settings \u2192 Integrations).");
             EXPECT_EQ(d["faceit"]["state"], "not_asked");
         }},
        {"no FACEIT key", no_faceit, [](testing::FakeRosterServices&) {},
         [&](const std::string&) -> std::array<Expect, 3> {
             return {found, found, Expect{"not_asked", "FACEIT: not asked \u2014 this installation of Qivo has no FACEIT key"}};
         },
         false, zeroday,
         [](const json& d) {
             EXPECT_EQ(d["faceit"]["state"], "not_asked");
             EXPECT_EQ(d["faceit"]["text"], "FACEIT was not asked: this installation of Qivo has no FACEIT key.");
             EXPECT_EQ(d["leetify"]["state"], "found");
         }},
        {"a player known by name only", stored(), [](testing::FakeRosterServices&) {},
         [&](const std::string& id) -> std::array<Expect, 3> {
             if (id != "name:Ghost") return {found, found, found};
             const Expect e{"not_asked", "not asked \u2014 the player is known by name only, so there is no Steam ID to look up"};
             return {e, e, e};
         },
         false, "name:Ghost",
         [](const json& d) {
             EXPECT_EQ(d["title"], "GhostKnown by name only") << "no friend code without an account";
             EXPECT_EQ(d["bans"], "Bans not known. Steam was not asked: the player is known by name only, so there is no "
                                  "Steam ID to look up.");
             EXPECT_EQ(d["leetify"]["state"], "not_asked");
         },
         {"Ghost"}, "name-only"},
        {"Steam failing", stored(),
         [](testing::FakeRosterServices& s) {
             s.answer(Kind::Bans, [](const testing::SeenRequest&) { return testing::reply(500, "<html>busy</html>"); });
             s.answer(Kind::Summaries, [](const testing::SeenRequest&) { return testing::reply(500, "<html>busy</html>"); });
         },
         [&](const std::string&) -> std::array<Expect, 3> {
             return {Expect{"failed", "Steam: failedSteam had a problem of its own."}, after_steam, after_steam};
         },
         false, zeroday,
         [](const json& d) {
             EXPECT_EQ(d["bans"], "Bans not known. Steam answered with an error (HTTP 500).") << "Steam was asked; what it answered";
             EXPECT_EQ(d["steam"]["state"], "failed");
             EXPECT_NE(d["steam"]["text"].get<std::string>().find("Steam had a problem of its own."), std::string::npos) << d;
             EXPECT_EQ(d["leetify"]["state"], "not_asked");
         }},
    };

    std::optional<testing::XClient> x;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        answer_services();
        run.serve(services_);
        services_.reset_counts();
        if (qivo_) {
            qivo_->signal(SIGTERM);
            ASSERT_EQ(qivo_->wait(20s), 0) << qivo_->err();
            qivo_.reset();
        }
        if (!start(testing::every_window_probe_script(lookup_probe(run.dossier_id, 10 + run.listed.size())), run.settings))
            GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
        const json port = note("port");
        ASSERT_TRUE(port.is_number()) << qivo_->err();
        post_match(port.get<std::uint16_t>());
        heartbeat_ = std::jthread();
        keep_posting(port.get<std::uint16_t>());
        const fs::path console_log = tmp_ / "Steam" / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "console.log";
        testing::write_file(console_log, "");
        // The listing again every 3 s, as the scout trigger has the game
        // print it while the scoreboard key is held.
        std::jthread lister;
        if (!run.listed.empty())
            lister = std::jthread([&console_log, &run](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    append_status_listing(console_log, run.listed);
                    for (int i = 0; i < 30 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
                }
            });

        const json shown = note("roster", 120s);
        ASSERT_TRUE(shown.is_object()) << scout_log();
        EXPECT_EQ(shown["banner"], run.banner) << "the key banner only without a key";
        ASSERT_EQ(shown["rows"].size(), 10u + run.listed.size()) << shown;
        for (const json& row : shown["rows"]) {
            const std::string id = row["id"];
            SCOPED_TRACE(id);
            const auto want = run.want(id);
            const char* services[] = {"steam", "leetify", "faceit"};
            for (int i = 0; i < 3; ++i) {
                const json& got = row["states"][services[i]];
                EXPECT_EQ(got["state"], want[i].state) << row;
                EXPECT_NE(got["text"].get<std::string>().find(want[i].text), std::string::npos) << row;
            }
            EXPECT_EQ(row["bans"], want[0].state == "found" ? "none" : "not known") << row;
        }
        if (std::string(run.name) == "no FACEIT key") {
            EXPECT_EQ(services_.count(Kind::FaceitAccount), 0u);
        }

        // The scoreboard key held over the game's window opens the dossier.
        if (!x) x.emplace(x_.display());
        show_game_window(*x);
        scoreboard_key(*x, true);
        const json dossier = note("dossier", 180s);
        scoreboard_key(*x, false);
        ASSERT_TRUE(dossier.is_object()) << scout_log();
        EXPECT_EQ(dossier["met"], run.met) << dossier;
        run.dossier(dossier);
        if (std::string(run.name) == "answering, failing and not finding") {
            EXPECT_TRUE(write_settled_screenshot(x_.display(), "livescout-dossier-lookups.png"));
        }
    }
    heartbeat_ = std::jthread();
}

// A premier match as the game gives it: a few rounds; the user holds the
// scoreboard key over the painted scoreboard while the scout trigger makes
// the game print its `status` listing into the console log; more rounds, the
// halftime switch and the end, where the game posts "gameover" with the
// score before the last round and the final score one post later. Nothing
// of the page drives the match: the program keeps it from the posts.
class PlayedMatch {
public:
    PlayedMatch(std::uint16_t port, fs::path console_log) : port_(port), console_log_(std::move(console_log)) {}
    ~PlayedMatch() { stop(); }

    // Sends one post of the user's own, as the game does, and keeps it as
    // the state the game sends again while nothing changes.
    // Sent and kept under one hold, so that the heartbeat never sends an
    // older post after this one.
    void post(const json& body) {
        std::lock_guard lock(mu_);
        deliver(body);
        last_ = body;
    }
    // A post of a spectated teammate (the game sends it while the user is
    // dead); not the user's own state.
    void send(const json& body) {
        std::lock_guard lock(mu_);
        deliver(body);
    }
    // The user's post of this moment of the match, the user on `side`.
    json own(const std::string& map_phase, int round, const json& round_block, const std::string& side = "CT") const {
        const int ct = side == "CT" ? own_score_ : enemy_score_;
        const int t = side == "CT" ? enemy_score_ : own_score_;
        return {{"auth", {{"token", kScoutFrontToken}}},
                {"provider", {{"name", "Counter-Strike 2"}, {"appid", 730}, {"steamid", self_player().steam_id64}}},
                {"map", {{"mode", "premier"}, {"name", kMap}, {"phase", map_phase}, {"round", round},
                         {"team_ct", {{"score", ct}}}, {"team_t", {{"score", t}}}}},
                {"round", round_block},
                {"player", {{"steamid", self_player().steam_id64}, {"name", self_player().name}, {"team", side},
                            {"activity", "playing"},
                            {"state", {{"health", 100}, {"round_totaldmg", dmg_}, {"round_killhs", hs_}, {"round_kills", rk_}}},
                            {"match_stats", {{"kills", kills_}, {"assists", assists_}, {"deaths", deaths_}, {"mvps", mvps_},
                                             {"score", score_}}}}}};
    }
    // Rounds `from`..`to` (1-based), each freezetime, live, over; the user's
    // team wins the rounds `wins` names. The last round of the match ends
    // with "gameover" as the game posts it.
    void play_rounds(int from, int to, const std::set<int>& wins, int last_round) {
        for (int r = from; r <= to; ++r) {
            // The user plays on CT in the first twelve rounds, on T after them.
            const std::string side = r <= 12 ? "CT" : "T";
            rk_ = 0, dmg_ = 0, hs_ = 0;
            post(own("live", r - 1, {{"phase", "freezetime"}}, side));
            post(own("live", r - 1, {{"phase", "live"}}, side));
            if (r == 1) {
                // The user dies early and watches the teammates.
                for (std::size_t i = 1; i < 5; ++i)
                    send({{"auth", {{"token", kScoutFrontToken}}},
                          {"provider", {{"name", "Counter-Strike 2"}, {"steamid", self_player().steam_id64}}},
                          {"map", {{"mode", "premier"}, {"name", kMap}, {"phase", "live"}, {"round", 0}}},
                          {"player", {{"steamid", id_at(i)}, {"name", testing::painted_players()[i].name}, {"team", "CT"}}}});
            }
            const bool won = wins.contains(r);
            rk_ = won ? 2 : 0;
            dmg_ = 80;
            hs_ = won ? 1 : 0;
            kills_ += rk_;
            deaths_ += won ? 0 : 1;
            if (won) ++mvps_;
            if (r % 4 == 0) ++assists_;
            score_ = kills_ * 2 + assists_;
            const json over = {{"phase", "over"}, {"win_team", won ? side : (side == "CT" ? "T" : "CT")}};
            if (r == last_round) {
                // The end: the round is counted, the score is the one before
                // it; the final score follows at once (the game's throttle),
                // long before the game would send its state again.
                std::lock_guard together(order_mu_);
                post(own("gameover", r, over, side));
                (won ? own_score_ : enemy_score_) += 1;
                post(own("gameover", r, over, side));
                final_ = own("gameover", r, over, side);
            } else {
                (won ? own_score_ : enemy_score_) += 1;
                post(own("live", r, over, side));
            }
        }
    }
    // The game's state again every 2 s, as the game sends it while nothing
    // changes; and the `status` listing every 3 s while `listing` is on, as
    // the scout trigger has the game print it on the scoreboard key.
    void start() {
        heartbeat_ = std::jthread([this](std::stop_token stop) {
            for (int tick = 0; !stop.stop_requested(); ++tick) {
                for (int i = 0; i < 10 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
                if (stop.stop_requested()) return;
                {
                    std::lock_guard together(order_mu_);
                    std::lock_guard lock(mu_);
                    if (!last_.is_null()) (void)testing::http_request(port_, "POST", "/", last_.dump());
                }
                if (listing_ && tick % 3 == 0) print_status();
            }
        });
    }
    void stop() {
        heartbeat_.request_stop();
        if (heartbeat_.joinable()) heartbeat_.join();
    }
    void listing(bool on) { listing_ = on; }
    const json& final_post() const { return final_; }
    int kills() const { return kills_; }
    int deaths() const { return deaths_; }
    int assists() const { return assists_; }
    int mvps() const { return mvps_; }
    int score() const { return score_; }

private:
    void print_status() { append_game_status(console_log_); }
    // One post to the program, answered 200; the caller holds mu_.
    void deliver(const json& body) {
        auto reply = testing::http_request(port_, "POST", "/", body.dump());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
    }

    std::uint16_t port_;
    fs::path console_log_;
    std::mutex order_mu_;
    std::mutex mu_;
    json last_;
    json final_;
    std::atomic<bool> listing_{false};
    int own_score_ = 0, enemy_score_ = 0;
    int kills_ = 0, deaths_ = 0, assists_ = 0, mvps_ = 0, score_ = 0;
    int rk_ = 0, dmg_ = 0, hs_ = 0;
    // Last, so that it stops first.
    std::jthread heartbeat_;
};

// The whole road of a finished premier match on a computer without Steam
// for Windows (no co-play reading): the program keeps it with the final
// score and result, its rounds, the player's last figures, the rating read
// from the scoreboard and one encounter per other player the console listed
// with a SteamID (the teammates the user watched); the user is the one the
// game's posts name, never the row of the listing's slot. History, the match
// card, Ratings and Encounters show them, and what could not be kept.
TEST_F(ScoutFront, APlayedPremierMatchIsKeptWholeAndShownEverywhere) {
    testing::ProbeSteps steps;
    coplay_library_ = false;
    if (!start(testing::probe_script(steps.script() + kRosterRows + R"JS(
    await note("port", (await q.invoke("gsi_status")).port);
    // The console's listing and the scoreboard's own rating reach the program.
    // Confirmed, and the user marked: the mark follows the game's next post.
    await until(async () => {
      const r = await q.invoke("roster_get_live");
      return r.confirmed && r.players.some((p) => p.isSelf);
    }, 120000);
    await until(async () => (await q.invoke("scoreboard_live_rating")).confidence >= 85, 120000);
    const live = await q.invoke("roster_get_live");
    await note("read", { roster: live.players.length, rating: await q.invoke("scoreboard_live_rating"),
      selves: live.players.filter((p) => p.isSelf).map((p) => p.steamId64) });
    // Scouting: one "you", the roster read, the co-play reading's absence said as such.
    await openArea("scouting");
    await until(() => rosterRows().length === 10);
    await until(() => $("#roster-coplay"), 30000).catch(() => {});
    await note("scouting", { selves: rosterRows().filter((r) => r.self).map((r) => r.id), you: $$("#roster-players .mark.self").length,
      status: textOf("#roster-status"), coplay: textOf("#roster-coplay"), failed: $$("#roster .outcome.failed").length });
    await step();
    await openArea("history");
    await until(() => textOf("#tracking").startsWith("Finished"), 120000);
    const row = await until(() => $("#history-rows tbody tr[data-id]"));
    const cells = [...row.querySelectorAll("td")].map((td) => td.textContent);
    row.click();
    await until(() => $("#match"));
    const facts = Object.fromEntries($$("#match dt").map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
    await until(() => $("#trend-chart") && $("#trend-chart").dataset.to);
    const trend = { from: Number($("#trend-chart").dataset.from), to: Number($("#trend-chart").dataset.to),
      legend: textOf("#trend-chart .u-legend"), yFrom: Number($("#trend-chart").dataset.yFrom), yTo: Number($("#trend-chart").dataset.yTo) };
    const shown = { trend, tracking: $$("#match-control p.detail").map((p) => p.textContent), cells, facts,
      score: textOf("#match-score"), result: textOf("#match-result"), board: textOf("#no-scoreboard"), total: textOf("#history-total") };
    await click("#card-save");
    await until(() => textOf("#card-outcome").startsWith("Saved to"));
    shown.card = textOf("#card-outcome").slice("Saved to ".length);
    await note("history", shown);
    await click('.tabs button[data-view="ratings"]');
    await until(() => textOf("#rating-counts") !== "");
    await until(() => textOf("#rating-last-reading") !== "");
    await note("ratings", { counts: textOf("#rating-counts"), last: textOf("#rating-last-reading") });
    await click('.tabs button[data-view="encounters"]');
    await until(() => textOf("#justice-counts") !== "");
    await type("#encounter-id", "76561198000000002");
    $("#encounters form button[type=submit]").click();
    await until(() => $("#encounter-rows tbody tr"));
    await note("encounters", { counts: textOf("#justice-counts"),
      rows: $$("#encounter-rows tbody tr").map((r) => [...r.querySelectorAll("td")].slice(1, 4).map((td) => td.textContent)) });
)JS"),
               stored()))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    const json port = note("port");
    ASSERT_TRUE(port.is_number()) << qivo_->err();
    const fs::path csgo = tmp_ / "Steam" / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo";
    testing::write_file(csgo / "console.log", "");
    PlayedMatch match(port.get<std::uint16_t>(), csgo / "console.log");
    // The user's team wins 7 of the first half's 12 rounds and 6 of the
    // second half's 10, the last one among them: 13 : 9.
    const std::set<int> wins{1, 2, 4, 6, 7, 9, 11, 13, 15, 16, 18, 20, 22};
    match.post(match.own("warmup", 0, json::object()));
    match.start();
    ASSERT_NO_FATAL_FAILURE(match.play_rounds(1, 4, wins, 22));

    // Round 5: the scoreboard key held over the game's scoreboard.
    testing::XClient x(x_.display());
    show_game_window(x);
    scoreboard_key(x, true);
    match.listing(true);
    const json read = note("read", 150s);
    ASSERT_TRUE(read.is_object()) << scout_log();
    scoreboard_key(x, false);
    match.listing(false);
    EXPECT_EQ(read["rating"]["rating"], 15320) << read;
    EXPECT_EQ(read["selves"], json::array({self_player().steam_id64})) << "the user the posts name, not the slot's row";
    const json scouting = note("scouting");
    EXPECT_EQ(scouting["selves"], json::array({self_player().steam_id64})) << scouting;
    EXPECT_EQ(scouting["you"], 1) << scouting;
    EXPECT_EQ(scouting["status"], "Roster ready") << scouting;
    EXPECT_EQ(scouting["failed"], 0) << "no library to load is no failure: " << scouting;
    EXPECT_NE(scouting["coplay"].get<std::string>().find("is not read on this computer"), std::string::npos) << scouting;

    ASSERT_NO_FATAL_FAILURE(match.play_rounds(5, 22, wins, 22));
    // The game's state once more after the end, unchanged.
    ASSERT_NO_FATAL_FAILURE(match.post(match.final_post()));
    steps.release(1);

    const json history = note("history", 150s);
    ASSERT_TRUE(history.is_object()) << qivo_->err();
    match.stop();

    // What stats.db holds.
    auto db = stats::open_stats_db(store_file().parent_path());
    ASSERT_TRUE(db) << db.error();
    std::int64_t match_id = 0;
    {
        auto lock = (*db)->lock();
        auto& conn = lock.conn();
        EXPECT_EQ(conn.query_int64("SELECT COUNT(*) FROM matches").value_or(-1), 1);
        auto stmt = conn.prepare("SELECT id, map, mode, score_self, score_enemy, result, rounds_played, kills, deaths, "
                                 "assists, mvps, score, adr, ocr_pre_rating, ocr_confidence, source FROM matches");
        ASSERT_TRUE(stmt) << stmt.error();
        auto stepped = stmt->step();
        ASSERT_TRUE(stepped && *stepped);
        const auto& row = stmt->row();
        match_id = row.int64(0).value_or(0);
        EXPECT_EQ(row.text(1).value_or(""), kMap);
        EXPECT_EQ(row.text(2).value_or(""), "premier");
        EXPECT_EQ(row.int64(3).value_or(-1), 13) << "the final score, one post after gameover";
        EXPECT_EQ(row.int64(4).value_or(-1), 9);
        EXPECT_EQ(row.text(5).value_or(""), "win");
        EXPECT_EQ(row.int64(6).value_or(-1), 22);
        EXPECT_EQ(row.int64(7).value_or(-1), match.kills());
        EXPECT_EQ(row.int64(8).value_or(-1), match.deaths());
        EXPECT_EQ(row.int64(9).value_or(-1), match.assists());
        EXPECT_EQ(row.int64(10).value_or(-1), match.mvps());
        EXPECT_EQ(row.int64(11).value_or(-1), match.score());
        EXPECT_EQ(row.opt_real(12).value_or(std::nullopt).value_or(0.0), 80.0);
        EXPECT_EQ(row.opt_int64(13).value_or(std::nullopt).value_or(0), 15320) << "the live rating reading";
        EXPECT_GE(row.opt_int64(14).value_or(std::nullopt).value_or(0), 85);
        EXPECT_EQ(row.text(15).value_or(""), "gsi");
        std::set<std::string> met;
        auto enc = conn.prepare("SELECT steam_id64 FROM encounters WHERE match_id = ?1");
        ASSERT_TRUE(enc && enc->bind_all(match_id));
        ASSERT_TRUE(enc->for_each_row([&](const SqliteRow& r) { met.insert(r.text(0).value_or("")); }));
        // The teammates the user watched have their SteamIDs from the posts;
        // the enemies the listing named only by their names.
        std::set<std::string> teammates;
        for (std::size_t i = 1; i < 5; ++i) teammates.insert(id_at(i));
        EXPECT_EQ(met, teammates) << "one encounter per other player known by a SteamID";
    }

    // What the window shows.
    EXPECT_EQ(history["tracking"],
              json::array({"Finished de_ancient from the game: 22 rounds.",
                           "Players met: 4 of the 9 the game's listing named were kept. 5 were named only by their names, "
                           "with no Steam ID to keep them by: Qivo learns a player's Steam ID from Steam's list of players "
                           "you played with, your Steam friends, or a teammate you watched in the game."}))
        << history;
    EXPECT_EQ(history["score"], "13 : 9");
    EXPECT_EQ(history["total"], "1 match");
    // Trends of one match: the day around it, and a legend of names only.
    const json trend = history["trend"];
    EXPECT_LE(trend["to"].get<double>() - trend["from"].get<double>(), 86400.0 * 2) << trend;
    EXPECT_EQ(trend["legend"].get<std::string>().find("--"), std::string::npos) << trend;
    EXPECT_EQ(trend["legend"].get<std::string>().find("Time"), std::string::npos) << trend;
    // Its values on a scale from 0 past the K/D, not two labels around it.
    const double kd = static_cast<double>(match.kills()) / match.deaths();
    EXPECT_EQ(trend["yFrom"].get<double>(), 0.0) << trend;
    EXPECT_GE(trend["yTo"].get<double>(), kd) << trend;
    EXPECT_LE(trend["yTo"].get<double>(), kd * 1.5 + 0.5) << trend;
    EXPECT_EQ(history["result"], "Win");
    EXPECT_EQ(history["cells"][1], kMap);
    EXPECT_EQ(history["cells"][4], "13 : 9");
    EXPECT_EQ(history["facts"]["Rounds"], "22 (13 won \u00b7 9 lost)") << history;
    EXPECT_EQ(history["facts"]["K / D / A"].get<std::string>().rfind(std::to_string(match.kills()) + " / " +
                                                                         std::to_string(match.deaths()) + " / " +
                                                                         std::to_string(match.assists()), 0),
              0u)
        << history;
    EXPECT_NE(history["board"].get<std::string>().find("match sync"), std::string::npos) << history;
    const fs::path card = history.value("card", "");
    EXPECT_TRUE(fs::exists(card)) << history;
    // One match: its reading is the rating before it, kept for the reconciliation.
    const json ratings = note("ratings");
    EXPECT_EQ(ratings.value("last", "").rfind("Last read from the scoreboard: 15320 at the start of the de_ancient match", 0), 0u)
        << ratings;
    const json encounters = note("encounters");
    EXPECT_NE(encounters["counts"].get<std::string>().find("of 4 players tracked"), std::string::npos) << encounters;
    ASSERT_EQ(encounters["rows"].size(), 1u) << encounters;
    EXPECT_EQ(encounters["rows"][0][0], kMap);
}

}  // namespace
}  // namespace qivo
