#pragma once
// The chat bot's engagement records that the streaming state holds: the
// outgoing chat messages, the Twitch prediction and poll jobs with the open
// prediction, and the raffle and poke state. Their content comes with the
// chat bot; the two start-up steps below restore and start its part.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "streaming/bot/engage_state.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/platform_id.hpp"
#include "streaming/engine/job_queue.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// One line for the chat sender. Pushers leave `not_before` empty and
// `attempts` 0; only the sender sets them when it puts a line back.
struct OutgoingChatMessage {
    std::string text;                  // sent as it stands
    std::optional<std::string> event;  // what made it ("command", "scheduled", a game event ...)
    config::PlatformId platform = config::PlatformId::Twitch;
    config::SenderIdentity sender = config::SenderIdentity::streamer;  // Twitch only
    std::optional<Clock::Instant> not_before;
    std::uint32_t attempts = 0;
};
struct EngagementJob {};
struct ActivePrediction {};

// Reads the persisted prediction ("streamingActive") into the streaming
// state and tells the front end about it.
void load_active_prediction(app::App& app);

// Starts the worker that runs the prediction and poll jobs of `jobs`.
Status spawn_engagement_worker(app::App& app, engine::SharedJobQueue<EngagementJob> jobs);

}  // namespace qivo::streaming::bot
