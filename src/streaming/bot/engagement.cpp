/*
 * Carries Twitch prediction and poll work from its callers to one worker thread. The enqueue
 * functions wrap a request in a job and push it onto the queue held by the streaming state; the
 * worker pops one job at a time, and run_engagement_job picks the handler by the job's type. A job
 * given up by a full queue is reported through report_engagement.
 */
#include "streaming/bot/engagement.hpp"

#include <algorithm>
#include <string>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "streaming/bot/polls.hpp"
#include "streaming/bot/predictions.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::bot {

namespace {

// Merges several lambdas into one visitor. A job type added to the variant without a matching
// lambda then fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr std::string_view kRateLimitedPrefix = "rate_limited:";
constexpr std::string_view kQueueFullDropped = "dropped: the prediction and poll queue is full";

// The kind of a job's result: "poll" or "prediction".
std::string_view job_kind(const EngagementJob& job) {
    return std::holds_alternative<CreatePollJob>(job) ? "poll" : "prediction";
}

}  // namespace

bool automatic_job(const EngagementJob& job) {
    // Compiles only while every job type has a `notify` member.
    return std::visit([](const auto& j) { return !j.notify; }, job);
}

void enqueue_engagement_job(app::App& app, EngagementJob job) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    // The job handed back may be an older one than the job just pushed, so the kind is read from
    // the returned job.
    if (auto dropped = state->part<bot::EngagementParts>().engagement_jobs->push(std::move(job)))
        report_engagement(app, job_kind(*dropped), false, std::string(kQueueFullDropped));
}

void enqueue_poll_create(app::App& app, std::string title, std::vector<std::string> choices,
                         std::uint64_t duration_seconds) {
    enqueue_engagement_job(app, CreatePollJob{std::move(title), std::move(choices), duration_seconds, true});
}

void enqueue_prediction_create(app::App& app, std::string title, std::vector<std::string> outcomes,
                               std::uint64_t window_seconds) {
    // No outcome map is given, as the streamer's outcomes have no set win or loss side. The two
    // flags are replace_active and notify.
    enqueue_engagement_job(
        app, CreatePredictionJob{std::move(title), std::move(outcomes), window_seconds, std::nullopt, true, true});
}

std::string friendly_twitch_error(std::string error) {
    // The text after the prefix, such as a delay, is left out of the message.
    if (error.starts_with(kRateLimitedPrefix)) return "Twitch is rate-limiting \u2014 try again shortly";
    return error;
}

void report_engagement(app::App& app, std::string_view kind, bool ok, std::string detail) {
    engine::emit_action_result(app, {std::string(kind), "twitch", ok, std::move(detail), std::nullopt});
}

void run_engagement_job(app::App& app, const EngagementJob& job) {
    std::visit(Overloaded{[&](const CreatePredictionJob& j) { run_create_prediction(app, j); },
                          [&](const LockPredictionJob& j) { run_lock_prediction(app, j); },
                          [&](const ResolvePredictionJob& j) { run_resolve_prediction(app, j); },
                          [&](const CancelPredictionJob& j) { run_cancel_prediction(app, j); },
                          [&](const CreatePollJob& j) { run_create_poll(app, j); }},
               job);
}

Status spawn_engagement_worker(app::App& app, SharedEngagementQueue jobs) {
    // The shared pointer is copied, so the queue lives as long as the worker needs it; `app` is
    // held by reference and must outlive the worker. A stop is noticed in wait_pop, between jobs.
    return app.workers().spawn("engagement-worker", [&app, jobs](std::stop_token stop) {
        while (auto job = jobs->wait_pop(stop)) run_engagement_job(app, *job);
    });
}

}  // namespace qivo::streaming::bot
