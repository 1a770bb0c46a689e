// The main page's deck parts in the real program on a private X server: a
// device connects to the program's own server as a phone would, while a page
// script of the test's own stands in for the user's clicks.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/proxy_client.hpp"
#include "probed_program.hpp"
#include "support/fake_obs.hpp"
#include "screenshot.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "support/eventually.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
namespace chat = streaming::chat;

constexpr const char* kToken = "00112233445566778899aabbccddeeff";

// One page, its first button counting the device connections (hotkey
// Control+D), the second without an action, the third calling a command
// that does not exist; the fourth slot is empty.
const json kLayout = {
    {"enabled", true},
    {"columns", 2},
    {"rows", 2},
    {"pages",
     {{{"id", "p1"},
       {"name", "Main"},
       {"slots",
        {{{"label", "Count"}, {"hotkey", "Control+D"}, {"action", {{"command", "deck_companion_count"}, {"args", json::object()}}}},
         {{"label", "Just a label"}, {"liveKey", "game"}},
         {{"label", "Broken"}, {"action", {{"command", "deck_companion_nothing"}, {"args", json::object()}}}},
         nullptr}}}}}};

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string type_of(const json& msg) {
    return msg.is_object() && msg.contains("type") && msg["type"].is_string() ? msg["type"].get<std::string>() : "";
}

// A phone on the deck's socket.
class Device {
public:
    explicit Device(chat::WsConnection ws) : ws_(std::move(ws)) {}

    // The next message, or null when none came in time or the socket ended.
    json next(std::chrono::milliseconds within = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            auto ev = ws_.read();
            if (ev.kind == chat::WsEventKind::Text) return json::parse(ev.data, nullptr, false);
            if (ev.kind != chat::WsEventKind::TimedOut && ev.kind != chat::WsEventKind::Ping &&
                ev.kind != chat::WsEventKind::Pong)
                return nullptr;
        }
        return nullptr;
    }
    // The next message of `type`, skipping others.
    json next_of(const std::string& type, std::chrono::milliseconds within = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return nullptr;
            json msg = next(left);
            if (msg.is_null() || type_of(msg) == type) return msg;
        }
    }
    bool send(const json& msg) { return ws_.send_text(msg.dump()).has_value(); }

private:
    chat::WsConnection ws_;
};

class DeckFront : public testing::ProbedProgram {
protected:
    // Polls the settings file until `holds` is true of it; the last one read.
    json disk_until(const std::function<bool(const json&)>& holds, std::chrono::milliseconds within = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        json seen = on_disk();
        while (!(seen.is_object() && holds(seen)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            seen = on_disk();
        }
        return seen;
    }

    // Starts the program with `stored` as its settings and `probe` run in the
    // main page before its own scripts; false when there is no display.
    bool start(json stored, const std::string& probe) {
        if (x_.display().empty()) return false;
        stored["deckCompanion"] = {{"token", kToken}, {"enabled", true}};
        // Every probe first puts the companion's address into the store, so
        // that the test learns the port the program listens on.
        const std::string script = R"JS(
(function () {
  if (!window.qivo || window.qivo.label !== "main") return;
  const q = window.qivo;
  q.invoke("deck_companion_get_config")
    .then((c) => q.invoke("store_set", { key: "probeDeck", value: c }))
    .then(() => q.invoke("store_save"));
  // Clicks the element once the page shows it with that text.
  const clickWhen = (selector, text) => {
    const element = document.querySelector(selector);
    if (element && element.textContent === text) element.click();
    else setTimeout(() => clickWhen(selector, text), 100);
  };
  const connected = (list, id) => Array.isArray(list) && list.some((d) => d.id === id);
  // The user opens the Deck area.
  clickWhen('nav button[data-area="deck"]', "Deck");
)JS" + probe + "\n})();\n";
        qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, probe_env(stored, script));
        return true;
    }
    // The companion's port, from the address the page read.
    std::uint16_t port() {
        json disk = disk_until([](const json& d) { return d.contains("probeDeck"); }, 60s);
        EXPECT_TRUE(disk.contains("probeDeck")) << (qivo_ ? qivo_->err() : std::string());
        const std::string url = disk.value("probeDeck", json::object()).value("url", "");
        const std::string prefix = "http://127.0.0.1:";
        const auto end = url.find("/deck?token=");
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        if (url.rfind(prefix, 0) != 0 || end == std::string::npos) return 0;
        return static_cast<std::uint16_t>(std::stoi(url.substr(prefix.size(), end - prefix.size())));
    }
    std::optional<Device> connect(const std::string& device, const std::string& name) {
        const std::uint16_t p = port();
        if (p == 0) return std::nullopt;
        chat::WsOptions options;
        options.read_timeout = 1s;
        auto ws = chat::ws_connect("ws://127.0.0.1:" + std::to_string(p) + "/deck/ws?token=" + kToken +
                                       "&device=" + device + "&name=" + app::percent_encode(name),
                                   options);
        if (!ws) return std::nullopt;
        return Device(std::move(*ws));
    }
};

