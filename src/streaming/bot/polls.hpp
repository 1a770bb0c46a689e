#pragma once
// Chat bot and engagement: Twitch polls, started by the streamer or by a
// game event.
#include "game/event_context.hpp"
#include "streaming/bot/engagement.hpp"
#include "streaming/config/config_enums.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// The trigger engine's poll hook: queues the automatic poll of the event
// when the poll settings ask for one and the streamer's affiliate account
// may manage polls.
void auto_start_poll(app::App& app, config::TriggerEvent event, const game::EventContext& context);

// The worker's poll job.
void run_create_poll(app::App& app, const CreatePollJob& job);

}  // namespace qivo::streaming::bot
