/*
 * Checks how the live scout settings are read from disk and how dropping the cached scoreboard
 * frame is counted. The settings cases write a real settings file into a temporary data directory
 * and load it through an app, so parsing and fallback are covered together. The invalidation case
 * works on a bare state without an app.
 */
#include "scout/live_scout_state.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using qivo::testing::write_file;

// The settings as loaded at start from a settings file holding `stored`
// under "liveScout" (nothing: no such key).
LiveScoutCfg loaded_from(const char* stored) {
    // The directory is declared before the variable that points at it, so it outlives that
    // variable. The file has to be written before the load below reads it.
    qivo::testing::TempDir tmp;
    qivo::testing::ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
    platform::HeadlessShell shell;
    write_file(tmp / "app.qivo" / "qivo.json",
               stored ? std::string(R"({"other": 1, "liveScout": )") + stored + "}" : R"({"other": 1})");
    app::App app(shell, web::AppContext{});
    auto state = std::make_shared<LiveScoutState>();
    app.states().put(state);
    load_live_scout_config(app);
    return state->config();
}

TEST(LiveScoutConfig, LoadsTheStoredSettingsOrKeepsTheDefaults) {
    struct Case {
        const char* stored;
        bool enabled;
        const char* badges;
    };
    // A field of the wrong type keeps its default: "yes" is no boolean, so enabled stays true. An
    // array is read by position, enabled then badges, and a repeated key takes its last value.
    const Case cases[] = {
        {R"({"badges": {"a": 1}})", true, R"({"a":1})"},
        {R"({"enabled": false, "badges": [1, "x"], "extra": 2})", false, R"([1,"x"])"},
        {R"({"enabled": "yes"})", true, "null"},
        {"[false]", false, "null"},
        {R"([true, {"b": 2}])", true, R"({"b":2})"},
        {"[true, null, 1]", true, "null"},
        {R"({"enabled": true, "enabled": false})", false, "null"},
        {"7", true, "null"},
        {nullptr, true, "null"},
    };
    for (const auto& c : cases) {
        const auto cfg = loaded_from(c.stored);
        const std::string what = c.stored ? c.stored : "(no key)";
        EXPECT_EQ(cfg.enabled, c.enabled) << what;
        EXPECT_EQ(cfg.badges.dump(), c.badges) << what;
    }
    EXPECT_EQ(write_json_text(LiveScoutCfg{}), R"({"enabled":true,"badges":null})");
}

TEST(LiveScoutConfig, InvalidateDropsTheCachedFrame) {
    LiveScoutState state;
    state.frame_cache = ScoreboardFrame{};
    live_scout_invalidate(state);
    EXPECT_FALSE(state.frame_cache);
    EXPECT_EQ(state.invalidation_generation.load(), 1u);
    // The cache is already empty here, yet the count still rises: it counts calls, not dropped
    // frames.
    live_scout_invalidate(state);
    EXPECT_EQ(state.invalidation_generation.load(), 2u);
}

}  // namespace
}  // namespace qivo::scout
