/*
 * Starts Twitch polls in two stages. The game event hook checks the settings, renders the title
 * and queues a job; the job function later calls Twitch with the streamer's credentials and
 * reports success or the reason for failure.
 */
#include "streaming/bot/polls.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "streaming/bot/predictions.hpp"
#include "streaming/clients/twitch_helix.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::bot {

namespace {
constexpr std::string_view kKind = "poll";
}

void auto_start_poll(app::App& app, config::TriggerEvent event, const game::EventContext& context) {
    if (!app.states().get<engine::StreamingState>()) return;
    const auto config = engine::engine_effective_config(app);
    const auto& p = config.polls;
    // The settings are compared first, so the account's scope is looked up only for the configured
    // trigger with at least two choices.
    if (!p.auto_enabled || event != p.trigger || p.choices.size() < 2 ||
        !engine::twitch_affiliate_has_scope(app, "channel:manage:polls"))
        return;
    // The duration is raised to 0 before the cast, since a value such as -5 would become a huge
    // unsigned number.
    enqueue_engagement_job(app, CreatePollJob{config::render_template(p.title_template, context), p.choices,
                                              static_cast<std::uint64_t>(std::max<std::int64_t>(p.duration_seconds, 0)),
                                              false});
}

void run_create_poll(app::App& app, const CreatePollJob& job) {
    // Checked here as well, because the job itself carries no guarantee that its choices were
    // counted; too few are reported without a call to Twitch.
    if (job.choices.size() < 2) return report_engagement(app, kKind, false, "A poll needs at least 2 choices");
    auto creds = engine::twitch_streamer_credentials(app);
    if (!creds) return report_engagement(app, kKind, false, std::string(kNoTwitchText));
    auto st = chat::twitch_create_poll(app, creds->access_token, creds->client_id, creds->user_id, job.title,
                                       job.choices, static_cast<std::int64_t>(job.duration_seconds));
    if (!st) return report_engagement(app, kKind, false, friendly_twitch_error(std::move(st.error())));
    report_engagement(app, kKind, true, "Poll started: " + job.title);
}

}  // namespace qivo::streaming::bot
