// The overlay window over the game in the real program on a private X
// server: the stored crosshair drawn at the screen centre plus its offset
// (read back from the screen), shown and hidden by the overlay toggle, and
// redrawn when the Play area's crosshair editor saves a new one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "page_processes.hpp"
#include "probe_steps.hpp"
#include "probed_program.hpp"
#include "support/http_client.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json crosshair(const std::string& colour) {
    return {{"color", colour},
            {"opacity", 1},
            {"scale", 1},
            {"rotation", 0},
            {"offsetX", 100},
            {"offsetY", 50},
            {"tStyle", false},
            {"innerLines", {{"enabled", false}, {"length", 6}, {"thickness", 2}, {"gap", 3}, {"opacity", 1}}},
            {"outerLines", {{"enabled", false}, {"length", 4}, {"thickness", 2}, {"gap", 4}, {"opacity", 1}}},
            {"dot", {{"enabled", true}, {"size", 16}}},
            {"outline", {{"enabled", false}, {"thickness", 1}, {"color", "#000000"}, {"opacity", 1}}},
            {"circle", {{"enabled", false}, {"radius", 12}, {"thickness", 1}}}};
}

// How often `text` stands in `all`.
std::size_t times_in(const std::string& all, const std::string& text) {
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

// The labels of the windows the shell's trace says lost their page's
// process, in the trace after `from`.
std::set<std::string> ended_pages(const std::string& trace, std::size_t from) {
    std::set<std::string> out;
    const std::string mark = "[shell] page process ended ";
    for (auto at = trace.find(mark, from); at != std::string::npos; at = trace.find(mark, at + 1)) {
        const auto begin = at + mark.size();
        out.insert(trace.substr(begin, trace.find('\n', begin) - begin));
    }
    return out;
}

class OverlayWindows : public testing::ProbedProgram {
protected:
    // The colour of the pixel at (x, y), once it equals `want` or after 20 s.
    std::array<int, 3> pixel_until(int x, int y, std::array<int, 3> want) {
        std::array<int, 3> seen{-1, -1, -1};
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto shot = take_screenshot(x_.display()); shot && x < shot->width && y < shot->height) {
                const std::size_t at = (static_cast<std::size_t>(y) * shot->width + x) * 3;
                seen = {shot->rgb[at], shot->rgb[at + 1], shot->rgb[at + 2]};
                if (seen == want) return seen;
            }
            std::this_thread::sleep_for(200ms);
        }
        return seen;
    }
};

