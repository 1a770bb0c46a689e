// The GIF front end in headless Chromium: the program's own OBS page served
// by the real local server with the embedded files, drawing the plays the
// hub broadcasts, and the main page's GIF pieces (layout rules, hotkey
// recorder, shortcut registration, interval schedule, new records) run in
// that real browser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts_fixture.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "program/game_wiring.hpp"
#include "relay_fixture.hpp"
#include "streaming/config/giphy_triggers.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "support/chromium_pipe.hpp"

namespace qivo::streaming::obs {
namespace {

using engine::eventually;
using nlohmann::json;

// Given both to the hub and to the page's address; the two have to match for the page to be let in
// as the hub's own.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Builds one play as the page receives it. The nonce also goes into the media address, so
// play("n1", ...) points at /assets/none-n1.gif and plays stay distinguishable. The duration of
// 60000 ms keeps a play on screen while the test counts elements.
json play(std::string nonce, std::string user, std::string kind, std::string command = "") {
    // The doubled braces around "anchor" make an object with one key; a single pair would make a
    // two-element array.
    return {{"nonce", nonce},        {"commandId", "c"},      {"mediaUrl", "/assets/none-" + nonce + ".gif"},
            {"mediaType", "gif"},    {"durationMs", 60000},   {"placement", {{"anchor", "top-right"}}},
            {"sizePct", 100},        {"opacity", 100},        {"filters", json::object()},
            {"sound", json::object()}, {"sourceUser", user},  {"sourceKind", kind},
            {"sourceCommand", command}};
}

// Every test gets its own hub, server and browser page. The same hub_ object is stored in the
// app's states, handed to the routes and broadcast on by the tests, which is how a broadcast
// reaches the page.
class GiphyPagesTest : public engine::AccountsFixture {
protected:
    // The steps depend on each other: the port is known only after binding, the shared state and
    // the page's address need the port, and the server must be running before the browser opens
    // that address.
    void SetUp() override {
        app_.states().put(hub_);
        // Port 0 lets the system choose a free port, so runs side by side do not collide; the
        // chosen number is read back from the socket.
        auto fd = game::bind_gsi_listener(0, false);
        ASSERT_TRUE(fd) << fd.error();
        port_ = *game::local_port(*fd);
        gsi_ = std::make_shared<game::GsiShared>("gsi-token", port_, false);
        app_.states().put(gsi_);
        ASSERT_TRUE(game::spawn_gsi_server(app_, gsi_, *fd, program::local_route_groups(app_, {hub_, nullptr, nullptr})));
        page_.emplace("http://127.0.0.1:" + std::to_string(port_) + "/obs?token=" + kToken);
        // A machine where Chromium cannot start skips the test instead of failing it. The macro
        // returns from SetUp, and the test body is then not run.
        if (!page_->ok()) GTEST_SKIP() << "headless chromium cannot start: " << page_->error();
        // The double negation turns a still undefined window.qivoObsPage into false, giving a
        // plain boolean to compare.
        ASSERT_EQ(page_->wait_for("!!(window.qivoObsPage && window.qivoObsPage.state().ready)", true), true);
        // The hub must also count the page as a subscriber, or a test's first broadcast could go
        // out before anyone is listening.
        ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == 1; }));
    }
    // A failed evaluation is reported with its expression and yields null, so the caller can go on
    // without dereferencing an empty result.
    json eval(const std::string& expression) {
        auto v = page_->evaluate(expression);
        EXPECT_TRUE(v) << expression;
        return v ? *v : json();
    }
    // Loads the main page's GIF script into the page.
    void load_front_script() {
        // Appending the element returns before the script has been fetched and run. The trailing
        // true gives the evaluation a plain value to return instead of a DOM node.
        eval("(() => { const s = document.createElement('script'); s.src = '/assets/gif_front.js';"
             " document.head.appendChild(s); return true; })()");
        // Waits for the global that the script defines; using window.QivoGif earlier would fail on
        // undefined.
        ASSERT_EQ(page_->wait_for("typeof window.QivoGif", "object"), "object");
    }

    std::shared_ptr<ObsHub> hub_ = std::make_shared<ObsHub>(kToken, true, false, false);
    std::shared_ptr<game::GsiShared> gsi_;
    std::uint16_t port_ = 0;
    // Declared last, so it is destroyed first among these members: the browser page goes before
    // this fixture lets go of the hub and the shared state.
    std::optional<testing::ChromiumPage> page_;
};

