// The real program on a private X server: the main window opens on the
// embedded front end, the page paints and its call to the program is
// answered; inside a private D-Bus session with a stand-in notification-area
// host, the tray icon registers with its menu.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "desktop_env.hpp"
#include "probed_program.hpp"
#include "screenshot.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

using testing::desktop_env;

TEST(DesktopShell, MainWindowShowsTheEmbeddedPageAndItsCallIsAnswered) {
    testing::Xvfb x(kWidth, kHeight);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x.log();
    testing::TempDir tmp;
    testing::ChildProcess qivo(QIVO_EXE, {}, desktop_env(tmp, x.display()));

    ASSERT_TRUE(qivo.wait_for_stderr("[shell] loaded main qivo://app/index.html", 60s)) << qivo.err();
    // The page asked for the game link's state and got it: the set-up hook
    // ran and the game link is listening, waiting for the game.
    ASSERT_TRUE(qivo.wait_for_stderr("[shell] answered gsi_status in main", 60s)) << qivo.err();
    ASSERT_TRUE(qivo.wait_for_stderr("[shell] answered gsi_status in main ok: delivered", 5s)) << qivo.err();
    // The windows over the game load the same page, hidden.
    for (std::string label : {"overlay", "board", "deck"})
        EXPECT_TRUE(qivo.wait_for_stderr("[shell] loaded " + label + " qivo://app/index.html", 30s)) << label;

    // The page painted: its dark background, and the navigation with its
    // chosen area in the accent colour.
    std::optional<Screenshot> shot;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        shot = take_screenshot(x.display());
        if (shot && shot->count(0xff, 0x7a, 0x1a) > 500) break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(shot.has_value());
    // The window's background and its cards' panels.
    EXPECT_GT(shot->count(0x14, 0x16, 0x1c, 2) + shot->count(0x1d, 0x20, 0x29, 2), std::size_t{kWidth} * kHeight / 3)
        << "the page background is missing";
    EXPECT_GT(shot->count(0xff, 0x7a, 0x1a), 500u) << "the navigation's chosen area is missing";
    EXPECT_GT(shot->distinct_colours(), 20u) << "the window looks blank";
    if (auto out = env_var("QIVO_SCREENSHOT_OUT")) {
        EXPECT_TRUE(write_png(*shot, *out));
    }

    qivo.signal(SIGTERM);
    EXPECT_EQ(qivo.wait(20s), 0) << qivo.err();
}

// A page script in the real window reaches the settings store through the
// shell's store commands; what it saves is in the file beside the keys the
// program wrote itself.
TEST(DesktopShell, PageReadsWritesAndSavesTheSettingsStore) {
    testing::Xvfb x(kWidth, kHeight);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x.log();
    testing::TempDir tmp;
    const fs::path script = tmp / "probe.js";
    testing::write_file(script, R"JS(
(function () {
  if (!window.qivo || window.qivo.label !== "main") return;
  const q = window.qivo;
  const failureOf = (p) => p.then(() => "answered", (e) => e);
  (async () => {
    await q.invoke("store_set", { key: "settings", value: { telemetryEnabled: false } });
    await q.invoke("store_set", { key: "probeGone", value: [1] });
    await q.invoke("store_set", { key: "probeReadBack", value: await q.invoke("store_get", { key: "settings" }) });
    await q.invoke("store_set", { key: "probeAbsent", value: await q.invoke("store_get", { key: "nothing" }) });
    await q.invoke("store_set", { key: "probeRemoved", value: await q.invoke("store_delete", { key: "probeGone" }) });
    await q.invoke("store_set", { key: "probeFailure", value: await failureOf(q.invoke("store_set", { key: "x" })) });
  })().catch((e) => q.invoke("store_set", { key: "probeError", value: String(e) }))
      .finally(() => q.invoke("store_save"));
})();
)JS");
    auto env = desktop_env(tmp, x.display());
    env.set["QIVO_PAGE_PROBE_SCRIPT"] = script.string();
    testing::ChildProcess qivo(QIVO_PAGE_PROBE, {}, env);

    ASSERT_TRUE(qivo.wait_for_stderr("[shell] answered store_save in main", 60s)) << qivo.err();
    ASSERT_TRUE(qivo.wait_for_stderr("[shell] answered store_save in main ok", 5s)) << qivo.err();
    auto text = testing::read_file(tmp / "data" / "app.qivo" / "qivo.json");
    ASSERT_TRUE(text);
    auto saved = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_TRUE(saved.is_object()) << *text;
    EXPECT_FALSE(saved.contains("probeError")) << *text;
    EXPECT_EQ(saved.value("settings", nlohmann::json()), nlohmann::json({{"telemetryEnabled", false}})) << *text;
    EXPECT_EQ(saved.value("probeReadBack", nlohmann::json()), saved.value("settings", nlohmann::json())) << *text;
    EXPECT_TRUE(saved.contains("probeAbsent") && saved["probeAbsent"].is_null()) << *text;
    EXPECT_EQ(saved.value("probeRemoved", nlohmann::json()), true) << *text;
    EXPECT_FALSE(saved.contains("probeGone")) << *text;
    EXPECT_EQ(saved.value("probeFailure", nlohmann::json()),
              "invalid args `value` for command `store_set`: command store_set missing required key value")
        << *text;
    // The program's own key, written by the set-up hook, is kept.
    EXPECT_TRUE(saved.contains("gsi")) << *text;

    qivo.signal(SIGTERM);
    EXPECT_EQ(qivo.wait(20s), 0) << qivo.err();
}

