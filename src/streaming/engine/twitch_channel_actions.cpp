/*
 * Carries out the two Twitch channel jobs on the calling thread: requests go out one after the
 * other, and the outcome becomes an action result event. A channel update stays silent when it
 * succeeds, while a marker reports success too.
 */
#include "streaming/engine/twitch_channel_actions.hpp"

#include "streaming/clients/platform_requests.hpp"
#include "streaming/engine/action_result.hpp"

namespace qivo::streaming::chat {

namespace {

// A rate-limited request is not reported.
bool rate_limited(std::string_view error) { return error.starts_with(kRateLimitedPrefix); }

}  // namespace

void twitch_channel_update_thread(app::App& app, const ChannelUpdateJob& job) {
    std::optional<std::string> game_id;
    if (job.set_category) {
        // A failed look-up only means no category; the title still goes out.
        auto found = twitch_find_game_id(app, job.auth, kCategoryName);
        // The outer test is for a failed look-up, the inner one for a name Twitch does not know.
        if (found && *found) game_id = std::move(**found);
    }
    // A job without a title whose look-up found nothing ends here, unreported.
    if (!job.title && !game_id) return;
    auto done = twitch_update_channel(app, job.auth, job.broadcaster_id, job.title, game_id);
    if (done || rate_limited(done.error())) return;
    engine::emit_action_result(
        app, {.kind = "channel", .platform = "twitch", .ok = false, .detail = done.error(), .event = std::nullopt});
}

void twitch_marker_thread(app::App& app, const MarkerJob& job) {
    auto done = twitch_create_stream_marker(app, job.auth, job.user_id, job.description);
    if (done) {
        engine::emit_action_result(
            app, {.kind = "marker", .platform = "twitch", .ok = true, .detail = std::nullopt, .event = job.event});
        return;
    }
    // The offline case is recognised by its exact text, so the request must return this same
    // constant.
    if (done.error() == kStreamOfflineText || rate_limited(done.error())) return;
    engine::emit_action_result(
        app, {.kind = "marker", .platform = "twitch", .ok = false, .detail = done.error(), .event = job.event});
}

}  // namespace qivo::streaming::chat