// Checks the whole path from hub broadcast to drawn element, including text supplied by a viewer
// and the switch that stops drawing.
TEST_F(GiphyPagesTest, TheObsPageDrawsPlaysWithTextCaptionsWhileGifsAreOnForObs) {
    // The user name is an image tag whose error handler would set a global. Put in as markup, it
    // would vanish from the caption's text, add an img element and possibly run; the three checks
    // below look for each of these.
    obs_hub_broadcast(*hub_, "giphy_play", play("n1", "<img src=x onerror=window.__pwned=1>", "twitch", "!gif \"cats\""));
    ASSERT_EQ(page_->wait_for("document.querySelectorAll('#gifs .giphy-play').length", 1), 1);
    EXPECT_EQ(eval("document.querySelector('#gifs .giphy-caption').textContent"),
              "@<img src=x onerror=window.__pwned=1>: !gif \"cats\"");
    EXPECT_EQ(eval("document.querySelectorAll('#gifs .giphy-caption img').length"), 0);
    EXPECT_EQ(eval("typeof window.__pwned"), "undefined");

    // Switched off for OBS: plays are no longer drawn; on again, they are.
    obs_hub_broadcast(*hub_, "giphy_enabled", json{{"enabled", false}});
    // Wait until the page has taken in the switch; otherwise n2 would not be known to arrive while
    // drawing is off.
    ASSERT_EQ(page_->wait_for("window.qivoObsPage.state().giphyOnObs", false), false);
    // That n2 is not drawn cannot be waited for directly. The later n3 serves as the marker: once
    // two plays are on the page, n2 has had its turn.
    obs_hub_broadcast(*hub_, "giphy_play", play("n2", "ann", "kick"));
    obs_hub_broadcast(*hub_, "giphy_enabled", json{{"enabled", true}});
    ASSERT_EQ(page_->wait_for("window.qivoObsPage.state().giphyOnObs", true), true);
    obs_hub_broadcast(*hub_, "giphy_play", play("n3", "ann", "kick", "!gif \"cats\""));
    ASSERT_EQ(page_->wait_for("document.querySelectorAll('#gifs .giphy-play').length", 2), 2);
    // The count of two would also fit n1 and n2, so the nonces decide which plays were drawn, and
    // in what order.
    EXPECT_EQ(eval("Array.from(document.querySelectorAll('#gifs .giphy-play')).map(e => e.dataset.nonce)"),
              json::array({"n1", "n3"}));
    EXPECT_EQ(eval("document.querySelectorAll('#gifs .giphy-caption')[1].textContent"), "@ann: !gif \"cats\"");
}

