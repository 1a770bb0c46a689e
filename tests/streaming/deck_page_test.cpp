// The deck's device page in headless Chromium, served with the embedded
// files by the real local server: it keeps its own id across loads, waits
// for approval, draws the layout the front end sends, and its button presses
// reach the front end. The test plays the front end through the headless
// shell: its commands, and page events as a page of the program emits them.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/clock.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/game_wiring.hpp"
#include "relay_fixture.hpp"
#include "streaming/streaming_tick.hpp"
#include "streaming/hub/deck_hub.hpp"
#include "support/chromium_pipe.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/app_context.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming::hub {
namespace {

using engine::eventually;
using nlohmann::json;

// SetUp writes this token into the settings file and also puts it in the page's address. The two
// have to match, because the server serves the page only to a request that carries the stored
// token.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Each test runs the program and a real browser page side by side. A command goes in through
// `shell_.invoke`, a front end event through `shell_.page_emit`, and the result is read from the
// page's DOM. A press travels the other way: a click in the page crosses the socket to the hub and
// ends as a shell event that `events_named` finds.
class DeckPageTest : public ::testing::Test {
protected:
    // The order matters: settings, window, hub, dispatcher, listener, server, and the browser
    // last, since the page connects as soon as it loads.
    void SetUp() override {
        const auto settings = tmp_ / "data" / "app.qivo" / "qivo.json";
        std::filesystem::create_directories(settings.parent_path());
        // The file is on disk before `init_deck_hub` runs, so the hub starts switched on and with
        // the known token.
        testing::write_file(settings, json{{"deckCompanion", {{"token", kToken}, {"enabled", true}}}}.dump());
        platform::WindowConfig main;
        main.label = "main";
        main.url = "index.html";
        // The tests later emit events as the window labelled "main", so it has to exist first.
        ASSERT_TRUE(shell_.create_window(main));
        hub_ = init_deck_hub(app_);
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
        // Port 0 lets the system pick a free port, so a run does not collide with another
        // program's port. The number is known only after binding, and is read back for the shared
        // state and the page's address.
        auto fd = game::bind_gsi_listener(0, false);
        ASSERT_TRUE(fd) << fd.error();
        port_ = *game::local_port(*fd);
        // This must come before the server is started, which takes the same object out of the
        // app's states.
        app_.states().put(std::make_shared<game::GsiShared>("gsi-token", port_, false));
        ASSERT_TRUE(game::spawn_gsi_server(app_, app_.states().get<game::GsiShared>(), *fd,
                                           program::local_route_groups(app_, {nullptr, hub_, nullptr})));
        // The address carries no `device` parameter, so the id the hub lists is one the page
        // supplied itself.
        page_.emplace("http://127.0.0.1:" + std::to_string(port_) + "/deck?token=" + kToken);
        // A skip inside SetUp also keeps the test body from running, so no test uses a page that
        // did not start.
        if (!page_->ok()) GTEST_SKIP() << "headless chromium cannot start: " << page_->error();
    }
    // The browser goes first, while the server it is connected to still runs. If SetUp stopped
    // early, `page_` is empty and the reset does nothing.
    ~DeckPageTest() override {
        page_.reset();
        app_.shutdown();
    }

