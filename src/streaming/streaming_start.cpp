#include "streaming/streaming_start.hpp"

namespace qivo::streaming {

// The streaming workers come with the streaming features; until then none
// starts and there is nothing to refund.
Status spawn_token_refresh_thread(app::App&) { return {}; }
Status spawn_chat_send_queue(app::App&) { return {}; }
Status spawn_clip_worker(app::App&) { return {}; }
Status resume_active_prediction(app::App&) { return {}; }
void refund_open_wagers(app::App&) {}
Status spawn_viewer_poll_thread(app::App&) { return {}; }
Status spawn_eventsub_worker(app::App&) { return {}; }
Status spawn_kick_chat_thread(app::App&) { return {}; }
Status spawn_kick_funding_thread(app::App&) { return {}; }
Status spawn_hub_relay_thread(app::App&) { return {}; }

// The ledger comes with the betting and ledger work.
Status init_ledger_schema(SqliteConnection&) { return {}; }

}  // namespace qivo::streaming