// Calls the layer's helpers directly with small payloads, then draws through a separate layer on
// its own root, so nothing depends on plays from the hub.
TEST_F(GiphyPagesTest, TheLayerFollowsThePlayPayload) {
    // Everything is gathered in one evaluation and returned as one object. The random source is an
    // argument of place, so a fixed () => 0.5 makes the random position predictable.
    const json looks = eval(R"((() => {
      const L = window.QivoGiphyLayer;
      return {
        size: L.look({ sizePct: 50 }).width,
        opacity: L.look({ opacity: 80 }).opacity,
        glow: L.look({ filters: { borderGlow: true, glowBright: 1.5, glowColor: "#22d3ee" } }).boxShadow,
        noGlow: L.look({ filters: { glowBright: 1.5 } }).boxShadow,
        filters: L.look({ filters: { grayscale: true, blur: 2, hueRotate: 90, invert: true } }).filter,
        rounded: L.look({ filters: { rounded: 12 } }).borderRadius,
        square: L.look({ filters: { rounded: 0 } }).borderRadius,
        webm: L.isVideo("https://m/a.WEBM?x=1"),
        gif: L.isVideo("https://m/a.gif"),
        muted: L.sound({ sound: { enabled: false, volume: 150 } }),
        loud: L.sound({ sound: { enabled: true, volume: 150 } }),
        above: L.place({ placement: { anchor: "above-crosshair" } }, 1920, 1080, 160, 100, Math.random),
        below: L.place({ placement: { anchor: "below-crosshair" } }, 1920, 1080, 160, 100, Math.random),
        topLeft: L.place({ placement: { anchor: "top-left" } }, 1920, 1080, 160, 100, Math.random),
        bottomRight: L.place({ placement: { anchor: "bottom-right" } }, 1920, 1080, 160, 100, Math.random),
        shifted: L.place({ placement: { anchor: "middle-center", dx: 192, dy: -108 } }, 960, 540, 160, 100, Math.random),
        random: L.place({ placement: { anchor: "top-left", random: true, dx: 500 } }, 1920, 1080, 160, 100, () => 0.5),
        captions: [L.caption({ sourceKind: "kick", sourceUser: "ann", sourceCommand: "!gif \"cats\"" }),
                   L.caption({ sourceKind: "twitch", sourceUser: "bo", sourceCommand: "" }),
                   L.caption({ sourceKind: "test", sourceUser: "You" }),
                   L.caption({ sourceKind: "cs2", sourceUser: "CS2" }),
                   L.caption({ sourceKind: "manual", sourceUser: "Manual" })],
      };
    })())");
    EXPECT_EQ(looks["size"], 160);
    EXPECT_EQ(looks["opacity"], 0.8);
    EXPECT_EQ(looks["glow"], "0 0 27px 3px #22d3ee");
    // Brightness alone gives no glow; borderGlow has to be set as well.
    EXPECT_EQ(looks["noGlow"], "");
    // Compared as text, so the order of the filter functions matters, and CSS also applies them in
    // the order written.
    EXPECT_EQ(looks["filters"], "grayscale(1) blur(2px) hue-rotate(90deg) invert(1)");
    EXPECT_EQ(looks["rounded"], "12px");
    // A radius of 0 leaves the style empty instead of writing "0px".
    EXPECT_EQ(looks["square"], "");
    // The extension is recognised in capitals and with a query string after it.
    EXPECT_EQ(looks["webm"], true);
    EXPECT_EQ(looks["gif"], false);
    // A media element accepts volumes from 0 to 1, so 150 percent is capped at 1, whether or not
    // the sound is muted.
    EXPECT_EQ(looks["muted"], (json{{"muted", true}, {"volume", 1}}));
    EXPECT_EQ(looks["loud"], (json{{"muted", false}, {"volume", 1}}));
    // Above the crosshair: the bottom edge 58 % up, centred.
    EXPECT_EQ(looks["above"], (json{{"left", 880}, {"top", 1080 - 0.58 * 1080 - 100}}));
    // Here the top edge sits 58 % down, at 626.4. Left is (1920 - 160) / 2 = 880. Numbers in json
    // compare exactly, so the expected values are written as sums, not rounded.
    EXPECT_EQ(looks["below"], (json{{"left", 880}, {"top", 0.58 * 1080}}));
    EXPECT_EQ(looks["topLeft"], (json{{"left", 0.03 * 1920}, {"top", 0.06 * 1080}}));
    // The bottom margin is 10 % of the height where the top margin is 6 %: 1080 - 108 - 100 = 872.
    EXPECT_EQ(looks["bottomRight"], (json{{"left", 1920 - 0.03 * 1920 - 160}, {"top", 1080 - 0.10 * 1080 - 100}}));
    // Offsets are in pixels of a 1920 by 1080 screen and scale with the view. At 960 by 540 they
    // halve, so 192 and -108 become 96 and -54, added to the centred position 400, 220.
    EXPECT_EQ(looks["shifted"], (json{{"left", 400 + 96}, {"top", 220 - 54}}));
    // Random placement overrides both the anchor and dx. It keeps 8 pixels free at each edge: 8 +
    // 0.5 * 1744 = 880 and 8 + 0.5 * 964 = 490.
    EXPECT_EQ(looks["random"], (json{{"left", 8 + 0.5 * (1920 - 160 - 16)}, {"top", 8 + 0.5 * (1080 - 100 - 16)}}));
    // Chat plays show the user, with the command after a colon if there is one. A test play shows
    // a fixed word, and cs2 and manual plays give null, meaning no caption.
    EXPECT_EQ(looks["captions"], json::array({"@ann: !gif \"cats\"", "@bo", "Preview", nullptr, nullptr}));

    // Drawn: a video is muted unless its sound is on; a seventh play drops the oldest.
    const json drawn = eval(R"((() => {
      const root = document.createElement("div");
      document.body.appendChild(root);
      const layer = window.QivoGiphyLayer.create(root);
      const video = layer.play({ nonce: "v", mediaUrl: "/assets/none.webm", durationMs: 60000,
                                 sound: { enabled: false, volume: 150 }, sourceKind: "cs2" });
      const loud = layer.play({ nonce: "w", mediaUrl: "/assets/none.mp4", durationMs: 60000,
                                sound: { enabled: true, volume: 40 }, sourceKind: "cs2" });
      for (let i = 0; i < 5; ++i) layer.play({ nonce: "g" + i, mediaUrl: "/assets/none.gif", durationMs: 60000 });
      const v = video.querySelector("video");
      const l = loud.querySelector("video");
      return { muted: v.muted, volume: v.volume, loudMuted: l.muted, loudVolume: l.volume,
               captions: video.querySelectorAll(".giphy-caption").length,
               nonces: Array.from(root.children).map((e) => e.dataset.nonce), count: layer.count() };
    })())");
    // The video "v" has already been pushed out of the layer by the time it is read; the script's
    // own reference keeps the element usable.
    EXPECT_EQ(drawn["muted"], true);
    EXPECT_EQ(drawn["volume"], 1);
    EXPECT_EQ(drawn["loudMuted"], false);
    EXPECT_EQ(drawn["loudVolume"], 0.4);
    // The null caption of a cs2 play leads to no caption element at all, not an empty one.
    EXPECT_EQ(drawn["captions"], 0);
    // Two videos and five GIFs make seven plays, one over the limit of six, so "v", the first, is
    // gone.
    EXPECT_EQ(drawn["nonces"], json::array({"w", "g0", "g1", "g2", "g3", "g4"}));
    EXPECT_EQ(drawn["count"], 6);
}

