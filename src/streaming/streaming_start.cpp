#include "streaming/streaming_start.hpp"

#include "streaming/bot/engagement.hpp"
#include "app/app.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/bot/chat_sender.hpp"
#include "streaming/chat/eventsub.hpp"
#include "streaming/chat/kick_chat.hpp"
#include "streaming/chat/kick_funding.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/streaming_tick.hpp"
#include "streaming/engine/token_refresh.hpp"
#include "streaming/hub/hub_link.hpp"

namespace qivo::streaming {

// The token refresher and the streaming tick run on the app's clock until
// the app stops them; each sleeps before its first pass.
Status spawn_token_refresh_thread(app::App& app) {
    return app.workers().spawn("token-refresh",
                               [&app](std::stop_token stop) { engine::token_refresh_loop(app, std::move(stop)); });
}
Status spawn_viewer_poll_thread(app::App& app) {
    return app.workers().spawn("streaming-tick",
                               [&app](std::stop_token stop) { engine::streaming_tick_loop(app, std::move(stop)); });
}

// The chat sender serves the streaming state's queue until the app stops it.
Status spawn_chat_send_queue(app::App& app) {
    auto queue = engine::streaming_state(app).chat_queue;
    return app.workers().spawn("chat-sender", [&app, queue](std::stop_token stop) {
        bot::run_chat_sender(app, *queue, std::move(stop));
    });
}

// The three chat connection supervisors run until the app stops them.
Status spawn_eventsub_worker(app::App& app) {
    return app.workers().spawn("eventsub", [&app](std::stop_token stop) { chat::eventsub_supervisor(app, stop); });
}
Status spawn_kick_chat_thread(app::App& app) {
    return app.workers().spawn("kick-chat", [&app](std::stop_token stop) { chat::kick_chat_supervisor(app, stop); });
}
Status spawn_kick_funding_thread(app::App& app) {
    return app.workers().spawn("kick-funding",
                               [&app](std::stop_token stop) { chat::kick_funding_supervisor(app, stop); });
}

// The clip worker makes the queued Twitch clips, one at a time, until the
// app stops it.
Status spawn_clip_worker(app::App& app) {
    auto queue = engine::streaming_state(app).part<alerts::ClipParts>().clip_jobs;
    return app.workers().spawn("clip-worker", [&app, queue](std::stop_token stop) {
        alerts::TwitchClipSource source;
        alerts::run_clip_worker(*queue, source, app, std::move(stop));
    });
}
// The hub link runs for the program's life; the app stops it at exit.
Status spawn_hub_relay_thread(app::App& app) {
    return app.workers().spawn("hub-link", [&app](std::stop_token stop) { hub::run_hub_worker(app, std::move(stop)); });
}

// The open prediction of the last run comes back, then its worker starts
// (last of the streaming workers); a worker that cannot start stops the
// start-up.
Status resume_active_prediction(app::App& app) {
    bot::load_active_prediction(app);
    return bot::spawn_engagement_worker(app, engine::streaming_state(app).part<bot::EngagementParts>().engagement_jobs);
}

}  // namespace qivo::streaming
