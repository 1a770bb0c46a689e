#pragma once
// Twitch predictions: the jobs the engagement worker runs for them, the
// tracked prediction's slot (memory, "streamingActive" and the front end's
// "streaming:prediction_state"), and the match hooks that start and end the
// automatic prediction.
#include <optional>

#include "game/event_context.hpp"
#include "streaming/bot/engagement.hpp"
#include "streaming/config/match_outcome.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

inline constexpr std::string_view kNoTwitchText = "Twitch isn't connected";

// Queues the match's prediction when automatic predictions are on and the
// streamer's affiliate account may manage predictions.
void auto_start_prediction(app::App& app, game::EventContext context);
// With "autoResolve" on and a tracked prediction: resolves it by the
// outcome, or cancels it for a match neither won nor lost.
void auto_resolve_prediction(app::App& app, MatchOutcome outcome);

// Every change of the tracked prediction: the slot, then the stored key
// (an unreadable stored value is first kept in a side file), then the event.
void set_active_prediction(app::App& app, std::optional<ActivePrediction> prediction);

// The worker's prediction jobs.
void run_create_prediction(app::App& app, const CreatePredictionJob& job);
void run_lock_prediction(app::App& app, const LockPredictionJob& job);
void run_resolve_prediction(app::App& app, const ResolvePredictionJob& job);
void run_cancel_prediction(app::App& app, const CancelPredictionJob& job);

}  // namespace qivo::streaming::bot
