// The main window's Play and Settings areas in the real program on a private
// X server: a page script of the test's own clicks and types as a user
// would, and the test checks what the program did (files in a fake game
// folder, the settings file, its answers to the game's posts).
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "probe_steps.hpp"
#include "probed_program.hpp"
#include "probe_script.hpp"
#include "screenshot.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class FrontAreas : public testing::ProbedProgram {
protected:
    // A Steam folder with the game, named by Steam's registry file under the
    // program's home; the game's cfg folder.
    fs::path make_game() {
        const fs::path steam = tmp_ / "Steam";
        const fs::path cfg = steam / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "cfg";
        fs::create_directories(cfg);
        fs::create_directories(home() / ".steam");
        testing::write_file(home() / ".steam" / "registry.vdf",
                            "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
                            "\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"SteamPath\"\t\t\"" +
                                steam.string() + "\"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
        return cfg;
    }
    // Starts the program with `probe`; with `tray_click`, inside a private
    // D-Bus session whose stand-in notification-area host clicks the tray
    // menu's item of that label on every SIGUSR1.
    bool start(const std::string& probe, json stored = json::object(), const std::string& tray_click = "") {
        if (tray_click.empty()) return start_probe(probe, stored);
        if (x_.display().empty()) return false;
        auto env = probe_env(stored, testing::probe_script(probe));
        env.set["QIVO_FAKE_SNI_CLICK"] = tray_click;
        qivo_.emplace("/usr/bin/dbus-run-session", std::vector<std::string>{"--", QIVO_FAKE_SNI_HOST, QIVO_PAGE_PROBE},
                      env);
        return true;
    }
};