// The recorder answers with one of three actions: set with the shortcut's text, ignore to keep
// waiting, or cancel.
TEST_F(GiphyPagesTest, TheHotkeyRecorderKeepsModifierOrderAndUsableKeysOnly) {
    load_front_script();
    // With Alt held, KeyG may report "©" as its key, so the letter comes from the code. A modifier
    // pressed alone is ignored, as are Backquote and F25, although F13 is accepted. Escape cancels
    // even with Control held.
    struct Case {
        std::string event;  // a KeyboardEvent's fields
        json outcome;
    } cases[] = {
        {R"({key: "G", code: "KeyG", ctrlKey: true, shiftKey: true})", {{"action", "set"}, {"text", "Control+Shift+G"}}},
        {R"({key: "F13", code: "F13", altKey: true})", {{"action", "set"}, {"text", "Alt+F13"}}},
        {R"({key: "a", code: "KeyA"})", {{"action", "set"}, {"text", "A"}}},
        {R"({key: "©", code: "KeyG", altKey: true, metaKey: true})", {{"action", "set"}, {"text", "Alt+Super+G"}}},
        {R"({key: "ArrowUp", code: "ArrowUp", shiftKey: true})", {{"action", "set"}, {"text", "Shift+Up"}}},
        {R"({key: " ", code: "Space"})", {{"action", "set"}, {"text", "Space"}}},
        {R"({key: "7", code: "Digit7", ctrlKey: true})", {{"action", "set"}, {"text", "Control+7"}}},
        {R"({key: "Shift", code: "ShiftLeft", shiftKey: true})", {{"action", "ignore"}}},
        {R"({key: "~", code: "Backquote", shiftKey: true})", {{"action", "ignore"}}},
        {R"({key: "F25", code: "F25"})", {{"action", "ignore"}}},
        {R"({key: "Escape", code: "Escape", ctrlKey: true})", {{"action", "cancel"}}},
    };
    // The event text is pasted in as a JavaScript object literal, which is why its keys need no
    // quotes.
    for (const auto& c : cases)
        EXPECT_EQ(eval("window.QivoGif.recordHotkey(" + c.event + ")"), c.outcome) << c.event;
}