TEST_F(OverlayWindows, TheOverlayDrawsTheStoredCrosshairAndTheEditorRedrawsIt) {
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    with_compositor();
    testing::ProbeSteps steps;
    ASSERT_TRUE(start_probe(steps.script() + R"JS(
    await q.invoke("set_overlay_visible", { visible: true });
    await until(() => q.invoke("is_overlay_visible"));
    await note("shown", true);
    // As the tray's "Toggle crosshair" does.
    await step();
    await note("hidden", await q.invoke("toggle_overlay_cmd"));
    await step();
    await q.invoke("set_overlay_visible", { visible: true });
    document.querySelector('nav button[data-area="play"]').click();
    const colour = await until(() => $("#xh-color") && $("#xh-save") && !$("#xh-save").disabled && $("#xh-color"));
    await until(() => colour.value === "#ff00ff");
    colour.value = "#00ffff";
    colour.dispatchEvent(new Event("input", { bubbles: true }));
    $("#xh-save").click();
    await until(() => ($("#xh-save-outcome") || {}).textContent.startsWith("Saved"));
    $("#crosshair").scrollIntoView();
    await note("saved", true);
    // The overlay is hidden for the editor's picture.
    await step();
    await q.invoke("set_overlay_visible", { visible: false });
    await note("overlay_off", true);
)JS", json{{"config", crosshair("#ff00ff")}}));

    ASSERT_EQ(note("shown"), true) << qivo_->err();
    // The screen is 1280×800: the dot's centre is 100 right and 50 down of (640, 400).
    EXPECT_EQ(pixel_until(740, 450, {255, 0, 255}), (std::array<int, 3>{255, 0, 255}));
    EXPECT_NE(pixel_until(640, 400, {255, 0, 255}), (std::array<int, 3>{255, 0, 255})) << "nothing at the bare centre";


    // The toggle hides the window: the dot is gone from the screen.
    steps.release(1);
    EXPECT_EQ(note("hidden"), false);
    EXPECT_NE(pixel_until(740, 450, {-1, -1, -1}), (std::array<int, 3>{255, 0, 255}));

    // Shown again, the editor loads the stored crosshair, its colour is
    // changed and saved: the settings file holds it and the overlay redraws.
    steps.release(2);
    ASSERT_EQ(note("saved"), true);
    const json saved = on_disk()["config"];
    EXPECT_EQ(saved["color"], "#00ffff");
    EXPECT_EQ(saved["dot"], crosshair("")["dot"]) << "the other fields are kept";
    EXPECT_EQ(pixel_until(740, 450, {0, 255, 255}), (std::array<int, 3>{0, 255, 255}));
    steps.release(3);
    ASSERT_EQ(note("overlay_off"), true);
    screenshot("crosshair-editor.png");
}

// The board shows the score and the player's stats from the game's posts;
// the deck window shows the layout's first page with its button's live face
// and a tab for each page, and a button on the second page, reached by its
// tab, runs its action in the program.
TEST_F(OverlayWindows, TheBoardFollowsThePostsAndTheDecksButtonsRunTheirActions) {
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    with_compositor();
    auto posts = testing::read_file(std::filesystem::path(QIVO_SOURCE_DIR) / "tests" / "game" / "data" / "gsi_sequence.json");
    ASSERT_TRUE(posts);
    const json sequence = json::parse(*posts);
    const json scored = {{"label", "Mark <b>it</b>"}, {"liveKey", "score"}};
    const json linked = {{"label", "Game"}, {"liveKey", "game"}};
    const json shows = {{"label", "Show crosshair"},
                        {"action", {{"command", "set_overlay_visible"}, {"args", {{"visible", true}}}}}};
    const json deck = {{"enabled", true}, {"columns", 2}, {"rows", 1},
                       {"pages", json::array({{{"id", "p1"}, {"name", "Main"}, {"slots", json::array({scored, linked})}},
                                              {{"id", "p2"}, {"name", "Stream"}, {"slots", json::array({nullptr, shows})}}})}};
    ASSERT_TRUE(start_probe(R"JS(
    const texts = (s) => $$(s).map((e) => e.textContent);
    if (label === "main") {
      await q.invoke("set_board_visible", { visible: true });
      await q.invoke("set_deck_visible", { visible: true });
      await note("port", (await q.invoke("gsi_status")).port);
    } else if (label === "board") {
      // Noted once the page's own script has started and listens: the test
      // posts the game then.
      await until(() => $("#board"));
      await note("board_ready", true);
      await until(() => textOf(".board-score") === "CT (you) 1 : 1 T" && textOf(".board-round") === "Round 2");
      await note("board", { map: textOf(".board-map"), score: textOf(".board-score"), stats: textOf(".board-stats") });
    } else if (label === "deck") {
      await until(() => $("#deck-grid"));
      await note("deck_ready", true);
      // The window takes the size of the layout's 2 × 1 grid.
      const size = () => [innerWidth, innerHeight];
      await note("deck_size", await until(() => innerWidth === 236 && innerHeight === 152 && size(), 20000).catch(size));
      // The game link's face says the game was heard from, whether it still is or not.
      await until(() => texts(".slot .live")[0] === "1:1" && ["Connected", "Disconnected"].includes(texts(".slot .live")[1]));
      await note("deck_face", { label: textOf(".slot .label"), face: textOf(".slot .live"), bold: document.querySelectorAll(".slot b").length,
        tabs: texts("#deck-pages button"), current: textOf("#deck-pages button.current"), cells: document.querySelectorAll("#deck-grid > *").length });
      await note("overlay_before", await q.invoke("is_overlay_visible"));
      $('#deck-pages button[data-page="p2"]').click();
      const button = await until(() => textOf("#deck-pages button.current") === "Stream" && $('.slot[data-index="1"]'));
      await note("second_page", { label: textOf(".slot .label"), current: textOf("#deck-pages button.current"), slots: document.querySelectorAll(".slot").length });
      button.click();
      await note("deck_ran", await until(() => q.invoke("is_overlay_visible"), 20000).catch(() => false));
    }
)JS", {{"gsi", {{"token", sequence[0]["auth"]["token"]}, {"installed", false}, {"port", 42776}}}, {"deck", deck}},
                            true));
    const json port = note("port");
    ASSERT_TRUE(port.is_number()) << qivo_->err();
    // The windows may load after the main one: the posts go once they listen.
    ASSERT_EQ(note("board_ready"), true);
    ASSERT_EQ(note("deck_ready"), true);
    ASSERT_NO_FATAL_FAILURE(post_game(port.get<std::uint16_t>(), sequence));
    const json board = note("board");
    EXPECT_EQ(board.value("map", ""), "de_mirage");
    EXPECT_EQ(board.value("score", ""), "CT (you) 1 : 1 T");
    EXPECT_NE(board.value("stats", "").find("qivo_streamer"), std::string::npos) << board;
    EXPECT_EQ(note("deck_face"), (json{{"label", "Mark <b>it</b>"}, {"face", "1:1"}, {"bold", 0},
                                        {"tabs", {"Main", "Stream"}}, {"current", "Main"}, {"cells", 2}}));
    EXPECT_EQ(note("deck_size"), json::array({236, 152}));
    EXPECT_EQ(note("overlay_before"), false);
    EXPECT_EQ(note("second_page"), (json{{"label", "Show crosshair"}, {"current", "Stream"}, {"slots", 1}}));
    EXPECT_EQ(note("deck_ran"), true) << "the second page's button showed the overlay";
    screenshot("deck-window.png");
}


