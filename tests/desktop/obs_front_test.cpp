// The main window's OBS and Lenses areas in the real program on a private X
// server, against a real OBS Studio (on an X server of its own, with the
// tests' module for browser and capture sources): a page script of the
// test's own uses the views as a user would, and the test checks OBS's own
// scene lists, the settings file and what the views show. The virtual
// camera runs on the build's library, named in the data folder's class
// registry, with the program's own hidden lens page sending its frames.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "lens/vcam_driver.hpp"
#include "probe_script.hpp"
#include "probed_program.hpp"
#include "screenshot.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "support/obs_studio.hpp"
#include "support/obs_studio_requests.hpp"
#include "support/scripted_service.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kPassword = "qivo-front-password";
// The price group every new configuration has.
constexpr const char* kStarterGroup = "92386888-cff3-4cad-b0a6-7238f9c27d33";

class ObsFront : public testing::ProbedProgram {
protected:
    // OBS with the tests' module, or a reason to skip.
    std::optional<std::string> start_obs() {
        if (*QIVO_OBS_TEST_SOURCES == '\0') {
            return std::string("the tests' OBS module was not built: libobs-dev is missing (scripts/setup.sh --test)");
        }
        studio_.emplace(std::string(kPassword), QIVO_OBS_TEST_SOURCES);
        if (!studio_->ready()) return studio_->why_not();
        obs_.emplace(studio_->port(), std::string(kPassword));
        return std::nullopt;
    }
    // Starts `program` (the page probe unless given) with the probe's steps.
    bool start(const std::string& steps, const json& stored, const std::string& program = QIVO_PAGE_PROBE) {
        if (x_.display().empty()) return false;
        auto env = probe_env(stored, testing::probe_script(steps));
        env.set["HOME"] = (tmp_ / "home").string();
        // GIF searches go through the token service: here one whose GIF
        // search fails, as an unreachable service does.
        gif_service_.on("GET", "/giphy/search", testing::reply(502, "bad gateway"));
        env.set["QIVO_PROBE_KICK_PROXY_BASE"] = gif_service_.base();
        fs::create_directories(tmp_ / "home");
        qivo_.emplace(program, std::vector<std::string>{}, env);
        return true;
    }
    // The OBS of the test in the page's terms: `obs` is the login record.
    std::string with_obs(std::string steps) const {
        const json login = {{"host", "127.0.0.1"}, {"port", studio_->port()}, {"password", kPassword}};
        return "  const obs = " + login.dump() + ";\n" + steps;
    }
    json stored_obs() const {
        return json{{"obsWs", {{"host", "127.0.0.1"}, {"port", studio_->port()}, {"password", kPassword}}}};
    }
    // Writes the screen to <QIVO_SCREENSHOT_DIR>/<name> when that is set.
    void screenshot(const std::string& name) { EXPECT_TRUE(write_settled_screenshot(x_.display(), name)) << name; }

    testing::ScriptedService gif_service_;
    std::optional<testing::ObsStudio> studio_;
    std::optional<testing::ObsStudioRequests> obs_;
};