// Runs planning and registration against a fake desktop shell that records its calls and refuses
// one shortcut.
TEST_F(GiphyPagesTest, ShortcutsRegisterInOrderSkippingRepeatsAndRefusals) {
    load_front_script();
    // The function is async because registration awaits the shell; its resolved value is what the
    // checks below read.
    const json out = eval(R"((async () => {
      const G = window.QivoGif;
      const config = {
        giphy: { manualTriggers: [
          { id: "a", enabled: true, hotkey: "Control+G" }, { id: "b", enabled: true, hotkey: "Control+G" },
          { id: "c", enabled: true, hotkey: "" }, { id: "d", enabled: false, hotkey: "F2" },
          { id: "e", enabled: true, hotkey: "Alt+X" }, { id: "f", enabled: true, hotkey: "F4" } ] },
        lenses: { manualTriggers: [ { id: "l", enabled: true, hotkey: "F3" } ] },
      };
      const calls = [];
      const log = [];
      const shell = {
        unregisterAll: async () => { calls.push("unregister all"); },
        register: async (s) => { calls.push(s); if (s === "Alt+X") throw "the desktop refused the shortcut Alt+X"; },
      };
      // Deck buttons come last; one whose hotkey a lens trigger holds is skipped.
      const deck = [{ hotkey: "F3", id: { pageId: "p", slotIndex: 0 } }, { hotkey: "F5", id: { pageId: "p", slotIndex: 1 } }];
      const plan = G.shortcutPlan(config, [], deck);
      const held = await G.registerShortcuts(shell, plan, (line) => log.push(line));
      return { calls, log, held: held.map((h) => h.shortcut), deck: held[held.length - 1],
               presses: held.map((h) => G.pressCall(h)) };
    })())");
    // Old shortcuts are released before any is taken. Then "a" takes Control+G, so "b" is passed
    // over, as are "c" with no hotkey and "d" which is disabled. Of the deck buttons, F3 already
    // belongs to the lens trigger, leaving F5.
    EXPECT_EQ(out["calls"], json::array({"unregister all", "Control+G", "Alt+X", "F4", "F3", "F5"}));
    // A refusal is logged with the shell's own text and does not stop the loop: F4, F3 and F5 are
    // still tried after it.
    EXPECT_EQ(out["log"], json::array({"The shortcut Alt+X could not be taken (another program may hold it): "
                                         "the desktop refused the shortcut Alt+X"}));
    EXPECT_EQ(out["held"], json::array({"Control+G", "F4", "F3", "F5"}));
    // A deck entry's id is an object of page and slot, not a string like a trigger's.
    EXPECT_EQ(out["deck"], (json{{"shortcut", "F5"}, {"kind", "deck"}, {"id", {{"pageId", "p"}, {"slotIndex", 1}}}}));
    // The outer "args" is the call's argument object and the inner one is the command's single
    // parameter. Index 0 is "a", the trigger that won Control+G, and index 2 is the lens trigger
    // on F3.
    EXPECT_EQ(out["presses"][0], (json{{"cmd", "streaming_giphy_fire_manual"}, {"args", {{"args", {{"id", "a"}}}}}}));
    EXPECT_EQ(out["presses"][2], (json{{"cmd", "streaming_lenses_fire_manual"}, {"args", {{"args", {{"id", "l"}}}}}}));
}