// The windows over the game share one web process apart from the main
// window's, and the lens pages another; the hidden board still draws the
// game's posts as they come, the hidden overlay reads nothing on a timer, and
// shown again it reads the stored crosshair at once.
TEST_F(OverlayWindows, TheWindowsOverTheGameShareOneWebProcessAndHiddenPagesWakeOnlyOnTheirEvents) {
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    with_compositor();
    auto posts = testing::read_file(std::filesystem::path(QIVO_SOURCE_DIR) / "tests" / "game" / "data" / "gsi_sequence.json");
    ASSERT_TRUE(posts);
    const json sequence = json::parse(*posts);
    testing::ProbeSteps steps;
    ASSERT_TRUE(start_probe(steps.script() + R"JS(
    if (label === "main") {
      await note("port", (await q.invoke("gsi_status")).port);
      await step();
      await q.invoke("set_overlay_visible", { visible: true });
      await note("overlay_shown", await q.invoke("is_overlay_visible"));
    } else if (label === "board") {
      await until(() => $("#board"));
      await note("board_ready", document.visibilityState);
      await until(() => textOf(".board-score") === "CT (you) 1 : 1 T" && textOf(".board-round") === "Round 2");
      await note("board", { score: textOf(".board-score"), round: textOf(".board-round"), seen: document.visibilityState });
    } else if (label === "overlay") {
      await until(() => $("#crosshair"));
      await note("overlay_ready", document.visibilityState);
    }
)JS", {{"gsi", {{"token", sequence[0]["auth"]["token"]}, {"installed", false}, {"port", 42776}}},
       {"config", crosshair("#ff00ff")}},
                            true));
    const json port = note("port");
    ASSERT_TRUE(port.is_number()) << qivo_->err();
    ASSERT_EQ(note("board_ready"), "hidden");
    ASSERT_EQ(note("overlay_ready"), "hidden");

    // Hidden, the overlay reads the stored crosshair once at its load and
    // then not again, however long it waits.
    const std::string read = "[shell] invoke get_active_config from overlay";
    ASSERT_TRUE(qivo_->wait_for_stderr(read, 30s)) << qivo_->err();
    const std::size_t reads = times_in(qivo_->err(), read);
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(times_in(qivo_->err(), read), reads) << "the hidden overlay read on a timer";

    // The hidden board draws the posts as they come.
    ASSERT_NO_FATAL_FAILURE(post_game(port.get<std::uint16_t>(), sequence));
    EXPECT_EQ(note("board"), (json{{"score", "CT (you) 1 : 1 T"}, {"round", "Round 2"}, {"seen", "hidden"}}));

    // Shown again, the overlay reads the crosshair at once and draws it.
    steps.release(1);
    ASSERT_EQ(note("overlay_shown"), true);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (times_in(qivo_->err(), read) == reads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_GT(times_in(qivo_->err(), read), reads) << "the overlay shown again did not read the crosshair";
    EXPECT_EQ(pixel_until(740, 450, {255, 0, 255}), (std::array<int, 3>{255, 0, 255}));

    // Three page processes: each one ended takes down exactly its own group
    // of windows, which load their pages again in one process again.
    const auto pages = testing::page_processes_of(qivo_->pid());
    ASSERT_EQ(pages.size(), 3u) << qivo_->err();
    std::set<std::set<std::string>> groups;
    for (pid_t pid : pages) {
        const std::size_t from = qivo_->err().size();
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const auto until = std::chrono::steady_clock::now() + 60s;
        std::set<std::string> ended;
        // Every window of the process has its page back before the next one.
        auto all_back = [&] {
            ended = ended_pages(qivo_->err(), from);
            if (ended.empty()) return false;
            const std::string after = qivo_->err().substr(from);
            return std::all_of(ended.begin(), ended.end(), [&](const std::string& label) {
                return after.find("[shell] loaded " + label + " ") != std::string::npos;
            });
        };
        while (!all_back() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
        groups.insert(ended);
    }
    // The pages that came back share their processes as before.
    EXPECT_EQ(testing::page_processes_of(qivo_->pid()).size(), 3u) << qivo_->err();
    // The main window's page, loaded again, runs its steps again: they go.
    steps.release(2);
    EXPECT_EQ(groups, (std::set<std::set<std::string>>{{"main"},
                                                      {"board", "deck", "dossier", "livescout", "overlay"},
                                                      {"lens-popout", "lens-relay", "lens-vcam"}}))
        << qivo_->err();
}


// On a desktop that draws no see-through windows (this X server with no
// compositing manager), the switches of the crosshair overlay and the board
// say so where they are and leave the screen uncovered: the windows stay
// hidden and the switches off.
TEST_F(OverlayWindows, WithoutACompositorTheSwitchesSaySoAndCoverNothing) {
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    ASSERT_TRUE(start_probe(R"JS(
    await openArea("settings");
    // The Toggle overlay button, which shows nothing here, says why.
    await click("#toggle-overlay");
    await until(() => textOf("#windows .outcome") !== "");
    const toggle = { said: textOf("#windows .outcome"), visible: await q.invoke("is_overlay_visible") };
    const tried = async (id) => {
      await until(() => $("#" + id) && !$("#" + id).disabled);
      $("#" + id).click();
      await until(() => textOf("#windows .failure-sentence") !== "");
      const seen = { said: textOf("#windows .failure-sentence"), checked: $("#" + id).checked };
      await new Promise((r) => setTimeout(r, 500));
      return { ...seen, checkedAfter: $("#" + id).checked };
    };
    const overlay = await tried("overlay-visible");
    overlay.visible = await q.invoke("is_overlay_visible");
    const board = await tried("board-visible");
    board.visible = await q.invoke("is_board_visible");
    await note("tried", { overlay, board, toggle, toggled: await q.invoke("toggle_overlay_cmd") });
)JS"));
    const json tried = note("tried");
    ASSERT_TRUE(tried.is_object()) << qivo_->err();
    for (const char* which : {"overlay", "board"}) {
        SCOPED_TRACE(which);
        const json& t = tried[which];
        EXPECT_NE(t.value("said", "").find("cannot draw see-through windows"), std::string::npos) << t;
        EXPECT_EQ(t.value("checkedAfter", true), false) << t;
        EXPECT_EQ(t.value("visible", true), false) << t;
    }
    EXPECT_EQ(tried["toggled"], false) << "the tray's toggle shows nothing either";
    EXPECT_NE(tried["toggle"].value("said", "").find("cannot draw see-through windows"), std::string::npos) << tried;
    EXPECT_EQ(tried["toggle"].value("visible", true), false) << tried;
    screenshot("windows-without-compositor.png");
}

}  // namespace
}  // namespace qivo
