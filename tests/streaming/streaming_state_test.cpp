/*
 * Checks how the streaming state begins: a freshly built one holds nothing, and a prediction saved
 * in the settings is put back into it. Parts with their own mutex are read through small helpers
 * that return a copy, while the atomic flags and counters are loaded directly. The second test
 * builds a headless app, registers the state with it and writes the saved prediction to the
 * settings store before it resumes, since the resume has to find both.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/streaming_start.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/bot/engagement.hpp"
#include "streaming/commands/pending_sign_in.hpp"
#include "platform/settings_store.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/app_context.hpp"

namespace qivo::streaming::engine {
namespace {

// The copy is made before the lock is released, so an assertion never looks at a value while it is
// being changed. Two reads in one expression are two separate snapshots.
template <class T>
T read(const Guarded<T>& part) {
    std::lock_guard lock(part.mu);
    return part.value;
}
nlohmann::json read(const GuardedJson& part) { return part.copy(); }

TEST(StreamingStateNew, EveryPartStartsEmptyZeroOrFalse) {
    // A fixed wall time makes the one part that does not start at zero predictable: the
    // leaderboard's session start, compared with these same seconds at the end.
    ManualClock clock{Clock::WallTime{std::chrono::seconds{1'700'000'456}}};
    auto s = streaming_state_new(clock);

    EXPECT_FALSE(read(s->part<commands::SignInParts>().twitch_device_flow));
    EXPECT_FALSE(read(s->part<commands::SignInParts>().kick_auth_session));
    EXPECT_FALSE(read(s->config_cache));
    EXPECT_TRUE(read(s->rule_last_post).empty());
    EXPECT_TRUE(read(s->rule_variant_counter).empty());
    EXPECT_EQ(read(s->posts_this_match), 0u);
    // This has to be an ASSERT, because the next line follows the three pointers and must not run
    // when one of them is null.
    ASSERT_TRUE(s->chat_queue && s->part<alerts::ClipParts>().clip_jobs && s->part<bot::EngagementParts>().engagement_jobs);
    EXPECT_TRUE(s->chat_queue->size() == 0 && s->part<alerts::ClipParts>().clip_jobs->size() == 0 && s->part<bot::EngagementParts>().engagement_jobs->size() == 0);
    EXPECT_EQ(read(s->twitch_clips_this_match), 0u);
    EXPECT_EQ(read(s->kick_clips_this_match), 0u);
    EXPECT_FALSE(read(s->twitch_last_clip) || read(s->kick_last_clip));
    EXPECT_FALSE(read(s->twitch_live_check));
    EXPECT_EQ(s->clip_generation.load(), 0u);
    EXPECT_FALSE(read(s->kick_own_post) || read(s->part<alerts::ClipParts>().kick_clip_watch));
    EXPECT_FALSE(read(s->part<bot::EngagementParts>().active_prediction));
    EXPECT_EQ(read(s->round_moments), RoundMoments{});
    EXPECT_EQ(s->last_gsi_post.load(), 0u);
    EXPECT_TRUE(read(s->scheduled_last_post).empty());
    EXPECT_TRUE(read(s->command_cooldowns).empty() && read(s->command_user_cooldowns).empty());
    EXPECT_TRUE(read(s->giphy_command_cooldowns).empty() && read(s->giphy_user_command_cooldowns).empty());
    EXPECT_FALSE(read(s->giphy_last_fire) || read(s->giphy_last_announce));
    EXPECT_TRUE(read(s->giphy_viewer_cooldowns).empty() && read(s->giphy_last_pick).empty());
    EXPECT_TRUE(read(s->lens_cooldowns).empty() && read(s->lens_user_cooldowns).empty());
    EXPECT_FALSE(read(s->lens_last_announce));
    EXPECT_TRUE(read(s->lens_catalog.entries).empty());
    EXPECT_EQ(s->lens_catalog.synced_at.load(), 0);
    EXPECT_FALSE(read(s->crosshair_code));
    EXPECT_TRUE(read(s->effect_class_last_fire).empty());
    EXPECT_FALSE(read(s->effects_status_last));
    EXPECT_TRUE(read(s->activity).empty() && read(s->chatters).empty());
    EXPECT_FALSE(read(s->hub_last_announce) || read(s->hub_last_match_announce) || read(s->hub_link_reply_last));
    EXPECT_TRUE(read(s->hub_stats).is_null() && read(s->hub_recap_payload).is_null());
    // One copy serves both platforms, so their values belong to the same moment.
    const ViewerCounts counts = read(s->viewer_counts);
    for (const PlatformViewers& p : {counts.twitch, counts.kick}) {
        EXPECT_FALSE(p.connected);
        EXPECT_FALSE(p.live);
        EXPECT_FALSE(p.count);
    }
    // Getting the lock at once shows that building the state left it free. It is given back
    // straight away, as a mutex must not be destroyed while it is held.
    EXPECT_TRUE(s->auth_refresh_lock.try_lock());
    s->auth_refresh_lock.unlock();
    // The list holds addresses because atomics cannot be copied into it.
    for (const auto* flag : {&s->twitch_chat_connected, &s->kick_chat_connected, &s->effects_panic, &s->ranked,
                             &s->tense, &s->hub_link_connected, &s->hub_reactions_seen, &s->hub_momentum_shown})
        EXPECT_FALSE(flag->load());
    // The leaderboard's session starts now, in Unix seconds.
    EXPECT_EQ(s->leaderboard_session_start.load(), 1'700'000'456u);
}

TEST(StreamingStateNew, ResumingThePredictionRestoresItThenStartsItsWorker) {
    testing::TempDir tmp;
    // Set before the shell and the store exist, so the settings land in the temporary folder.
    // Being declared before the app, it is also restored only after the app is gone.
    testing::ScopedEnv data_home{"XDG_DATA_HOME", (tmp / "data").c_str()};
    platform::HeadlessShell shell;
    app::App app{shell, web::AppContext{}};
    auto state = streaming_state_new();
    app.states().put(state);
    EXPECT_EQ(&streaming_state(app), state.get());
    auto store = platform::open_settings_store(shell);
    ASSERT_TRUE(store);
    (*store)->set("streamingActive", nlohmann::json::array({"p1", "Win?"}));

    // The stored array carries just an id and a title. The prediction comes back with its other
    // texts empty, unlocked and without outcomes, and the event below announces it in that form.
    ASSERT_TRUE(resume_active_prediction(app));
    EXPECT_EQ(read(state->part<bot::EngagementParts>().active_prediction), (bot::ActivePrediction{"p1", "Win?", "", "", false, {}}));
    const auto events = shell.events();
    // Exactly one event is expected, and the ASSERT keeps the indexing below within range.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "streaming:prediction_state");
    EXPECT_EQ(events[0].payload, R"({"active":true,"id":"p1","title":"Win?","locked":false,"outcomes":[]})");
    EXPECT_EQ(app.workers().names(), std::vector<std::string>{"engagement-worker"});
    // The resume started a worker, so the app is shut down while the shell and the state it was
    // given still exist.
    app.shutdown();
}

}  // namespace
}  // namespace qivo::streaming::engine
