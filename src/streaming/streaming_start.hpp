#pragma once
// What the start-up starts of the streaming features, in this order.
#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming {

Status spawn_token_refresh_thread(app::App& app);
Status spawn_chat_send_queue(app::App& app);
Status spawn_clip_worker(app::App& app);
Status resume_active_prediction(app::App& app);
Status spawn_viewer_poll_thread(app::App& app);
Status spawn_eventsub_worker(app::App& app);
Status spawn_kick_chat_thread(app::App& app);
Status spawn_kick_funding_thread(app::App& app);
Status spawn_hub_relay_thread(app::App& app);

}  // namespace qivo::streaming
