#include "streaming/streaming_start.hpp"

#include "streaming/bot/engagement.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming {

// The streaming workers come with the streaming features; until then none
// starts and there is nothing to refund.
Status spawn_token_refresh_thread(app::App&) { return {}; }
Status spawn_chat_send_queue(app::App&) { return {}; }
Status spawn_clip_worker(app::App&) { return {}; }
void refund_open_wagers(app::App&) {}
Status spawn_viewer_poll_thread(app::App&) { return {}; }
Status spawn_eventsub_worker(app::App&) { return {}; }
Status spawn_kick_chat_thread(app::App&) { return {}; }
Status spawn_kick_funding_thread(app::App&) { return {}; }
Status spawn_hub_relay_thread(app::App&) { return {}; }

// The open prediction of the last run comes back, then its worker starts
// (last of the streaming workers); a worker that cannot start stops the
// start-up.
Status resume_active_prediction(app::App& app) {
    bot::load_active_prediction(app);
    return bot::spawn_engagement_worker(app, engine::streaming_state(app).engagement_jobs);
}

// The ledger comes with the betting and ledger work.
Status init_ledger_schema(SqliteConnection&) { return {}; }

}  // namespace qivo::streaming
