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

#include "core/text.hpp"
#include "desktop_env.hpp"
#include "screenshot.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// What every probe can use: clicks and typing once the page shows the
// element, and notes the test reads back from the settings file.
constexpr const char* kProbePrelude = R"JS(
(function () {
  if (!window.qivo || window.qivo.label !== "main") return;
  const q = window.qivo;
  // The user answers every confirmation with OK.
  window.confirm = () => true;
  const $ = (selector) => document.querySelector(selector);
  const until = (test, within = 60000) => new Promise((resolve, reject) => {
    const end = Date.now() + within;
    const look = () => {
      let v;
      try { v = test(); } catch (e) { v = undefined; }
      if (v) return resolve(v);
      if (Date.now() > end) return reject(new Error("timed out waiting for " + test));
      setTimeout(look, 50);
    };
    look();
  });
  const textOf = (selector) => ($(selector) ? $(selector).textContent : "");
  const click = async (selector) => { const el = await until(() => { const e = $(selector); return e && !e.disabled && e; }); el.click(); };
  const type = async (selector, value) => {
    const el = await until(() => $(selector));
    el.value = value;
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const openArea = (id) => click('nav button[data-area="' + id + '"]');
  let notes = Promise.resolve();
  const note = (key, value) => (notes = notes.then(() => q.invoke("store_set", { key: "probe_" + key, value: value }))
    .then(() => q.invoke("store_save")));
  (async () => {
)JS";
constexpr const char* kProbeEnd = R"JS(
  })().catch((e) => note("error", String(e) + " " + String(e && e.stack)));
})();
)JS";

class FrontAreas : public ::testing::Test {
protected:
    fs::path store_file() const { return tmp_ / "data" / "app.qivo" / "qivo.json"; }
    json on_disk() const {
        auto text = testing::read_file(store_file());
        return text ? json::parse(*text, nullptr, false) : json();
    }
    // Polls the settings file until the probe noted `key` (or failed).
    json note(const std::string& key, std::chrono::milliseconds within = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            json disk = on_disk();
            if (disk.is_object() && disk.contains("probe_error")) {
                ADD_FAILURE() << "the probe failed: " << disk["probe_error"];
                return nullptr;
            }
            if (disk.is_object() && disk.contains("probe_" + key)) return disk["probe_" + key];
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no note " << key << "\n" << (qivo_ ? qivo_->err() : std::string());
                return nullptr;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    // A Steam folder with the game, named by Steam's registry file under the
    // program's home; the game's cfg folder.
    fs::path make_game() {
        const fs::path steam = tmp_ / "Steam";
        const fs::path cfg = steam / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "cfg";
        fs::create_directories(cfg);
        fs::create_directories(tmp_ / "home" / ".steam");
        testing::write_file(tmp_ / "home" / ".steam" / "registry.vdf",
                            "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
                            "\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"SteamPath\"\t\t\"" +
                                steam.string() + "\"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
        return cfg;
    }
    bool start(const std::string& probe, json stored = json::object()) {
        if (x_.display().empty()) return false;
        fs::create_directories(store_file().parent_path());
        testing::write_file(store_file(), stored.dump());
        testing::write_file(tmp_ / "probe.js", std::string(kProbePrelude) + probe + kProbeEnd);
        auto env = testing::desktop_env(tmp_, x_.display());
        env.set["QIVO_PAGE_PROBE_SCRIPT"] = (tmp_ / "probe.js").string();
        env.set["HOME"] = (tmp_ / "home").string();
        fs::create_directories(tmp_ / "home");
        qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env);
        return true;
    }
    // Writes the screen to <QIVO_SCREENSHOT_DIR>/<name> when that is set.
    void screenshot(const std::string& name) {
        auto dir = env_var("QIVO_SCREENSHOT_DIR");
        if (!dir) return;
        auto shot = take_screenshot(x_.display());
        ASSERT_TRUE(shot);
        EXPECT_TRUE(write_png(*shot, (fs::path(*dir) / name).string()));
    }
    void TearDown() override {
        if (!qivo_) return;
        qivo_->signal(SIGTERM);
        EXPECT_EQ(qivo_->wait(20s), 0) << qivo_->err();
    }

    testing::Xvfb x_{1280, 800};
    testing::TempDir tmp_;
    std::optional<testing::ChildProcess> qivo_;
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
    await until(() => textOf("#gsi-outcome").startsWith("Installed at"));
    await note("installed", { outcome: textOf("#gsi-outcome"), present: textOf("#gsi-present") });
    // The test looked at the file and posts as the game: the link connects.
    await until(() => textOf("#link") === "Connected");
    await click("#gsi-uninstall");
    await until(() => textOf("#gsi-outcome") === "Removed." && textOf("#gsi-present") === "no");
    await note("uninstalled", true);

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

    EXPECT_TRUE(note("written").is_string());
    EXPECT_EQ(note("restored"), "bind f5 \"say first\"\n");
    EXPECT_EQ(testing::read_file(cfg / "qivo.cfg").value_or(""), "bind f5 \"say first\"\n");
    const std::string autoexec = testing::read_file(cfg / "autoexec.cfg").value_or("");
    EXPECT_NE(autoexec.find("exec qivo"), std::string::npos) << autoexec;
    screenshot("main-play.png");
}

}  // namespace
}  // namespace qivo
