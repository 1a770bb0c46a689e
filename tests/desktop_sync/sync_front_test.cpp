// The History area's match sync in the real program on a private X server,
// against the tests' stand-ins: Steam "running" (a program named steam.exe),
// the fake sync helper beside the program as its helper tool, listing three
// matches, and the fake Steam client library beside it, which the program's
// rank-capture child loads and which answers with a Premier rating.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "desktop/probe_script.hpp"
#include "desktop/probed_program.hpp"
#include "desktop/screenshot.hpp"
#include "support/named_process.hpp"
#include "sync/sync_helper.hpp"
#include "sync_process/fake_steam.hpp"

namespace qivo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace sync::testing;

class SyncFront : public testing::ProbedProgram {
protected:
    // The program as installed: the page probe with the helper tool and the
    // Steam client library in its "binaries" folder.
    fs::path install() {
        const fs::path dir = tmp_ / "program";
        const fs::path helper = dir / std::string(sync::kHelperRelativePath);
        fs::create_directories(helper.parent_path());
        fs::copy_file(QIVO_PAGE_PROBE, dir / "qivo");
        fs::copy_file(QIVO_FAKE_SYNC_HELPER, helper);
        fs::copy_file(fake_steam_library(), helper.parent_path() / "steam_api64.dll");
        return dir / "qivo";
    }
    fs::path file(const std::string& name) const { return tmp_ / name; }
};

// The user picks the Game Coordinator as the source and syncs: the view
// says the sync is ready, shows the progress of each match stored, then the
// outcome, and the matches are in the list; the helper ran once and the
// rating was read through the Steam client library.
TEST_F(SyncFront, ASyncThroughTheHelperShowsItsProgressAndItsCompletion) {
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
    testing::write_file(file("list.bin"), match_list(matches));
    testing::write_file(file("steam-script.txt"), "reply 9109 9110 " + hex(premier_hello(15234, -12.5f)) +
                                                      "\nreply 9127 9128 " + hex(players_profile(kSelfAccount, {4850})) +
                                                      "\n");
    testing::write_file(home() / ".steam" / "registry.vdf", registry_vdf(kSelfAccount));
    const fs::path program = install();
    testing::NamedProcess steam("steam.exe");

    auto env = probe_env(json{{"gsi", {{"installed", false}, {"port", 42779}}}}, testing::probe_script(R"JS(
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
)JS"));
    env.set["QIVO_FAKE_HELPER_OUTPUT"] = file("list.bin").string();
    env.set["QIVO_FAKE_HELPER_RECORD"] = file("helper.txt").string();
    // The helper takes a moment, as the real one does while it asks the
    // Game Coordinator: the view shows the sync running meanwhile.
    env.set["QIVO_FAKE_HELPER_SLEEP_MS"] = "1500";
    env.set["QIVO_FAKE_STEAM_SCRIPT"] = file("steam-script.txt").string();
    env.set["QIVO_FAKE_STEAM_RECORD"] = file("steam.txt").string();
    qivo_.emplace(program.string(), std::vector<std::string>{}, env);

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

    const auto helper = lines_of(file("helper.txt"));
    EXPECT_EQ(std::count_if(helper.begin(), helper.end(), [](const std::string& l) { return l.starts_with("pid "); }), 1)
        << "one helper run";
    const auto sent = sent_types(file("steam.txt"));
    EXPECT_NE(std::find(sent.begin(), sent.end(), "9109"), sent.end()) << "the rank capture asked the Game Coordinator";
}

}  // namespace
}  // namespace qivo
