// The match sync a little after a finished match, on a manual clock.
#include "sync/post_match_sync.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_process_table.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/stats_db.hpp"
#include "support/temp_dir.hpp"
#include "sync/match_source.hpp"

namespace qivo::sync {
namespace {

// A match source whose readiness a test chooses ("ready" or an error text);
// it lists no matches and notes the limits it was asked for.
class ScriptedSource final : public MatchSource {
public:
    ScriptedSource(std::string ready, std::shared_ptr<std::vector<std::uint64_t>> asked)
        : ready_(std::move(ready)), asked_(std::move(asked)) {}
    Result<std::vector<SyncedMatch>> recent_matches(std::uint64_t limit) override {
        asked_->push_back(limit);
        return std::vector<SyncedMatch>{};
    }
    Result<SyncedMatch> match_by_share_code(const std::string&) override { return fail("not scripted"); }
    std::optional<std::string> helper_version() override { return std::nullopt; }
    Status check_ready() override {
        if (ready_ == "ready") return {};
        return fail(ready_);
    }
    Result<std::optional<PremierRanking>> current_ranking() override {
        return std::optional<PremierRanking>();
    }

private:
    std::string ready_;
    std::shared_ptr<std::vector<std::uint64_t>> asked_;
};

// The sync a little after the finish, on a manual clock.
TEST(PostMatchSync, SkipsWhileTheGameIsInFrontOrTheSourceIsNotReady) {
    struct Case {
        const char* what;
        std::optional<std::string> foreground_exe;  // none: the name cannot be read
        const char* ready;
        bool synced;
    };
    const Case cases[] = {
        {"game in front", "C:\\Games\\cs2.exe", "ready", false},
        {"another program in front", "C:\\Windows\\explorer.exe", "ready", true},
        {"name unreadable", std::nullopt, "ready", true},
        {"source not ready", "C:\\Windows\\explorer.exe", "Not connected", false},
    };
    for (const auto& c : cases) {
        qivo::testing::TempDir dir;
        platform::HeadlessShell shell;
        ManualClock clock;
        app::App app(shell, web::AppContext{}, clock);
        auto db = stats::open_stats_db(dir.path());
        ASSERT_TRUE(db) << db.error();
        app.states().put(*db);
        auto asked = std::make_shared<std::vector<std::uint64_t>>();
        app.states().put(std::make_shared<SyncManager>(std::make_unique<ScriptedSource>(c.ready, asked)));
        platform::HeadlessProcessTable processes;
        processes.add(42, c.foreground_exe);
        platform::HeadlessWindowTable windows;
        windows.set_foreground_window(platform::WindowInfo{.id = 1, .pid = 42, .visible = true, .owned = false});

        std::jthread worker([&](std::stop_token stop) { post_match_sync(app, windows, processes, stop); });
        ASSERT_TRUE(clock.wait_for_sleepers(1)) << c.what;
        EXPECT_TRUE(asked->empty()) << "nothing before two seconds: " << c.what;
        clock.advance(std::chrono::seconds{2});
        worker.join();
        if (c.synced) {
            EXPECT_EQ(*asked, (std::vector<std::uint64_t>{8})) << c.what;
            bool complete = false;
            for (const auto& e : shell.events()) complete = complete || e.event == "sync:complete";
            EXPECT_TRUE(complete) << c.what;
        } else {
            EXPECT_TRUE(asked->empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace qivo::sync