    // A failed evaluation is recorded without ending the test, and the caller gets a JSON null.
    json eval(const std::string& expression) {
        auto v = page_->evaluate(expression);
        EXPECT_TRUE(v) << expression;
        return v ? *v : json();
    }
    // The selector is pasted between single quotes, so it must not contain one; use double quotes
    // inside it. A selector that matches nothing gives null, which differs from every expected
    // string.
    json text_of(const std::string& selector) {
        return eval("(() => { const e = document.querySelector('" + selector + "'); return e ? e.textContent : null; })()");
    }
    // The one connected device, once the page has connected.
    DeckDeviceEntry connected_device() {
        // The wait asks for exactly one device, so a page that registered twice would fail here
        // too.
        EXPECT_TRUE(eventually([&] { return deck_hub_devices(*hub_).size() == 1; })) << "the page never connected";
        // The list is read again after the wait and may be empty if the wait failed. An empty
        // entry then stands in, so that index 0 is not read out of range.
        auto devices = deck_hub_devices(*hub_);
        return devices.empty() ? DeckDeviceEntry{} : devices[0];
    }
    // The user approves the device and the front end answers the request
    // for the layout with `layout`.
    void approve(const std::string& device, const json& layout) {
        // The command takes a list of ids, so the one device is sent as a list of one.
        auto answer = shell_.invoke("deck_companion_set_approved", json{{"ids", {device}}}.dump());
        ASSERT_TRUE(answer.ok) << answer.json;
        // The layout goes out after the approval, because the hub withholds layouts from a device
        // that is not approved.
        ASSERT_TRUE(shell_.page_emit("main", kDeckConfigEvent, layout.dump()));
    }
    // The shell's record is never cleared here, so the result holds every event of that name since
    // the test began, oldest first. Payloads are parsed, so comparisons do not depend on the order
    // of keys.
    std::vector<json> events_named(std::string_view name) {
        std::vector<json> out;
        for (const auto& e : shell_.events())
            if (e.event == name) out.push_back(json::parse(e.payload));
        return out;
    }

