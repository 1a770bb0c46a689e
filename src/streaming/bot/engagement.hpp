#pragma once
// The chat bot's engagement records that the streaming state holds: the
// outgoing chat messages, the Twitch prediction and poll jobs with the open
// prediction, and the raffle and poke state. Their content comes with the
// chat bot; the two start-up steps below restore and start its part.
#include <memory>

#include "core/result.hpp"
#include "streaming/engine/job_queue.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

struct OutgoingChatMessage {};
struct EngagementJob {};
struct ActivePrediction {};
struct EngageState {};

// Reads the persisted prediction ("streamingActive") into the streaming
// state and tells the front end about it.
void load_active_prediction(app::App& app);

// Starts the worker that runs the prediction and poll jobs of `jobs`.
Status spawn_engagement_worker(app::App& app, engine::SharedJobQueue<EngagementJob> jobs);

}  // namespace qivo::streaming::bot
