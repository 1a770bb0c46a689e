#pragma once
// The chat bot's engagement records that the streaming state holds: the
// outgoing chat messages, the Twitch prediction and poll jobs with their one
// queue and worker, the prediction this program tracks, and the raffle and
// poke state.
//
// Every Twitch request of predictions and polls runs on the one engagement
// worker, in the order the jobs were queued; callers only push. The queue
// holds at most 64 jobs (engine::JobQueue says which one a full queue
// drops); the streamer's own commands queue the jobs never dropped.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/bot/engage_state.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/platform_id.hpp"
#include "streaming/engine/guarded.hpp"
#include "streaming/engine/job_queue.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// ------------------------------------------------------------------- jobs
// `notify` is true for a job of the streamer's commands and false for one
// of the automatic hooks; it decides whether the quiet outcomes (nothing
// active, no winner, a failed cancel) reach the front end.

struct CreatePredictionJob {
    std::string title;
    std::vector<std::string> outcomes;
    std::uint64_t window_seconds = 0;
    // (win index, loss index) into the outcomes Twitch returns.
    std::optional<std::pair<std::size_t, std::size_t>> outcome_map;
    bool replace_active = true;
    bool notify = true;
};
struct LockPredictionJob {
    bool notify = true;
};
struct ResolvePredictionJob {
    std::optional<std::string> winning_outcome_id;
    bool notify = true;
    std::optional<bool> match_won;  // true: the streamer won the match
};
struct CancelPredictionJob {
    bool notify = true;
};
struct CreatePollJob {
    std::string title;
    std::vector<std::string> choices;
    std::uint64_t duration_seconds = 0;
    bool notify = true;
};

using EngagementJob =
    std::variant<CreatePredictionJob, LockPredictionJob, ResolvePredictionJob, CancelPredictionJob, CreatePollJob>;

// A job of the automatic hooks (a full queue gives those up first).
bool automatic_job(const EngagementJob& job);

inline constexpr std::size_t kEngagementQueueCapacity = 64;

class EngagementQueue : public engine::JobQueue<EngagementJob> {
public:
    explicit EngagementQueue(const Clock& clock = Clock::system(), std::size_t capacity = kEngagementQueueCapacity)
        : JobQueue(clock, automatic_job, "engagement", capacity) {}
};

using SharedEngagementQueue = std::shared_ptr<EngagementQueue>;

// ------------------------------------------------------------- prediction

struct PredictionOutcome {
    std::string id;
    std::string title;

    bool operator==(const PredictionOutcome&) const = default;
};
constexpr auto json_record(const PredictionOutcome*) {
    using R = PredictionOutcome;
    return qivo::record("PredictionOutcome", qivo::required("id", &R::id), qivo::required("title", &R::title));
}

// The Twitch prediction this program tracks; stored under "streamingActive".
struct ActivePrediction {
    std::string id;
    std::string title;             // the title asked for, not Twitch's echo
    std::string win_outcome_id;    // empty when not mapped
    std::string loss_outcome_id;   // empty when not mapped
    bool locked = false;
    std::vector<PredictionOutcome> outcomes;  // Twitch's order

    bool operator==(const ActivePrediction&) const = default;
};
constexpr auto json_record(const ActivePrediction*) {
    using R = ActivePrediction;
    return qivo::record("ActivePrediction", qivo::required("id", &R::id), qivo::required("title", &R::title),
                        qivo::field("winOutcomeId", &R::win_outcome_id),
                        qivo::field("lossOutcomeId", &R::loss_outcome_id), qivo::field("locked", &R::locked),
                        qivo::field("outcomes", &R::outcomes));
}

// The payload of "streaming:prediction_state": {"active": false} alone, or
// the prediction without its win and loss ids.
struct PredictionStatePayload {
    bool active = false;
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<bool> locked;
    std::optional<std::vector<PredictionOutcome>> outcomes;
};
constexpr auto json_record(const PredictionStatePayload*) {
    using R = PredictionStatePayload;
    return qivo::record("PredictionStatePayload", qivo::field("active", &R::active),
                        qivo::omitted_if_none("id", &R::id), qivo::omitted_if_none("title", &R::title),
                        qivo::omitted_if_none("locked", &R::locked), qivo::omitted_if_none("outcomes", &R::outcomes));
}

inline constexpr std::string_view kActivePredictionKey = "streamingActive";
inline constexpr std::string_view kPredictionStateEvent = "streaming:prediction_state";

// ---------------------------------------------------------------- queueing

// Pushes onto the registered streaming state's queue; nothing when the
// state is not registered.
void enqueue_engagement_job(app::App& app, EngagementJob job);
// The streamer's poll and prediction (already trimmed, cut and clamped).
void enqueue_poll_create(app::App& app, std::string title, std::vector<std::string> choices,
                         std::uint64_t duration_seconds);
void enqueue_prediction_create(app::App& app, std::string title, std::vector<std::string> outcomes,
                               std::uint64_t window_seconds);

// "rate_limited:..." becomes "Twitch is rate-limiting — try again shortly";
// any other text stays.
std::string friendly_twitch_error(std::string error);
// Emits "streaming:action_result" {kind, "twitch", ok, detail}.
void report_engagement(app::App& app, std::string_view kind, bool ok, std::string detail);

// Runs one job on the caller's thread, as the worker does.
void run_engagement_job(app::App& app, const EngagementJob& job);

// Reads the persisted prediction ("streamingActive") into the streaming
// state and tells the front end about it.
void load_active_prediction(app::App& app);

// Starts the worker that runs the jobs of `jobs` until the app stops it.
Status spawn_engagement_worker(app::App& app, SharedEngagementQueue jobs);

// The tracked prediction, copied under its lock.
std::optional<ActivePrediction> get_active_prediction(app::App& app);

// The bot's part of the streaming state: the prediction and poll job queue,
// shared with its worker, the prediction running and the raffles' and
// pokes' state.
struct EngagementParts {
    explicit EngagementParts(const Clock& clock) : engagement_jobs(std::make_shared<EngagementQueue>(clock)) {}

    SharedEngagementQueue engagement_jobs;
    engine::Guarded<std::optional<ActivePrediction>> active_prediction;
    engine::Guarded<EngageState> engage_state;
};

}  // namespace qivo::streaming::bot