TEST(DesktopShell, TrayIconRegistersWithItsMenu) {
    if (!fs::exists("/usr/bin/dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
    testing::Xvfb x(kWidth, kHeight);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x.log();
    testing::TempDir tmp;
    testing::ChildProcess session("/usr/bin/dbus-run-session", {"--", QIVO_FAKE_SNI_HOST, QIVO_EXE},
                                  desktop_env(tmp, x.display()));
    ASSERT_TRUE(session.wait_for_stdout("menu ", 90s)) << session.out() << session.err();
    auto code = session.wait(30s);
    const std::string out = session.out();
    EXPECT_NE(out.find("registered "), std::string::npos) << out;
    EXPECT_NE(out.find("item id=qivo-tray "), std::string::npos) << out;
    EXPECT_NE(out.find("title=Qivo \xE2\x80\x94 competitive companion for CS2"), std::string::npos) << out;
    EXPECT_NE(out.find("status=Active"), std::string::npos) << out;
    EXPECT_NE(out.find("menu Show Qivo|Toggle crosshair|-|Quit\n"), std::string::npos) << out;
    EXPECT_EQ(code, 0) << out << session.err();
}

}  // namespace
}  // namespace qivo

namespace qivo {
namespace {

// A GIF manual trigger's shortcut, taken by the main page from the stored
// configuration and pressed through XTest on the private server, fires the
// trigger: its play reaches the pages.
TEST(DesktopShell, AGifTriggersShortcutPressedOnTheDesktopFiresTheTrigger) {
    testing::Xvfb x(kWidth, kHeight);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x.log();
    testing::TempDir tmp;
    const nlohmann::json manual = {{"id", "a"},
                                   {"enabled", true},
                                   {"hotkey", "Control+G"},
                                   {"pick", {{"kind", "collection"}}}};
    const nlohmann::json stored = {
        {"streamingConfig",
         {{"giphy",
           {{"enabled", true},
            {"library", {{{"id", "x"}, {"url", "https://media.example/x.gif"}}}},
            {"manualTriggers", {manual}}}}}}};
    fs::create_directories(tmp / "data" / "app.qivo");
    testing::write_file(tmp / "data" / "app.qivo" / "qivo.json", stored.dump());
    const fs::path script = tmp / "probe.js";
    testing::write_file(script, R"JS(
(function () {
  if (!window.qivo || window.qivo.label !== "main") return;
  const q = window.qivo;
  q.listen("overlay:giphy", (play) => {
    q.invoke("store_set", { key: "probeGif", value: play }).finally(() => q.invoke("store_save"));
  });
})();
)JS");
    auto env = desktop_env(tmp, x.display());
    env.set["QIVO_PAGE_PROBE_SCRIPT"] = script.string();
    testing::ChildProcess qivo(QIVO_PAGE_PROBE, {}, env);
    ASSERT_TRUE(qivo.wait_for_stderr("[shell] shortcut Control+G registered", 60s)) << qivo.err();

    testing::XClient client(x.display());
    ASSERT_TRUE(client.press_chord({testing::kControlL, 'g'}));

    ASSERT_TRUE(qivo.wait_for_stderr("[shell] answered store_save in main ok", 30s)) << qivo.err();
    EXPECT_NE(qivo.err().find("[shell] invoke streaming_giphy_fire_manual from main"), std::string::npos);
    auto text = testing::read_file(tmp / "data" / "app.qivo" / "qivo.json");
    ASSERT_TRUE(text);
    auto saved = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_TRUE(saved.is_object() && saved.contains("probeGif")) << *text;
    EXPECT_EQ(saved["probeGif"]["commandId"], "a");
    EXPECT_EQ(saved["probeGif"]["sourceKind"], "manual");
    EXPECT_EQ(saved["probeGif"]["mediaUrl"], "https://media.example/x.gif");

    qivo.signal(SIGTERM);
    EXPECT_EQ(qivo.wait(20s), 0) << qivo.err();
}

}  // namespace
}  // namespace qivo