    // Members are built from top to bottom and destroyed in reverse. The directory comes first
    // because the environment path points into it, and `app_` follows the shell and clock it is
    // built from.
    testing::TempDir tmp_;
    // Set before `app_` is constructed, so the program's data lives under the temporary directory
    // where SetUp writes the settings.
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_{shell_, *web::generate_context(), clock_};
    std::shared_ptr<DeckHub> hub_;
    std::shared_ptr<app::Dispatcher> dispatcher_;
    std::uint16_t port_ = 0;
    // Optional because the address needs the port, which is known only during SetUp.
    std::optional<testing::ChromiumPage> page_;
};

TEST_F(DeckPageTest, ConnectsWithItsOwnIdAndNameWaitsForApprovalAndKeepsTheIdAcrossAReload) {
    const DeckDeviceEntry device = connected_device();
    EXPECT_TRUE(std::regex_match(device.id, std::regex("dev_[0-9a-f]{12}"))) << device.id;
    // The page stores the id under this key, and it must be the same id the hub lists, or a reload
    // would come back as another device.
    EXPECT_EQ(eval("localStorage.getItem('qivo.deck.device')"), device.id);
    EXPECT_EQ(eval("localStorage.getItem('qivo.deck.name')"), device.name);
    EXPECT_FALSE(device.name.empty());
    EXPECT_FALSE(device.approved);
    EXPECT_EQ(page_->wait_for("document.getElementById('state').textContent", "waiting for approval"),
              "waiting for approval");
    // Nothing is drawn for a device that is still waiting.
    EXPECT_EQ(eval("document.querySelectorAll('#grid .slot').length"), 0);

    // The marker lives on the old window object and vanishes with it. Without it, the next wait
    // could be satisfied by the old page, whose connection is still open. The trailing `true`
    // gives the evaluation a plain value to return.
    eval("window.__before = true; location.reload(); true");
    EXPECT_EQ(page_->wait_for("window.__before === undefined && !!window.qivoDeckPage && "
                              "window.qivoDeckPage.state().open",
                              true),
              true);
    // The old connection may be counted a little longer than the page lives, so the count has to
    // settle at one before the lists are compared.
    ASSERT_TRUE(eventually([&] { return hub_->client_count.load() == 1; }));
    EXPECT_EQ(deck_hub_devices(*hub_), (std::vector<DeckDeviceEntry>{device}));
}

TEST_F(DeckPageTest, ApprovedItShowsTheLayoutAndAClickReachesTheFrontEndAsAPress) {
    const DeckDeviceEntry device = connected_device();
    approve(device.id, {{"enabled", true},
                        {"columns", 1},
                        {"rows", 1},
                        {"pages", {{{"id", "p1"}, {"name", "Main"}, {"slots", {{{"label", "Go"}, {"liveKey", "game"}}}}}}}});
    ASSERT_EQ(page_->wait_for("document.querySelectorAll('#grid .slot').length", 1), 1);
    EXPECT_EQ(text_of("#grid .slot .label"), "Go");
    EXPECT_EQ(text_of("#state"), "connected");

    // Live values and viewer counts reach the faces and the bar.
    ASSERT_TRUE(shell_.page_emit("main", kDeckLiveDataEvent, R"({"game":"Connected"})"));
    EXPECT_EQ(page_->wait_for("document.querySelector('#grid .slot .live').textContent", "Connected"), "Connected");
    // Viewer counts come from the program itself, hence `emit` and not `page_emit`. Kick is not
    // connected and has a null count, so the bar names Twitch alone.
    ASSERT_TRUE(shell_.emit(engine::kViewerCountEvent,
                            R"({"twitch":{"connected":true,"live":true,"count":42},)"
                            R"("kick":{"connected":false,"live":false,"count":null}})"));
    EXPECT_EQ(page_->wait_for("document.getElementById('viewers').textContent", "Twitch 42 viewers"),
              "Twitch 42 viewers");

    eval("document.querySelector('#grid .slot').click(); true");
    ASSERT_TRUE(eventually([&] { return !events_named(kDeckPressEvent).empty(); }));
    // The whole list is compared, so one click must give exactly one press. Slot indexes start at
    // 0.
    EXPECT_EQ(events_named(kDeckPressEvent),
              (std::vector<json>{{{"deviceId", device.id}, {"pageId", "p1"}, {"slotIndex", 0}}}));

    // The front end's answer is shown.
    auto ack = shell_.invoke("deck_companion_ack",
                             json{{"deviceId", device.id}, {"pageId", "p1"}, {"slotIndex", 0}, {"ok", true}}.dump());
    ASSERT_TRUE(ack.ok) << ack.json;
    // The answer carries no label. The page finds "Go" again from the page id and slot index.
    EXPECT_EQ(page_->wait_for("document.getElementById('result').textContent", "✓ Go"), "✓ Go");
}

// A button that posts in the live chat and pays (the test raffle) asks
// first, as the main window asks: a cancel sends no press, a confirm sends
// one. A button of another action presses on one tap.
TEST_F(DeckPageTest, ATestRaffleButtonAsksBeforeItPostsAndPays) {
    const DeckDeviceEntry device = connected_device();
    // Both buttons have the same shape and differ only in label and command, so the command
    // decides which one asks.
    approve(device.id,
            {{"enabled", true},
             {"columns", 2},
             {"rows", 1},
             {"pages",
              {{{"id", "p1"},
                {"name", "Main"},
                {"slots",
                 {{{"label", "Raffle"}, {"action", {{"command", "streaming_test_raffle"}, {"args", json::object()}}}},
                  {{"label", "Count"}, {"action", {{"command", "deck_companion_count"}, {"args", json::object()}}}}}}}}}});
    ASSERT_EQ(page_->wait_for("document.querySelectorAll('#grid .slot').length", 2), 2);

    eval("document.querySelector('#grid .slot[data-index=\"0\"]').click(); true");
    // The `!!` turns the element into a plain boolean that can be compared with JSON.
    ASSERT_EQ(page_->wait_for("!!document.querySelector('.deck-ask')", true), true);
    EXPECT_EQ(text_of(".deck-ask-question"),
              "The test raffle is real: it posts the winner in your live chat and pays the prize to your own account. Run it?");
    EXPECT_EQ(text_of(".deck-ask-confirm"), "Post and pay the test raffle");
    eval("document.querySelector('.deck-ask-cancel').click(); true");
    EXPECT_EQ(page_->wait_for("!document.querySelector('.deck-ask')", true), true);

    // The other button presses at once; the raffle's cancel sent nothing.
    eval("document.querySelector('#grid .slot[data-index=\"1\"]').click(); true");
    ASSERT_TRUE(eventually([&] { return !events_named(kDeckPressEvent).empty(); }));
    // Events keep their order, so a press sent by the cancelled raffle would stand before this
    // one. The list holding slot 1 alone shows that the cancel sent nothing, with no need to wait
    // for silence.
    EXPECT_EQ(events_named(kDeckPressEvent), (std::vector<json>{{{"deviceId", device.id}, {"pageId", "p1"}, {"slotIndex", 1}}}));

    eval("document.querySelector('#grid .slot[data-index=\"0\"]').click(); true");
    ASSERT_EQ(page_->wait_for("!!document.querySelector('.deck-ask-confirm')", true), true);
    eval("document.querySelector('.deck-ask-confirm').click(); true");
    // The count is two because the press of slot 1 is still in the record.
    ASSERT_TRUE(eventually([&] { return events_named(kDeckPressEvent).size() == 2; }));
    EXPECT_EQ(events_named(kDeckPressEvent).back(), (json{{"deviceId", device.id}, {"pageId", "p1"}, {"slotIndex", 0}}));
}

// The companion is switched off, then the open connection ends (a press
// whose page id makes the frame too large for the server): every new try is
// refused, and the page keeps trying, each pause twice the last.
TEST_F(DeckPageTest, RefusedItRetriesAfterAGrowingPause) {
    const DeckDeviceEntry device = connected_device();
    // The page id is 70 * 1024 = 71680 bytes, above the 65536 the server takes in one frame. The
    // layout itself still reaches the page, since that bound applies to what devices send.
    approve(device.id, {{"enabled", true},
                        {"columns", 1},
                        {"rows", 1},
                        {"pages", {{{"id", std::string(70 * 1024, 'p')}, {"slots", {{{"label", "Go"}}}}}}}});
    ASSERT_EQ(page_->wait_for("document.querySelectorAll('#grid .slot').length", 1), 1);
    // Switching off leaves the open connection alone, so the click below is what ends it. It has
    // to come first, or the page would simply reconnect.
    auto off = shell_.invoke("deck_companion_set_enabled", R"({"enabled":false})");
    ASSERT_TRUE(off.ok) << off.json;
    eval("document.querySelector('#grid .slot').click(); true");
    for (const std::string text : {"disconnected — retrying in 1 s", "disconnected — retrying in 2 s"})
        EXPECT_EQ(page_->wait_for("document.getElementById('state').textContent", text), text);
}

TEST_F(DeckPageTest, LabelsPageNamesAndLiveValuesAreShownAsText) {
    // Read as HTML, this would create an image whose failed load runs the handler and sets
    // `__pwned`. Shown as text, it comes back unchanged from `textContent`.
    const std::string markup = "<img src=x onerror=window.__pwned=1>";
    const DeckDeviceEntry device = connected_device();
    // The null in the second place is an empty slot, which the page draws as the single `.empty`
    // element counted below.
    approve(device.id, {{"enabled", true},
                        {"columns", 2},
                        {"rows", 1},
                        {"pages",
                         {{{"id", "p1"}, {"name", markup}, {"slots", {{{"label", markup}, {"liveKey", "map"}}, nullptr}}},
                          {{"id", "p2"}, {"name", "Second"}, {"slots", json::array()}}}}});
    ASSERT_TRUE(shell_.page_emit("main", kDeckLiveDataEvent, json{{"map", markup}}.dump()));
    // The `&&` guards the first moments, when the slot or its live element is not there yet and
    // reading `textContent` would throw.
    ASSERT_EQ(page_->wait_for("document.querySelector('#grid .slot .live') && "
                              "document.querySelector('#grid .slot .live').textContent",
                              markup),
              markup);
    EXPECT_EQ(text_of("#grid .slot .label"), markup);
    EXPECT_EQ(text_of("#pages button"), markup);
    EXPECT_EQ(eval("document.querySelectorAll('.empty').length"), 1);
    // Two separate signs are checked: no image element was created, and the handler never ran.
    EXPECT_EQ(eval("document.querySelectorAll('img').length"), 0);
    EXPECT_EQ(eval("typeof window.__pwned"), "undefined");
}

}  // namespace
}  // namespace qivo::streaming::hub
