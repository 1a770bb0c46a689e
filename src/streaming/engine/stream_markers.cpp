/*
 * Turns trigger events and match boundaries into Twitch stream markers and channel title or
 * category updates. The checks and the template rendering run on the caller's thread; start_job
 * then hands the rest to the blocking pool, where the credentials are fetched first. For the
 * channel, deciding is kept apart from doing: the channel_request functions only turn
 * configuration and context into an optional request, and update_channel carries it out.
 */
#include "streaming/engine/stream_markers.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "app/app.hpp"
#include "core/json_read.hpp"
#include "streaming/engine/twitch_channel_actions.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/match_hooks.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::engine {

namespace {

// The streamer's credentials are taken inside the job: a token close to its
// expiry is renewed over the network, which the game-state and command
// threads must not wait for. Without them the job ends silently.
std::optional<TwitchCredentials> job_credentials(app::App& app) { return twitch_streamer_credentials(app); }

// Moves the token and client id out of `c` and leaves its user id in place, so callers may still
// take that afterwards but must not read the other two again.
chat::TwitchAuth auth_of(TwitchCredentials& c) { return {std::move(c.access_token), std::move(c.client_id)}; }

// Runs `body` on the blocking pool; when the pool refuses it (full, or shut
// down), `refused` is reported instead.
void start_job(app::App& app, std::function<void()> body, const ActionResult& refused) {
    // The refusal is reported on the calling thread. An accepted job gets no report from here.
    if (!app.runtime().spawn_blocking(std::move(body))) emit_action_result(app, refused);
}

// The hooks do nothing until the streaming state is registered.
bool registered(app::App& app) { return app.states().get<StreamingState>() != nullptr; }

}  // namespace

// For callers without a configuration at hand: the marker settings are read from the effective
// one, and only once the state is registered.
void create_stream_marker(app::App& app, config::TriggerEvent event, const game::EventContext& context) {
    if (!registered(app)) return;
    create_stream_marker(app, event, context, engine_effective_config(app).markers);
}

void create_stream_marker(app::App& app, config::TriggerEvent event, const game::EventContext& context,
                          const config::MarkerConfig& markers) {
    // An empty event list means no markers at all, even with `enabled` set.
    if (!markers.enabled || std::find(markers.events.begin(), markers.events.end(), event) == markers.events.end())
        return;
    // Tested before anything is rendered or queued, so a streamer who cannot manage the broadcast
    // costs no job and causes no refusal report.
    if (!twitch_can_manage_broadcast(app)) return;
    std::string name(enum_name(event));
    // Rendered now because `context` is only borrowed and may be gone when the job runs.
    std::string description = config::render_template(markers.description_template, context);
    start_job(
        app,
        [&app, name, description = std::move(description)]() mutable {
            auto creds = job_credentials(app);
            if (!creds) return;
            chat::MarkerJob job{auth_of(*creds), std::move(creds->user_id), std::move(description), std::move(name)};
            chat::twitch_marker_thread(app, job);
        },
        {.kind = "marker",
         .platform = "twitch",
         .ok = false,
         .detail = std::string(kWorkerRefusedText),
         .event = name});
}

void update_channel(app::App& app, std::optional<std::string> title, bool set_category) {
    // An absent title means leave the title alone, so no title with `set_category` true changes
    // the category only. An empty title string still counts as a request.
    if (!title && !set_category) return;
    if (!twitch_can_manage_broadcast(app)) return;
    start_job(
        app,
        [&app, title = std::move(title), set_category]() mutable {
            auto creds = job_credentials(app);
            if (!creds) return;
            // Braced initialisers run left to right: auth_of empties the token and client id
            // first, then the user id is moved from the same credentials.
            chat::ChannelUpdateJob job{auth_of(*creds), std::move(creds->user_id), std::move(title), set_category};
            chat::twitch_channel_update_thread(app, job);
        },
        {.kind = "channel",
         .platform = "twitch",
         .ok = false,
         .detail = std::string(kWorkerRefusedText),
         .event = std::nullopt});
}

// With titles enabled, refresh off and the category on, the request has no title and sets the
// category; with refresh on and the category off, it has a title only. With both off there is no
// request.
std::optional<ChannelRequest> channel_request_at_match_start(const config::StreamingConfig& cfg,
                                                             const game::EventContext& context) {
    const auto& channel = cfg.channel;
    if (!cfg.automation_enabled) return std::nullopt;
    if (channel.title_enabled) {
        if (!channel.refresh_on_match_start && !channel.set_category) return std::nullopt;
        ChannelRequest r{.title = std::nullopt, .set_category = channel.set_category};
        if (channel.refresh_on_match_start) r.title = config::render_template(channel.title_template, context);
        return r;
    }
    // The category does not depend on the title switch: with titles disabled it can still be set,
    // while the refresh flag is ignored.
    if (channel.set_category) return ChannelRequest{.title = std::nullopt, .set_category = true};
    return std::nullopt;
}

// All three switches are needed here, and the category is left as it is, so a configuration with
// only `set_category` on does nothing at match end.
std::optional<ChannelRequest> channel_request_at_match_end(const config::StreamingConfig& cfg,
                                                           const game::EventContext& context) {
    const auto& channel = cfg.channel;
    if (!cfg.automation_enabled || !channel.title_enabled || !channel.refresh_on_match_end) return std::nullopt;
    return ChannelRequest{.title = config::render_template(channel.title_template, context), .set_category = false};
}

void update_channel_on_match_start(app::App& app, game::EventContext context) {
    if (!registered(app)) return;
    // No request means no call, so the credentials and the pool are not touched when the
    // configuration asks for nothing.
    if (auto r = channel_request_at_match_start(engine_effective_config(app), context))
        update_channel(app, std::move(r->title), r->set_category);
}

void update_channel_on_match_end(app::App& app, game::EventContext context) {
    if (!registered(app)) return;
    if (auto r = channel_request_at_match_end(engine_effective_config(app), context))
        update_channel(app, std::move(r->title), r->set_category);
}

}  // namespace qivo::streaming::engine