// The schedule has no clock of its own: each turn is handed the config, a time in milliseconds and
// a callback, so the test can step through minutes instantly.
TEST_F(GiphyPagesTest, TheIntervalScheduleNotesThenFiresOnTheFirstTurnAtOrAfterItsTime) {
    load_front_script();
    const json out = eval(R"((() => {
      const G = window.QivoGif;
      const trigger = (id, mode, minutes) => ({ id, enabled: true, schedule: { mode, intervalMinutes: minutes } });
      const config = { giphy: { enabled: true, manualTriggers: [
        trigger("two", "interval", 2), trigger("zero", "interval", 0), trigger("off", "off", 1),
        trigger("daily", "daily", 1) ] } };
      const s = new G.IntervalSchedule();
      const fired = [];
      for (let t = 0; t <= 140; t += 20) s.turn(config, t * 1000, (id) => fired.push(t + ":" + id));
      const off = new G.IntervalSchedule();
      const none = [];
      const disabled = { giphy: { enabled: false, manualTriggers: config.giphy.manualTriggers } };
      for (let t = 0; t <= 600; t += 20) off.turn(disabled, t * 1000, (id) => none.push(id));
      // A trigger removed from the list is forgotten: back again, it is only noted.
      s.turn({ giphy: { enabled: true, manualTriggers: [] } }, 160000, () => {});
      const again = [];
      s.turn(config, 400000, (id) => again.push(id));
      return { fired, none, again };
    })())");
    // The turn at 0 notes the triggers without firing. An interval of 0 counts as one minute, so
    // "zero" fires at 60 and 120 seconds, and "two" at 120. Within one turn the list's order
    // holds. The "off" and "daily" modes do not fire here.
    EXPECT_EQ(out["fired"], json::array({"60:zero", "120:two", "120:zero"}));
    EXPECT_EQ(out["none"], json::array());
    // Had the old times been kept, both intervals would be long overdue at 400 seconds, as their
    // last firing was at 120. The turn with an empty list at 160 cleared them.
    EXPECT_EQ(out["again"], json::array());
}

// Ties the page's record makers to the C++ readers: each record is made in the browser, read
// strictly, and compared with a default struct in which just the intended fields are changed.
TEST_F(GiphyPagesTest, NewRecordsReadBackAsTheirDefaults) {
    load_front_script();
    // The outer parentheses make this an object expression; bare braces would be parsed as a
    // block.
    const json made = eval(R"(({
      command: window.QivoGif.newGiphyCommand("abcdef12-3456"),
      cs2: window.QivoGif.newGiphyCs2Trigger("ace", "123456ff"),
      manual: window.QivoGif.newGiphyManualTrigger(),
    }))");
    using namespace alerts;
    auto command = read_json<GiphyCommand>(JsonView(made["command"]));
    ASSERT_TRUE(command) << command.error();
    GiphyCommand want_command;
    // The id takes the first six characters of the string passed in: "abcdef12-3456" gives
    // "abcdef".
    want_command.id = "gif_abcdef";
    want_command.enabled = true;
    want_command.price = 1;
    want_command.cooldown_seconds = want_command.user_cooldown_seconds = 5;
    EXPECT_EQ(*command, want_command);
    // Looked up in the raw record, as the page wrote it. made is const, so the key must be present
    // for this lookup to be valid.
    EXPECT_TRUE(made["command"]["spendReplyTemplate"].is_null());

    auto cs2 = read_json<GiphyCs2Trigger>(JsonView(made["cs2"]));
    ASSERT_TRUE(cs2) << cs2.error();
    GiphyCs2Trigger want_cs2;
    want_cs2.id = "gcs2_123456";
    want_cs2.enabled = true;
    want_cs2.event = config::TriggerEvent::ace;
    want_cs2.cooldown_seconds = 30;
    want_cs2.pick.kind = GiphyPickKind::collection;
    EXPECT_EQ(*cs2, want_cs2);

    auto manual = read_json<GiphyManualTrigger>(JsonView(made["manual"]));
    ASSERT_TRUE(manual) << manual.error();
    // No string is passed in for this id, so its value cannot be foretold. Its shape is checked, a
    // prefix of 5 characters plus 6 more, and it is then copied into the expected record so the
    // rest can be compared whole.
    const std::string id = manual->id;
    EXPECT_TRUE(id.starts_with("gman_") && id.size() == 11) << id;
    GiphyManualTrigger want_manual;
    want_manual.id = id;
    want_manual.enabled = true;
    want_manual.pick.kind = GiphyPickKind::collection;
    EXPECT_EQ(*manual, want_manual);
    // The comparison above would hold for whatever default the struct has; this pins the default
    // itself to off with 10 minutes.
    EXPECT_EQ(want_manual.schedule, (GiphySchedule{GiphyScheduleMode::off, 10}));
}

}  // namespace
}  // namespace qivo::streaming::obs