// The connection is saved and tested (a wrong password answers the client's
// text), the password field never shows the stored password, a scene
// switched from the view is OBS's program scene, the HUD ticked for two
// scenes is in exactly those, and the HUD layout read from the stored
// settings is saved back with the change.
TEST_F(ObsFront, ConnectionScenesAndTheHudSourceAreSetFromTheView) {
    if (auto why = start_obs()) GTEST_SKIP() << *why;
    obs_->make_scene("Gameplay");
    obs_->make_scene("Just Chatting");
    const json stored = {{"hud", {{"anchor", "top-right"}, {"scale", 1.5}, {"show", {{"money", false}}}}}};
    if (!start(with_obs(R"JS(
    await openArea("obs");
    await until(() => $("#hud-anchor") && $("#hud-anchor").value === "top-right");
    await note("hud_read", { anchor: $("#hud-anchor").value, scale: Number($("#hud-scale").value),
      money: $('.hud-part[data-part="money"]').checked, map: $('.hud-part[data-part="map"]').checked });

    await type("#obs-host", obs.host);
    await type("#obs-port", String(obs.port));
    await type("#obs-password", "not-the-password");
    await click("#obs-save");
    await until(() => textOf("#obs-conn-outcome").startsWith("Saved"));
    await click("#obs-test");
    await until(() => $("#obs-conn-outcome").classList.contains("failed"));
    await note("wrong", textOf("#obs-conn-outcome"));

    await type("#obs-password", obs.password);
    await click("#obs-save");
    await until(() => textOf("#obs-conn-outcome").startsWith("Saved"));
    await note("field_after_save", { value: $("#obs-password").value, placeholder: $("#obs-password").placeholder });
    await click("#obs-test");
    await until(() => textOf("#obs-conn-outcome").startsWith("Connected"));
    await note("tested", textOf("#obs-conn-outcome"));
    await until(() => $$("#scene-list tbody tr").length === 3);
    await note("scene_order", $$("#scene-list tbody tr").map((tr) => tr.cells[0].firstChild.textContent.trim()));
    await note("overlay_words", { text: $("#obs-overlay p").textContent, configured: $("#obs-configured").checked });

    await click('.scene-switch[data-scene="Gameplay"]');
    await until(() => textOf("#scenes-outcome").startsWith("OBS shows"));
    await note("switched", textOf("#scenes-outcome"));

    for (const box of $$(".hud-scene")) {
      const wanted = box.dataset.scene === "Gameplay" || box.dataset.scene === "Just Chatting";
      if (box.checked !== wanted) box.click();
    }
    await click("#hud-apply");
    await until(() => textOf("#scenes-outcome").startsWith("The HUD is in"));
    await note("hud_applied", textOf("#scenes-outcome"));
    await until(() => $("#obs-configured") && $("#obs-configured").checked);
    await note("configured", { box: $("#obs-configured").checked, stored: (await q.invoke("obs_get_config")).configured });

    $("#hud-anchor").value = "bottom-left";
    $("#hud-anchor").dispatchEvent(new Event("change", { bubbles: true }));
    await click("#hud-save");
    await until(() => textOf("#hud-outcome").startsWith("Saved"));
    await click("#obs-test-alert");
    const asking = textOf("#obs-test-alert");
    await until(() => textOf("#obs-test-alert-outcome") !== "");
    await note("test_alert", { asking, failed: !!$("#obs-test-alert-outcome.failed"), text: textOf("#obs-test-alert-outcome") });
    window.scrollTo(0, 0);
    await note("done", true);
)JS"),
               stored))
        GTEST_SKIP() << "Xvfb could not start: " << x_.log();

    EXPECT_EQ(note("hud_read"), (json{{"anchor", "top-right"}, {"scale", 1.5}, {"money", false}, {"map", true}}));
    EXPECT_EQ(note("wrong"),
              "Couldn't authenticate. Check the password in OBS \xE2\x86\x92 Tools \xE2\x86\x92 WebSocket Server "
              "Settings (leave it blank here if none is set).");
    // The field stays empty: the stored password is held by the page, not shown.
    EXPECT_EQ(note("field_after_save"),
              (json{{"value", ""}, {"placeholder", "saved (type a new one to replace it)"}}));
    const json tested = note("tested");
    ASSERT_TRUE(tested.is_string());
    EXPECT_TRUE(tested.get<std::string>().starts_with("Connected to OBS (obs-websocket 5.")) << tested;
    EXPECT_NE(tested.get<std::string>().find("3 scenes"), std::string::npos) << tested;
    // As OBS's Scenes dock lists them: its first scene, then the two made.
    EXPECT_EQ(note("scene_order"), json({"Scene", "Gameplay", "Just Chatting"}));
    EXPECT_EQ(note("overlay_words"),
              (json{{"text", "Add a Browser source in OBS with this address, 1920\u00d71080 \u2014 or let Qivo place it in "
                             "the scenes you tick under \u201cScenes and the HUD source\u201d below."},
                    {"configured", false}}));
    // Saved with the password sealed, never as plain text.
    const json ws = on_disk()["obsWs"];
    EXPECT_EQ(ws["host"], "127.0.0.1");
    EXPECT_EQ(ws["port"], studio_->port());
    ASSERT_TRUE(ws["password"].is_string());
    EXPECT_NE(ws["password"].get<std::string>().find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(ws["password"].get<std::string>().find(kPassword), std::string::npos) << ws;

    EXPECT_EQ(note("switched"), "OBS shows \xE2\x80\x9CGameplay\xE2\x80\x9D now.");
    EXPECT_EQ(obs_->program_scene(), "Gameplay");

    EXPECT_EQ(note("hud_applied"),
              "The HUD is in 2 scenes now (added to 2, taken out of 0), over the 1920\xC3\x97" "1080 canvas.");
    auto has_hud = [&](const std::string& scene) {
        for (const auto& item : obs_->items(scene))
            if (item.source == "Qivo HUD") return true;
        return false;
    };
    EXPECT_TRUE(has_hud("Gameplay"));
    EXPECT_TRUE(has_hud("Just Chatting"));
    EXPECT_FALSE(has_hud("Scene"));
    // Placed by Qivo, the overlay counts as set up in OBS.
    EXPECT_EQ(note("configured"), (json{{"box", true}, {"stored", true}}));

    // The test alert says it asks for a GIF, and that the GIF service
    // failed it, where the button is.
    EXPECT_EQ(note("test_alert"),
              (json{{"asking", "Asking the GIF service for a test GIF\u2026"},
                    {"failed", true},
                    {"text", "The GIF service could not be reached, so no test GIF was found: check the internet "
                             "connection (and the proxy under Settings), then try again."}}));
    ASSERT_EQ(note("done"), true);
    // The layout as saved: the change, and what was stored kept.
    EXPECT_EQ(on_disk()["hud"]["anchor"], "bottom-left");
    EXPECT_EQ(on_disk()["hud"]["scale"], 1.5);
    EXPECT_EQ(on_disk()["hud"]["show"]["money"], false);
    screenshot("obs-view.png");
}

// A takeover planned from the view shows which scenes, which camera items
// and what stays visible; applied, it hides the camera under the lens item;
// reverted, it leaves OBS's scene items as they were.
TEST_F(ObsFront, ATakeoverPlannedAppliedAndRevertedLeavesObsAsItWas) {
    if (auto why = start_obs()) GTEST_SKIP() << *why;
    obs_->make_scene("Gameplay");
    const std::int64_t cam = obs_->make_camera("Cam", "Gameplay", testing::kObsStudioCam);
    const std::int64_t desk = obs_->make_camera("Desk view", "Gameplay", testing::kObsDeskCam);
    const auto before = obs_->items("Gameplay");
    const auto program_before = obs_->items("Scene");
    const std::vector<std::string> inputs_before = obs_->inputs();
    if (!start(with_obs(R"JS(
    await openArea("lenses");
    await click("#lens-scenes");
    await until(() => $('.lens-scene[data-scene="Gameplay"]'));
    for (const box of $$(".lens-scene")) if (box.checked !== (box.dataset.scene === "Gameplay")) box.click();
    await click("#takeover-plan-button");
    await until(() => $("#takeover-camera"));
    $("#takeover-camera").value = "Cam";
    $("#takeover-camera").dispatchEvent(new Event("change", { bubbles: true }));
    await until(() => textOf('#takeover-plan tr[data-scene="Gameplay"] .plan-outcome').includes("stays visible"));
    await note("plan", Array.from($("#takeover-plan").querySelectorAll("tbody td")).map((td) => td.textContent));
    $("#lens-targets").scrollIntoView();
    await note("plan_shown", true);
    // The test takes its picture, then adds the scene "Shot" to OBS.
    const obsHas = (name) => q.invoke("obs_ws_scenes", { args: obs }).then((r) => r.scenes.some((s) => s.name === name));
    await until(() => obsHas("Shot"), 90000);

    await click("#takeover-apply");
    await until(() => textOf("#lens-targets-outcome").startsWith("The lens now covers"));
    await note("applied", textOf("#lens-targets-outcome"));
    // The test looks at OBS, then adds the scene "Checked".
    await until(() => obsHas("Checked"), 90000);
    await click("#takeover-revert");
    await until(() => textOf("#lens-targets-outcome").startsWith("Showed"));
    await note("reverted", textOf("#lens-targets-outcome"));
)JS"),
               stored_obs()))
        GTEST_SKIP() << "Xvfb could not start: " << x_.log();

    const json plan = note("plan");
    ASSERT_TRUE(plan.is_array()) << plan;
    ASSERT_EQ(plan.size(), 4u) << plan;
    EXPECT_EQ(plan[0], "Gameplay");
    EXPECT_TRUE(plan[1].get<std::string>().starts_with("Cam · shown · ")) << plan;
    EXPECT_NE(plan[1].get<std::string>().find(" · Studio Cam"), std::string::npos) << plan;
    EXPECT_NE(plan[1].get<std::string>().find("Desk view · shown"), std::string::npos) << plan;
    EXPECT_EQ(plan[2], "none yet");
    EXPECT_EQ(plan[3], "the lens covers it; stays visible: Desk view");
    ASSERT_EQ(note("plan_shown"), true);
    screenshot("lens-takeover-plan.png");
    obs_->make_scene("Shot");

    const json applied = note("applied");
    EXPECT_EQ(applied, "The lens now covers \xE2\x80\x9C" "Cam\xE2\x80\x9D in 1 scene.");
    const auto during = obs_->items("Gameplay");
    ASSERT_EQ(during.size(), 3u);
    EXPECT_EQ(during[0], (testing::ObsItem{cam, "Cam", false}));
    // The lens item sits right above the camera it covers.
    EXPECT_EQ(during[1].source, "Qivo Lens Cam");
    EXPECT_TRUE(during[1].enabled);
    EXPECT_EQ(during[2], (testing::ObsItem{desk, "Desk view", true}));
    // The takeover is kept in the lens settings, so that it can be undone later.
    const json kept = on_disk()["streamingConfig"]["lenses"]["takeovers"];
    ASSERT_EQ(kept.size(), 1u) << kept;
    EXPECT_EQ(kept[0]["scene"], "Gameplay");
    EXPECT_EQ(kept[0]["cameraItemId"], cam);
    EXPECT_EQ(kept[0]["lensItemId"], during[1].id);
    obs_->make_scene("Checked");

    const json reverted = note("reverted");
    // OBS deletes the lens input with its last item, in its own time: the
    // revert may or may not see it gone already.
    ASSERT_TRUE(reverted.is_string());
    EXPECT_TRUE(reverted.get<std::string>().starts_with("Showed 1 camera again")) << reverted;
    EXPECT_EQ(obs_->items("Gameplay"), before);
    EXPECT_EQ(obs_->items("Scene"), program_before);
    EXPECT_TRUE(obs_->input_gone("Qivo Lens Cam"));
    std::vector<std::string> inputs_after = obs_->inputs();
    EXPECT_EQ(inputs_after, inputs_before);
    EXPECT_EQ(obs_->settings("Cam")["deactivate_when_not_showing"], false);
    EXPECT_EQ(on_disk()["streamingConfig"]["lenses"]["takeovers"], json::array());
}

// A lens page of the test's own on the program's lens socket, reporting a
// catalogue as the lens page does once Camera Kit has loaded it.
class CatalogPage {
public:
    bool open(const std::string& lens_url) {
        // "http://localhost:<port>/lens?token=<token>"
        const auto at = lens_url.find("/lens?token=");
        if (!lens_url.starts_with("http://localhost:") || at == std::string::npos) return false;
        const std::string port = lens_url.substr(17, at - 17);
        auto ws = streaming::chat::ws_connect("ws://127.0.0.1:" + port + "/lens/ws?token=" + lens_url.substr(at + 12) +
                                              "&page=catalogpage");
        if (!ws) return false;
        ws_.emplace(std::move(*ws));
        const json entries = json::array({{{"id", "lens-face"}, {"groupId", kStarterGroup}, {"name", "Face Swap"}},
                                           {{"id", "lens-eyes"}, {"groupId", kStarterGroup}, {"name", "Big Eyes"}}});
        return static_cast<bool>(ws_->send_text(json{{"t", "catalog"}, {"payload", {{"entries", entries}}}}.dump()));
    }

private:
    std::optional<streaming::chat::WsConnection> ws_;
};

// With the camera on (the build's library named in the class registry), the
// camera view shows it running with its frame rate while the program's lens
// page sends frames; the catalogue a page reported is synced with its
// progress and listed by price group; a pin set in the view is in the
// configuration; and a manual lens fire reports the lens page's answer.
TEST_F(ObsFront, TheVirtualCameraRunsAndLensesAreSyncedPinnedAndFired) {
    // The program, with the camera's library where it looks for it.
    const fs::path app_dir = tmp_ / "app";
    fs::create_directories(app_dir / "binaries");
    fs::copy_file(QIVO_PAGE_PROBE, app_dir / "qivo_page_probe");
    fs::copy_file(QIVO_FRAMEGATE_DLL, app_dir / "binaries" / "qivo_framegate_x64.dll");
    fs::create_directories(tmp_ / "data" / "app.qivo");
    testing::write_file(tmp_ / "data" / "app.qivo" / "com_registry.json",
                        json{{std::string(lens::kVcamClassKey), (app_dir / "binaries" / "qivo_framegate_x64.dll").string()}}
                            .dump());
    const json trigger = {{"id", "face"},           {"enabled", true},
                          {"name", "Face on cue"},  {"cooldownSeconds", 0},
                          {"durationMs", 5000},
                          {"pick", {{"kind", "specific"}, {"lensId", "lens-face"}, {"groupId", kStarterGroup}}}};
    const json stored = {{"streamingConfig",
                          {{"lenses", {{"enabled", true}, {"virtualCam", {{"enabled", true}}}, {"manualTriggers", {trigger}}}}}}};
    if (!start(R"JS(
    await openArea("lenses");
    await until(() => /token=/.test(textOf("#lens-url")));
    await note("lens_url", textOf("#lens-url"));
    await until(() => textOf("#vcam-state") === "running" && Number(textOf("#vcam-fps")) > 0, 90000);
    await note("vcam", { state: textOf("#vcam-state"), fps: Number(textOf("#vcam-fps")) });
    $("#vcam").scrollIntoView();
    await note("vcam_shown", true);

    await until(() => q.invoke("streaming_lenses_get_catalog").then((c) => c.length >= 2), 90000);
    const seen = [];
    new MutationObserver(() => {
      const t = textOf("#lens-sync-progress");
      if (t && seen[seen.length - 1] !== t) seen.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    await click("#lens-sync");
    await until(() => textOf("#lens-catalog-outcome").startsWith("Synced"));
    await note("synced", { progress: seen, outcome: textOf("#lens-catalog-outcome"),
      rows: $$(".lens-row").map((r) => r.dataset.lens + " " + r.querySelector("td").textContent.trim()) });

    await click('.lens-pin[data-lens="lens-eyes"]');
    await until(() => textOf("#lens-catalog-outcome").includes("is pinned"));
    await note("pinned", textOf("#lens-catalog-outcome"));

    await click('.lens-fire[data-trigger="face"]');
    await until(() => textOf("#lens-fire-outcome") !== "", 90000);
    await note("fired", { text: textOf("#lens-fire-outcome"), failed: !!$("#lens-fire-outcome.failed") });
    window.scrollTo(0, 0);
    await note("done", true);
)JS",
               stored, (app_dir / "qivo_page_probe").string()))
        GTEST_SKIP() << "Xvfb could not start: " << x_.log();

    const json url = note("lens_url");
    ASSERT_TRUE(url.is_string());
    CatalogPage page;
    ASSERT_TRUE(page.open(url.get<std::string>())) << url;
    const json vcam = note("vcam");
    EXPECT_EQ(vcam["state"], "running") << vcam;
    EXPECT_GT(vcam["fps"].get<int>(), 0) << vcam;
    ASSERT_EQ(note("vcam_shown"), true);
    screenshot("lens-vcam-view.png");

    const json synced = note("synced");
    EXPECT_EQ(synced["progress"],
              json::array({"Reading the price groups\xE2\x80\xA6", "Storing the lenses the lens pages reported\xE2\x80\xA6",
                           "Reading the catalogue\xE2\x80\xA6", "Synced."}))
        << synced;
    EXPECT_EQ(synced["outcome"], "Synced: 2 lenses in the catalogue.");
    EXPECT_EQ(synced["rows"], json::array({"lens-face Face Swap", "lens-eyes Big Eyes"})) << synced;

    EXPECT_EQ(note("pinned"), "\xE2\x80\x9C" "Big Eyes\xE2\x80\x9D is pinned.");
    EXPECT_EQ(on_disk()["streamingConfig"]["lenses"]["pinnedLensId"], "lens-eyes");
    EXPECT_EQ(on_disk()["streamingConfig"]["lenses"]["pinnedGroupId"], kStarterGroup);

    // The program's own lens page answers: this build has no Camera Kit.
    // A refusal is drawn as a failure, not as the success of the fire.
    EXPECT_EQ(note("fired"), json({{"text", "The lens page did not apply it: Camera Kit is not part of this build."},
                                   {"failed", true}}));
    ASSERT_EQ(note("done"), true);
}

}  // namespace
}  // namespace qivo
