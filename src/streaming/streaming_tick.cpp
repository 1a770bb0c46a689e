/*
 * Refreshes the viewer numbers on each pass, even with automation off, then gives one effective
 * configuration to the periodic jobs in a fixed order. Viewer counts and last-post times sit in
 * the shared streaming state, each behind its own mutex, while platform queries and chat queueing
 * happen outside those locks. A scheduled message must get past the running-game check, platform
 * readiness, its own interval and template rendering before it is queued.
 */
#include "streaming/streaming_tick.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/text.hpp"
#include "game/event_context.hpp"
#include "game/gsi_shared.hpp"
#include "streaming/alerts/giphy_announce.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/bot/poke_tick.hpp"
#include "streaming/bot/raffle_tick.hpp"
#include "streaming/clients/viewer_counts.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_hooks.hpp"
#include "streaming/hub/hub_announce.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::engine {

namespace {

constexpr auto kTickPeriod = std::chrono::seconds{30};
constexpr std::int64_t kGameQuietSecs = 180;

// One platform's numbers: not connected without credentials; an unknown
// answer keeps the previous live flag and count.
template <class Creds, class Ask>
PlatformViewers poll(const std::optional<Creds>& creds, const PlatformViewers& previous, Ask ask) {
    if (!creds) return {};
    PlatformViewers now{true, previous.live, previous.count};
    // The answer is nested: an empty outer value means unknown, while an empty inner value means
    // offline, which clears both the flag and the count. An inner 120 gives live with a count of
    // 120.
    chat::LiveViewers answer = ask(*creds);
    if (answer) {
        now.live = answer->has_value();
        now.count = *answer;
    }
    return now;
}

void update_viewer_counts(app::App& app) {
    auto& shared = streaming_state(app).viewer_counts;
    const ViewerCounts previous = current_viewer_counts(app);
    ViewerCounts next;
    next.twitch = poll(twitch_streamer_credentials(app), previous.twitch, [&](const TwitchCredentials& c) {
        return chat::twitch_get_viewer_count(app, c.access_token, c.client_id, c.user_id);
    });
    next.kick = poll(kick_credentials(app), previous.kick, [&](const KickCredentials& c) {
        return chat::kick_get_channel_live(app, c.access_token, c.user_id);
    });
    if (next == previous) return;
    {
        // Held for the assignment only, so the event below is emitted without this mutex.
        std::lock_guard lock(shared.mu);
        shared.value = next;
    }
    (void)app.shell().emit(kViewerCountEvent, viewer_counts_json(next));
}

bool blank(std::string_view text) { return trim_ws(text).empty(); }

// The game posted within the last 3 minutes (a clock set back passes).
bool game_running(app::App& app) {
    const std::uint64_t last = streaming_state(app).last_gsi_post.load();
    if (last == 0) return false;
    // The limit is inclusive: a post 180 seconds old still counts, one 181 seconds old does not.
    return unix_now_secs(app.clock()) - static_cast<std::int64_t>(last) <= kGameQuietSecs;
}

nlohmann::json latest_game_state(app::App& app) {
    auto gsi = game::gsi_shared_state(app);
    if (!gsi) return nlohmann::json::object();
    // The state is copied under its lock, so the caller builds its context from a stable snapshot
    // without holding the mutex.
    std::lock_guard lock(gsi->state_mu);
    return *gsi->state;
}

// The early returns leave the timers untouched, so a message whose interval ran out while the game
// was closed is due on the first pass after it runs again.
void post_scheduled_messages(app::App& app, const config::StreamingConfig& config) {
    const auto& messages = config.scheduled_messages;
    if (std::none_of(messages.begin(), messages.end(),
                     [](const auto& m) { return m.enabled && !blank(m.message); }))
        return;
    if (!game_running(app)) return;
    const bool twitch = bot::platform_output_ready(app, config.outputs, config::PlatformId::Twitch);
    const bool kick = bot::platform_output_ready(app, config.outputs, config::PlatformId::Kick);
    if (!twitch && !kick) return;
    const game::EventContext context = game::build_event_context(app, latest_game_state(app));
    const auto now = app.clock().now();

    std::vector<std::string> texts;
    {
        auto& last_post = streaming_state(app).scheduled_last_post;
        std::lock_guard lock(last_post.mu);
        // Dropping the entries of removed or disabled messages makes a message that is enabled
        // again start a fresh interval.
        std::erase_if(last_post.value, [&](const auto& kv) {
            return std::none_of(messages.begin(), messages.end(),
                                [&](const auto& m) { return m.enabled && m.id == kv.first; });
        });
        for (const auto& m : messages) {
            if (!m.enabled || blank(m.message)) continue;
            // The first sighting only starts the timer; the first post comes a full interval
            // later.
            auto [it, first_seen] = last_post.value.try_emplace(m.id, now);
            if (first_seen) continue;
            const auto interval = std::chrono::minutes{std::max<std::int64_t>(m.interval_minutes, 1)};
            // The elapsed time is cut to whole seconds: with a 5 minute interval, 299.9 seconds
            // counts as 299 and waits for a later tick.
            if (std::chrono::floor<std::chrono::seconds>(now - it->second) < interval) continue;
            std::string text = config::render_template(m.message, context);
            if (!blank(text)) texts.push_back(std::move(text));
            // The timer restarts even when the text rendered blank, so that message waits another
            // interval instead of being rendered on every tick.
            it->second = now;
        }
    }
    for (auto& text : texts) {
        for (auto [ready, platform] : {std::pair{twitch, config::PlatformId::Twitch}, {kick, config::PlatformId::Kick}})
            if (ready) bot::enqueue_chat_message(app, {text, "scheduled", platform, config.sender_mode, std::nullopt, 0});
    }
}

}  // namespace

void streaming_tick(app::App& app) {
    update_viewer_counts(app);
    const config::StreamingConfig config = engine_effective_config(app);
    if (!config.automation_enabled) return;
    post_scheduled_messages(app, config);
    bot::run_scheduled_raffle_tick(app, config);
    bot::run_poke_tick(app, config);
    alerts::run_giphy_announce_tick(app, config);
    if (auto hooks = streaming_hooks(app))
        for (const auto& hook : hooks->tick) hook(app, config);
    hub::tick_hub_announce(app, config);
}

void streaming_tick_loop(app::App& app, std::stop_token stop) {
    while (app.clock().sleep_for(kTickPeriod, stop)) streaming_tick(app);
}

}  // namespace qivo::streaming::engine