// Install puts the integration file with the program's token into the game's
// cfg folder, Uninstall removes it; the managed block is written, and a
// backup restored brings the earlier commands back.
TEST_F(FrontAreas, TheGamesFilesAreInstalledWrittenAndRestoredFromPlay) {
    const fs::path cfg = make_game();
    if (!start(R"JS(
    await openArea("play");
    await until(() => /^[0-9]+$/.test(textOf("#port")));
    await note("port", Number(textOf("#port")));
    await click("#gsi-install");
    // The outcome shows at once; the file's presence follows a check the page
    // then asks for.
    await until(() => textOf("#gsi-outcome").startsWith("Installed at") && textOf("#gsi-present") !== "no");
    await note("installed", { outcome: textOf("#gsi-outcome"), present: textOf("#gsi-present") });
    // The test looked at the file and posts as the game: the link connects.
    await until(() => textOf("#link") === "Connected");
    await click("#gsi-uninstall");
    await until(() => textOf("#gsi-outcome") === "Removed." && textOf("#gsi-present") === "no");
    await note("uninstalled", true);
    // The manual install names the folder to open and the file to save there.
    await click("#gsi-manual");
    await until(() => $("#gsi-manual-folder"));
    await note("manual", { folder: textOf("#gsi-manual-folder"), file: textOf("#gsi-manual-file"),
                           step: textOf("#gsi-manual-steps li") });

    await type("#qivo-cfg", "bind f5 \"say first\"\n");
    await click("#cfg-save");
    await until(() => textOf("#cfg-outcome").startsWith("Saved to"));
    await type("#qivo-cfg", "bind f5 \"say second\"\n");
    await click("#cfg-save");
    await until(() => textOf("#cfg-outcome").startsWith("Saved to") && document.querySelectorAll("#backups .restore").length >= 1);
    await note("written", textOf("#cfg-outcome"));
    await click("#backups .restore");
    await until(() => textOf("#backup-outcome") === "Restored.");
    await until(() => $("#qivo-cfg").value.includes("first"));
    await note("restored", $("#qivo-cfg").value);
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    json installed = note("installed");
    const fs::path file = cfg / "gamestate_integration_qivo.cfg";
    ASSERT_TRUE(fs::exists(file)) << installed;
    EXPECT_EQ(installed.value("outcome", ""),
              "Installed at " + file.string() + ". Restart CS2 for it to take effect.");
    EXPECT_EQ(installed.value("present", ""), "yes");
    const std::string token = on_disk()["gsi"].value("token", "");
    ASSERT_EQ(token.size(), 32u);
    EXPECT_NE(testing::read_file(file).value_or("").find(token), std::string::npos) << "the file lacks the token";

    auto post = testing::http_request(static_cast<std::uint16_t>(note("port").get<int>()), "POST", "/",
                                      json({{"auth", {{"token", token}}}, {"provider", {{"name", "Counter-Strike 2"}}}}).dump());
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);
    EXPECT_TRUE(note("uninstalled").is_boolean());
    EXPECT_FALSE(fs::exists(file));
    const json manual = note("manual");
    EXPECT_EQ(manual["folder"], cfg.string()) << manual;
    EXPECT_TRUE(fs::is_directory(manual.value("folder", ""))) << "step 1 opens a folder";
    EXPECT_EQ(manual["file"], "gamestate_integration_qivo.cfg") << manual;

    EXPECT_TRUE(note("written").is_string());
    EXPECT_EQ(note("restored"), "bind f5 \"say first\"\n");
    EXPECT_EQ(testing::read_file(cfg / "qivo.cfg").value_or(""), "bind f5 \"say first\"\n");
    const std::string autoexec = testing::read_file(cfg / "autoexec.cfg").value_or("");
    EXPECT_NE(autoexec.find("exec qivo"), std::string::npos) << autoexec;
    screenshot("main-play-files.png");
}

// Settings: a bad proxy URL shows the command's own text; a good one is
// saved into the settings file. Usage reports switched off stay off. LAN
// mode on shows the LAN address (the program, on a home network of the
// test's own, finds its own), which the deck's address then uses.
TEST_F(FrontAreas, NetworkSettingsAndLanModeFromSettings) {
    if (const std::string why = on_test_lan(); !why.empty()) GTEST_SKIP() << why;
    if (!start(R"JS(
    await openArea("settings");
    await type("#proxy-mode", "manual");
    await type("#proxy-url", "proxy at the office");
    await click("#network-save");
    await until(() => $("#network-outcome.failed") && textOf("#network-outcome") !== "");
    await note("refused", textOf("#network-outcome"));
    await type("#proxy-url", "socks5://127.0.0.1:1080");
    await click("#network-save");
    await until(() => textOf("#network-outcome") === "Saved.");
    await note("saved", true);
    await click("#telemetry");
    await until(() => textOf("#program-outcome") === "Usage reports are off.");
    await click("#lan-mode");
    await until(() => textOf("#lan-outcome") !== "");
    await note("lan", { on: $("#lan-mode").checked, ip: textOf("#lan-ip"), deck: textOf("#lan-deck-url"),
                        outcome: textOf("#lan-outcome") });
)JS",
               {{"settings", {{"theme", "dark"}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    EXPECT_EQ(note("refused"), "Manual proxy URL must look like http://host:port or socks5://host:port");
    ASSERT_TRUE(note("saved").is_boolean());
    EXPECT_EQ(on_disk()["network"], json({{"proxyMode", "manual"}, {"proxyUrl", "socks5://127.0.0.1:1080"}}));
    json lan = note("lan");
    ASSERT_TRUE(lan.is_object());
    // Usage reports switched off: kept in the settings record beside what it
    // held, and handed to the running program.
    EXPECT_EQ(on_disk()["settings"], json({{"theme", "dark"}, {"telemetryEnabled", false}}));
    EXPECT_NE(qivo_->err().find("[shell] answered telemetry_set_enabled in main ok"), std::string::npos);

    if (lan.value("on", false)) {
        EXPECT_EQ(lan.value("ip", ""), testing::kTestLanAddress) << lan;
        EXPECT_NE(lan.value("deck", "").find("http://" + std::string(testing::kTestLanAddress) + ":"),
                  std::string::npos)
            << lan;
    } else {
        // Without the firewall rule LAN mode stays off, and the page says why.
        EXPECT_NE(lan.value("outcome", "").find("LAN mode stays off"), std::string::npos) << lan;
    }
    screenshot("main-settings.png");
}

// A computer on no local network: in a network namespace of its own with
// only the loopback, LAN mode finds no address, and neither Settings nor the
// deck says that phones can reach the program.
TEST_F(FrontAreas, LanModeWithoutALocalAddressSaysOnlyThisComputerReachesQivo) {
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    if (testing::run_process("/usr/bin/unshare", {"-n", "/bin/true"}, {}).exit_code != 0)
        GTEST_SKIP() << "unshare cannot make a network namespace here";
    const auto env = probe_env(json::object(), testing::probe_script(R"JS(
    await openArea("settings");
    await click("#lan-mode");
    await until(() => textOf("#lan-outcome") !== "");
    await note("lan", { on: $("#lan-mode").checked, ip: textOf("#lan-ip"), outcome: textOf("#lan-outcome") });
    await openArea("deck");
    await until(() => textOf("#deck-reach") !== "–");
    await note("deck", textOf("#deck-reach"));
)JS"));
    qivo_.emplace("/usr/bin/unshare", std::vector<std::string>{"-n", "/bin/sh", "-c", "ip link set lo up; exec \"$0\"",
                                                                QIVO_PAGE_PROBE},
                  env);

    const json lan = note("lan");
    ASSERT_TRUE(lan.is_object());
    const std::string outcome = lan.value("outcome", "");
    EXPECT_EQ(outcome.find("can reach Qivo at"), std::string::npos) << lan;
    if (!lan.value("on", false)) {
        EXPECT_NE(outcome.find("LAN mode stays off"), std::string::npos) << lan;
        return;
    }
    EXPECT_EQ(lan["ip"], "not found") << lan;
    EXPECT_NE(outcome.find("phones cannot reach Qivo yet"), std::string::npos) << lan;
    const std::string deck = note("deck");
    EXPECT_EQ(deck.rfind("this computer only", 0), 0u) << deck;
}

// The recorded game-state posts of a match show its map, score and round in
// the live round; the last post's age ticks past 5 s and the link reads
// disconnected once the program's watchdog saw 15 s without a post.
TEST_F(FrontAreas, TheLiveRoundAndTheLinksAgeFollowTheGamesPosts) {
    auto posts = testing::read_file(fs::path(QIVO_SOURCE_DIR) / "tests" / "game" / "data" / "gsi_sequence.json");
    ASSERT_TRUE(posts);
    const json sequence = json::parse(*posts);
    const std::string gsi_token = sequence[0]["auth"]["token"];
    if (!start(R"JS(
    await openArea("play");
    await until(() => /^[0-9]+$/.test(textOf("#port")));
    await note("port", Number(textOf("#port")));
    // The live round is drawn from the post's event at once; the link's badge
    // follows the status the page then asks for.
    await until(() => textOf("#live-map") === "de_mirage" && textOf("#live-round-number") === "2" &&
                      textOf("#live-score") === "CT (you) 1 : 1 T" && textOf("#link") !== "Waiting for the game");
    await note("live", { map: textOf("#live-map"), score: textOf("#live-score"), round: textOf("#live-round-number"),
                         link: textOf("#link") });
    await until(() => /^([5-9]|1[0-9]) s ago$/.test(textOf("#last")), 30000);
    await note("aged", textOf("#last"));
    await until(() => textOf("#link") === "Disconnected", 40000);
    await note("disconnected", { link: textOf("#link"), last: textOf("#last"), at: Date.now() });
)JS",
               {{"gsi", {{"token", gsi_token}, {"installed", false}, {"port", 42775}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const auto port = static_cast<std::uint16_t>(note("port").get<int>());
    ASSERT_NO_FATAL_FAILURE(post_game(port, sequence));
    const auto last_post = std::chrono::steady_clock::now();
    json live = note("live");
    EXPECT_EQ(live, json({{"map", "de_mirage"}, {"score", "CT (you) 1 : 1 T"}, {"round", "2"}, {"link", "Connected"}}))
        << "the last post shows round 2 of de_mirage over at 1:1";
    screenshot("main-play.png");
    EXPECT_TRUE(note("aged").is_string());
    json gone = note("disconnected", 60s);
    const auto waited = std::chrono::steady_clock::now() - last_post;
    EXPECT_EQ(gone.value("link", ""), "Disconnected");
    EXPECT_GE(waited, 15s) << "disconnected before 15 s without a post";
}

// A read the program answers with an error shows its failure and "Try again"
// where its value would be, and the retry reads again; a refused save is
// drawn as a failure and goes once another area was shown; the sync test's
// "not connected" is a failure, not a success; the area tabs answer the
// arrow keys, Home and End; another area starts at its top.
TEST_F(FrontAreas, AFailedReadOffersARetryAndAFailedStepIsNotASuccess) {
    const fs::path cfg = make_game();
    // Bytes that are not text: the program refuses to read the file.
    testing::write_file(cfg / "qivo.cfg", std::string("bind f5 \"say \xff\xfe\"\n"));
    testing::ProbeSteps steps;
    if (!start(steps.script() + R"JS(
    await openArea("play");
    await until(() => $("#qivo-cfg-read[data-state=failed] .retry"));
    await note("unread", { sentence: textOf("#qivo-cfg-read .failure-sentence"), editor: !!$("#qivo-cfg"),
                           details: !!$("#qivo-cfg-read .details-toggle") });
    await step();
    await click("#qivo-cfg-read .retry");
    await until(() => $("#qivo-cfg") && $("#qivo-cfg").value.includes("say fixed"));
    await note("reread", $("#qivo-cfg").value);

    await type("#qivo-cfg", "x".repeat(300000));
    await click("#cfg-save");
    await until(() => textOf("#cfg-outcome") !== "");
    await note("refused", { text: textOf("#cfg-outcome"), failed: !!$("#cfg-outcome.failed") });

    // Scrolled down, then another area and back: it starts at its top and
    // the refusal is gone.
    $("main.area").scrollTop = 600;
    const scrolled = $("main.area").scrollTop;
    await openArea("settings");
    await until(() => $("#area-settings"));
    const top = $("main.area").scrollTop;
    await openArea("play");
    await until(() => $("#area-play") && $("#cfg-outcome"));
    await note("after_switch", { scrolled, top, text: textOf("#cfg-outcome"), failed: !!$("#cfg-outcome.failed") });

    await openArea("history");
    await click('.history-area [role=tab][data-view="sync"]');
    await until(() => textOf("#sync-state") !== "");
    await click("#sync-test");
    await until(() => textOf("#test-outcome") !== "");
    await note("sync_test", { text: textOf("#test-outcome"), failed: !!$("#test-outcome.failed"), state: textOf("#sync-state") });

    const selected = () => ($(".history-area [role=tab][aria-selected=true]") || {}).dataset.view || "";
    const tabs = $$(".history-area [role=tab]").map((t) => ({ view: t.dataset.view, id: t.id, controls: t.getAttribute("aria-controls") }));
    const panel = $(".history-area [role=tabpanel]");
    $('.history-area [role=tab][data-view="sync"]').focus();
    const seen = [];
    for (const [key, want] of [["Home", "matches"], ["ArrowRight", "ratings"], ["ArrowRight", "encounters"], ["ArrowLeft", "ratings"],
                               ["End", "sync"], ["ArrowRight", "matches"], ["ArrowLeft", "sync"]]) {
      document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      await until(() => selected() === want, 10000).catch(() => {});
      const p = $(".history-area [role=tabpanel]");
      seen.push({ key, selected: selected(), focused: document.activeElement.dataset.view || "",
                  labelledBy: p ? p.getAttribute("aria-labelledby") : "" });
    }
    await note("tabs", { tabs, panel: panel ? panel.id : "", seen });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json unread = note("unread");
    EXPECT_FALSE(unread.value("editor", true)) << "the editor shows over a file that could not be read: " << unread;
    // What is wrong and what to do, the reader's own text behind "details".
    EXPECT_EQ(unread.value("sentence", ""),
              "The file is not plain text (UTF-8), so Qivo cannot show it. Open it in a text editor and save it as "
              "UTF-8, or remove it to start again.")
        << unread;
    EXPECT_TRUE(unread.value("details", false)) << unread;
    testing::write_file(cfg / "qivo.cfg", "bind f5 \"say fixed\"\n");
    steps.release(1);
    EXPECT_EQ(note("reread"), "bind f5 \"say fixed\"\n");
    const std::string log = qivo_->err();
    EXPECT_NE(log.find("answered read_qivo_cfg in main failure"), std::string::npos) << log;
    EXPECT_NE(log.find("answered read_qivo_cfg in main ok"), std::string::npos) << "the retry did not read again";

    const json refused = note("refused");
    EXPECT_EQ(refused.value("failed", false), true) << refused;
    EXPECT_FALSE(refused.value("text", "").empty());
    EXPECT_EQ(testing::read_file(cfg / "qivo.cfg").value_or(""), "bind f5 \"say fixed\"\n");
    const json after = note("after_switch");
    EXPECT_GT(after.value("scrolled", 0), 0) << after;
    EXPECT_EQ(after.value("top", -1), 0) << after;
    EXPECT_EQ(after.value("text", "?"), "") << after;
    EXPECT_EQ(after.value("failed", true), false) << after;

    // Nothing is set up for a sync: the test says so as a failure, in the
    // words the status shows.
    const json sync = note("sync_test");
    EXPECT_EQ(sync.value("failed", false), true) << sync;
    EXPECT_EQ(sync.value("text", ""), sync.value("state", "?")) << sync;

    const json tabs = note("tabs");
    ASSERT_TRUE(tabs.is_object());
    EXPECT_EQ(tabs["panel"], "history-area-panel");
    for (const json& t : tabs["tabs"]) {
        EXPECT_EQ(t["controls"], "history-area-panel") << t;
        EXPECT_EQ(t["id"], "history-area-tab-" + t["view"].get<std::string>()) << t;
    }
    const std::vector<std::string> want = {"matches", "ratings", "encounters", "ratings", "sync", "matches", "sync"};
    ASSERT_EQ(tabs["seen"].size(), want.size()) << tabs;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const json& s = tabs["seen"][i];
        EXPECT_EQ(s["selected"], want[i]) << s;
        EXPECT_EQ(s["focused"], want[i]) << s;
        EXPECT_EQ(s["labelledBy"], "history-area-tab-" + want[i]) << s;
    }
}

// The tray menu's "Toggle crosshair" reaches the main window, which shows
// the overlay window, and hides it at the next click.
TEST_F(FrontAreas, TheTraysToggleCrosshairShowsAndHidesTheOverlay) {
    with_compositor();
    if (!fs::exists("/usr/bin/dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
    if (!start(R"JS(
    let clicks = 0;
    let shown = await q.invoke("is_overlay_visible");
    q.listen("tray:toggle-crosshair", () => {
      const n = ++clicks;
      // The page's own handler asks for the toggle: the overlay's state is
      // noted once it changed, or as it is after 10 s.
      const was = shown;
      until(async () => (shown = await q.invoke("is_overlay_visible")) !== was, 10000)
        .catch(() => {}).then(() => note("overlay_" + n, shown));
    });
    // The page has started: its own listener is there too.
    await until(() => $("nav"));
    await note("before", shown);
)JS",
               json::object(), "Toggle crosshair"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    ASSERT_TRUE(qivo_->wait_for_stdout("host-pid ", 90s)) << qivo_->out() << qivo_->err();
    const std::string out = qivo_->out();
    const pid_t host = static_cast<pid_t>(std::stoi(out.substr(out.find("host-pid ") + 9)));
    EXPECT_EQ(note("before"), false);
    ASSERT_EQ(::kill(host, SIGUSR1), 0);
    EXPECT_EQ(note("overlay_1"), true) << qivo_->out();
    EXPECT_NE(qivo_->err().find("[shell] answered toggle_overlay_cmd in main ok"), std::string::npos);
    ASSERT_EQ(::kill(host, SIGUSR1), 0);
    EXPECT_EQ(note("overlay_2"), false) << qivo_->out();

    ASSERT_EQ(::kill(host, SIGTERM), 0);
    EXPECT_EQ(qivo_->wait(30s), 0) << qivo_->out() << qivo_->err();
    qivo_.reset();
}

// The address names the area and its tab: an address typed opens that tab,
// a tab chosen is written there (the first tab as the area alone), and an
// area opened again shows the tab it was left on.
TEST_F(FrontAreas, TheAddressNamesTheAreaAndItsTab) {
    if (!start(R"JS(
    const chosen = (area, view) => $("." + area + '-area .tabs button[data-view="' + view + '"][aria-selected="true"]');
    location.hash = "#history/ratings";
    await until(() => chosen("history", "ratings"));
    const typed = { area: $("main.area").id, hash: location.hash };
    await click('.history-area .tabs button[data-view="sync"]');
    await until(() => chosen("history", "sync"));
    const clicked = location.hash;
    await openArea("play");
    const left = location.hash;
    await openArea("history");
    await until(() => chosen("history", "sync"));
    const back = location.hash;
    await click('.history-area .tabs button[data-view="matches"]');
    await until(() => chosen("history", "matches"));
    await note("address", { typed, clicked, left, back, first: location.hash });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    const json address = note("address");
    ASSERT_TRUE(address.is_object());
    EXPECT_EQ(address["typed"], json({{"area", "area-history"}, {"hash", "#history/ratings"}}));
    EXPECT_EQ(address["clicked"], "#history/sync");
    EXPECT_EQ(address["left"], "#play");
    EXPECT_EQ(address["back"], "#history/sync");
    EXPECT_EQ(address["first"], "#history");
}

}  // namespace
}  // namespace qivo