// The program itself reads the stored approvals at start; the page hands
// them over again at every load. The page reloads once the device is
// connected, so the approval that device then receives is the page's.
TEST_F(DeckFront, AStoredApprovalIsSentAtLoadAndAButtonsHotkeyRunsItsAction) {
    const json stored = {{"deck", kLayout},
                         {"deckCompanionDevices",
                          {{"devices", {{{"id", "dev_00000000000a"}, {"name", "Phone"}, {"approvedAt", 1}}}}}}};
    if (!start(stored, R"JS(
  q.listen("deck:companion_devices", (list) => {
    if (window.name === "reloaded" || !Array.isArray(list) || !list.some((d) => d.id === "dev_00000000000a")) return;
    window.name = "reloaded";
    location.reload();
  });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    // The first load's hand-over is done before the device connects.
    ASSERT_TRUE(qivo_->wait_for_stderr("[shell] answered deck_companion_set_approved in main ok", 60s))
        << qivo_->err();
    auto device = connect("dev_00000000000a", "Phone");
    ASSERT_TRUE(device) << qivo_->err();
    json snapshot = device->next();
    ASSERT_EQ(type_of(snapshot), "snapshot") << snapshot;
    EXPECT_EQ(snapshot["payload"]["approved"], true);
    EXPECT_EQ(snapshot["payload"]["config"], kLayout);

    json approval = device->next_of("approval");
    EXPECT_EQ(approval, json({{"type", "approval"}, {"payload", {{"approved", true}}}})) << qivo_->err();
    EXPECT_EQ(device->next_of("config"), json({{"type", "config"}, {"payload", kLayout}}));
    // The first page hands the approvals over again when the device shows
    // up in its list, so the approval may come before the reload is logged.
    const auto loads = [this] {
        const std::string err = qivo_->err();
        std::size_t n = 0;
        for (auto at = err.find("[shell] loaded main qivo://app/index.html"); at != std::string::npos;
             at = err.find("[shell] loaded main qivo://app/index.html", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(testing::eventually([&] { return loads() >= 2; })) << "the page did not reload\n" << qivo_->err();

    // The button's hotkey, pressed on the desktop, runs the button's action.
    // The reloaded page takes the shortcut again a little later, so the keys
    // are pressed until the action ran.
    ASSERT_TRUE(qivo_->wait_for_stderr("[shell] shortcut Control+D registered", 60s)) << qivo_->err();
    testing::XClient client(x_.display());
    bool ran = false;
    for (int attempt = 0; attempt < 60 && !ran; ++attempt) {
        ASSERT_TRUE(client.press_chord({testing::kControlL, 'd'}));
        ran = qivo_->wait_for_stderr("[shell] answered deck_companion_count in main ok", 500ms);
    }
    EXPECT_TRUE(ran) << qivo_->err();
}

// A click on Approve stores the device and lets it in: it is told so and
// gets the layout; then each of its presses runs the button's action, and
// the answer says whether the call succeeded.
TEST_F(DeckFront, ApproveStoresTheDeviceWhichThenGetsTheLayoutAndItsPressesRunTheActionsUntilItIsRemoved) {
    if (!start({{"deck", kLayout}}, R"JS(
  // The user approves the tablet, and removes it once another device shows
  // up; what the list then shows of that device is noted.
  let removed = false;
  // A button whose call fails says so in the notification area.
  const noted = setInterval(() => {
    const failed = Array.from(document.querySelectorAll("#notes .note.error")).map((n) => n.querySelector("span").textContent);
    if (!failed.some((t) => t.startsWith("The deck button"))) return;
    clearInterval(noted);
    q.invoke("store_set", { key: "probeNotes", value: failed }).then(() => q.invoke("store_save"));
  }, 100);
  q.listen("deck:companion_devices", (list) => {
    if (connected(list, "dev_00000000000c") && !removed) {
      removed = true;
      clickWhen('#deck-devices button[data-device="dev_00000000000b"]', "Remove");
      setTimeout(() => {
        const row = document.querySelector('#deck-devices button[data-device="dev_00000000000c"]').parentNode;
        q.invoke("store_set", { key: "probeList", value: { name: row.querySelector(".name").textContent,
          images: document.querySelectorAll("#deck-devices img").length, pwned: typeof window.__pwned } })
          .then(() => q.invoke("store_save"));
      }, 0);
    } else if (!removed && Array.isArray(list) && list.some((d) => d.id === "dev_00000000000b" && !d.approved)) {
      clickWhen('#deck-devices button[data-device="dev_00000000000b"]', "Approve");
    }
  });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    // The page's load hand-over (no approvals yet) is done before the device
    // connects, so the first approval the device is told of is the click's.
    ASSERT_TRUE(qivo_->wait_for_stderr("[shell] answered deck_companion_set_approved in main ok", 60s))
        << qivo_->err();
    const std::int64_t before = now_ms();
    auto device = connect("dev_00000000000b", "Tablet");
    ASSERT_TRUE(device) << qivo_->err();
    json snapshot = device->next();
    ASSERT_EQ(type_of(snapshot), "snapshot") << snapshot;
    EXPECT_EQ(snapshot["payload"]["approved"], false);
    EXPECT_TRUE(snapshot["payload"]["config"].is_null());

    EXPECT_EQ(device->next_of("approval"), json({{"type", "approval"}, {"payload", {{"approved", true}}}}))
        << qivo_->err();
    EXPECT_EQ(device->next_of("config"), json({{"type", "config"}, {"payload", kLayout}}));
    json disk = disk_until([](const json& d) { return d.contains("deckCompanionDevices"); });
    const json devices = disk.value("deckCompanionDevices", json::object()).value("devices", json::array());
    ASSERT_EQ(devices.size(), 1u) << disk.dump();
    EXPECT_EQ(devices[0]["id"], "dev_00000000000b");
    EXPECT_EQ(devices[0]["name"], "Tablet");
    ASSERT_TRUE(devices[0]["approvedAt"].is_number_integer()) << devices[0];
    EXPECT_GE(devices[0]["approvedAt"].get<std::int64_t>(), before);
    EXPECT_LE(devices[0]["approvedAt"].get<std::int64_t>(), now_ms());

    struct Case {
        std::uint64_t slot;
        bool ok;
        const char* what;
    };
    for (const Case& c : {Case{0, true, "a command that answers"}, Case{1, false, "no action"},
                          Case{2, false, "a command that does not exist"}, Case{3, false, "an empty slot"}}) {
        ASSERT_TRUE(device->send({{"t", "press"}, {"pageId", "p1"}, {"slotIndex", c.slot}})) << c.what;
        EXPECT_EQ(device->next_of("press_result"),
                  json({{"type", "press_result"}, {"payload", {{"ok", c.ok}, {"pageId", "p1"}, {"slotIndex", c.slot}}}}))
            << c.what;
    }

    // The failed press reached the notification area, naming the button.
    const json notes = disk_until([](const json& d) { return d.contains("probeNotes"); }).value("probeNotes", json());
    ASSERT_TRUE(notes.is_array()) << notes;
    bool named = false;
    for (const json& n : notes)
        named = named || n.get<std::string>().rfind("The deck button \xE2\x80\x9C" "Broken\xE2\x80\x9D did not work: ", 0) == 0;
    EXPECT_TRUE(named) << notes;

    // Removed: the tablet is told, the stored list is empty again, and its
    // presses are refused.
    const std::string markup = "<img src=x onerror=window.__pwned=1>";
    auto other = connect("dev_00000000000c", markup);
    ASSERT_TRUE(other);
    EXPECT_EQ(device->next_of("approval"), json({{"type", "approval"}, {"payload", {{"approved", false}}}}))
        << qivo_->err();
    disk = disk_until([](const json& d) {
        return d.value("deckCompanionDevices", json::object()).value("devices", json()) == json::array() &&
               d.contains("probeList");
    });
    EXPECT_EQ(disk["deckCompanionDevices"], json({{"devices", json::array()}})) << disk.dump();
    // The other device's name is shown as text.
    EXPECT_EQ(disk.value("probeList", json()), json({{"name", markup}, {"images", 0}, {"pwned", "undefined"}}));
    ASSERT_TRUE(device->send({{"t", "press"}, {"pageId", "p1"}, {"slotIndex", 0}}));
    EXPECT_EQ(device->next_of("press_result")["payload"]["reason"], "unapproved");
}

// The editor makes the first layout: a click on an empty cell, the button's
// fields and its action picked from the list, Save. The layout is stored, reaches the connected device, and the
// new button runs its action.
TEST_F(DeckFront, TheEditorSavesALayoutThatReachesTheDeviceAndRuns) {
    const json stored = {{"deckCompanionDevices",
                          {{"devices", {{{"id", "dev_00000000000d"}, {"name", "Phone"}, {"approvedAt", 1}}}}}}};
    if (!start(stored, R"JS(
  let edited = false;
  q.listen("deck:companion_devices", (list) => {
    if (edited || !connected(list, "dev_00000000000d")) return;
    edited = true;
    clickWhen("#deck-slots button", "+");
    const fill = () => {
      const form = document.getElementById("deck-slot");
      if (!form || form.hidden) return setTimeout(fill, 100);
      document.getElementById("deck-slot-label").value = "  <b>Count</b>  ";
      document.getElementById("deck-slot-live").value = "score";
      const action = document.getElementById("deck-slot-action");
      action.value = "deck_companion_count";
      action.dispatchEvent(new Event("change", { bubbles: true }));
      document.querySelector('#deck-slot button[type="submit"]').click();
    };
    fill();
  });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    auto device = connect("dev_00000000000d", "Phone");
    ASSERT_TRUE(device) << qivo_->err();
    json snapshot = device->next();
    ASSERT_EQ(type_of(snapshot), "snapshot") << snapshot;
    EXPECT_TRUE(snapshot["payload"]["config"].is_null()) << "no layout is stored yet";

    // The first "config" is the page's answer to the connection: still none.
    json config = device->next_of("config");
    while (config.is_object() && config["payload"].is_null()) config = device->next_of("config");
    ASSERT_TRUE(config.is_object()) << qivo_->err();
    const json layout = config["payload"];
    ASSERT_EQ(layout["pages"].size(), 1u) << layout;
    const json page = layout["pages"][0];
    ASSERT_TRUE(page["id"].is_string());
    json slots = json::array({{{"label", "<b>Count</b>"}, {"liveKey", "score"},
                               {"action", {{"command", "deck_companion_count"}, {"args", json::object()}}}}});
    for (int i = 1; i < 12; ++i) slots.push_back(nullptr);
    EXPECT_EQ(layout, json({{"enabled", true},
                            {"columns", 4},
                            {"rows", 3},
                            {"pages", {{{"id", page["id"]}, {"name", "Main"}, {"slots", slots}}}}}));
    json disk = disk_until([](const json& d) { return d.contains("deck"); });
    EXPECT_EQ(disk["deck"], layout);

    ASSERT_TRUE(device->send({{"t", "press"}, {"pageId", page["id"]}, {"slotIndex", 0}}));
    EXPECT_EQ(device->next_of("press_result")["payload"]["ok"], true);
    screenshot("main-deck.png");
}

// A button that switches OBS's scene picks the scene from the scenes OBS
// lists (through the OBS area's saved connection), not from a typed name,
// and the layout stores the scene picked.
TEST_F(DeckFront, TheSceneOfASwitchButtonIsPickedFromOBSsScenes) {
    testing::FakeObs obs;
    obs.add_scene("Gameplay");
    obs.add_scene("Be right back");
    const json stored = {{"obsWs", {{"host", "127.0.0.1"}, {"port", obs.port()}, {"password", ""}}}};
    if (!start(stored, R"JS(
  clickWhen("#deck-slots button", "+");
  const fill = () => {
    const form = document.getElementById("deck-slot");
    if (!form || form.hidden) return setTimeout(fill, 100);
    document.getElementById("deck-slot-label").value = "Gameplay";
    const action = document.getElementById("deck-slot-action");
    action.value = "obs_switch_scene";
    action.dispatchEvent(new Event("change", { bubbles: true }));
    const pick = () => {
      const scene = document.getElementById("deck-slot-scene");
      const options = scene ? Array.from(scene.options).map((o) => o.textContent) : [];
      if (!options.includes("Gameplay")) return setTimeout(pick, 100);
      q.invoke("store_set", { key: "probeScenes", value: options }).then(() => q.invoke("store_save"));
      scene.value = "Gameplay";
      scene.dispatchEvent(new Event("change", { bubbles: true }));
      setTimeout(() => document.querySelector('#deck-slot button[type="submit"]').click(), 100);
    };
    pick();
  };
  fill();
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    json disk = disk_until([](const json& d) { return d.contains("probeScenes") && d.contains("deck"); }, 60s);
    ASSERT_TRUE(disk.contains("probeScenes")) << qivo_->err();
    const json options = disk["probeScenes"];
    EXPECT_EQ(options[0], "Pick a scene") << options;
    EXPECT_NE(std::find(options.begin(), options.end(), json("Be right back")), options.end()) << options;
    ASSERT_TRUE(disk.contains("deck")) << qivo_->err();
    EXPECT_EQ(disk["deck"]["pages"][0]["slots"][0]["action"],
              (json{{"command", "obs_switch_scene"}, {"args", {{"scene", "Gameplay"}}}}))
        << disk["deck"];
}

// The recorded game-state posts of a match, sent to the program as the game
// sends them, reach the approved device as the faces' live values.
TEST_F(DeckFront, GamePostsReachTheDeviceAsLiveValues) {
    auto posts = testing::read_file(fs::path(QIVO_SOURCE_DIR) / "tests" / "game" / "data" / "gsi_sequence.json");
    ASSERT_TRUE(posts);
    const json sequence = json::parse(*posts);
    ASSERT_TRUE(sequence.is_array() && !sequence.empty());
    const std::string gsi_token = sequence[0]["auth"]["token"];
    const json stored = {{"deck", kLayout},
                         {"gsi", {{"token", gsi_token}, {"installed", false}, {"port", 42775}}},
                         {"deckCompanionDevices",
                          {{"devices", {{{"id", "dev_00000000000e"}, {"name", "Phone"}, {"approvedAt", 1}}}}}}};
    if (!start(stored, ""))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    auto device = connect("dev_00000000000e", "Phone");
    ASSERT_TRUE(device) << qivo_->err();
    EXPECT_EQ(device->next_of("live")["payload"], json({{"game", "Waiting for the game"}}));
    const std::uint16_t game_port = port();
    for (const json& post : sequence) {
        auto reply = testing::http_request(game_port, "POST", "/", post.dump());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << post.dump().substr(0, 200);
    }
    // The last round's values with the game link connected; health and
    // kills are those of the program's merged view, numbers either way.
    const auto reached = [](const json& live) {
        const json& p = live["payload"];
        return p.value("game", "") == "Connected" && p.value("map", "") == "de_mirage" && p.value("round", 0) == 3 &&
               p.value("score", "") == "1:1" && p.value("health", json()).is_number() &&
               p.value("kills", json()).is_number();
    };
    json live = device->next_of("live");
    while (live.is_object() && !reached(live)) live = device->next_of("live");
    EXPECT_TRUE(live.is_object()) << qivo_->err();
}

}  // namespace
}  // namespace qivo

namespace qivo {
namespace {

// The companion's own controls: New token replaces the token and shows the
// new address; the switch turns the companion off. Both are stored.
TEST_F(DeckFront, NewTokenAndTheSwitchChangeTheStoredCompanion) {
    if (!start(json::object(), R"JS(
  // The page's own scripts have not run yet: its elements come later.
  const url = () => (document.getElementById("deck-url") || {}).textContent || "";
  const after = (test, then) => (test() ? then() : setTimeout(() => after(test, then), 100));
  after(() => url().includes("token="), () => {
    const old = url();
    document.getElementById("deck-new-token").click();
    after(() => url() !== old, () => {
      document.getElementById("deck-on").click();
      after(() => !document.getElementById("deck-on").checked, () =>
        q.invoke("store_set", { key: "probeUrl", value: url() }).then(() => q.invoke("store_save")));
    });
  });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const std::uint16_t game_port = port();
    json disk = disk_until([](const json& d) {
        return d.contains("probeUrl") && d["deckCompanion"].value("enabled", true) == false;
    });
    const json companion = disk.value("deckCompanion", json::object());
    EXPECT_EQ(companion.value("enabled", true), false) << disk.dump();
    const std::string token = companion.value("token", "");
    EXPECT_NE(token, kToken);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(disk.value("probeUrl", ""), "http://127.0.0.1:" + std::to_string(game_port) + "/deck?token=" + token);
}

}  // namespace
}  // namespace qivo
