/*
 * Carries one tracked Twitch prediction from creation through locking to its resolution or
 * cancellation. The match hooks only check settings and queue jobs; the job functions call Twitch
 * and then update the tracked record. That record sits in a slot guarded by a mutex: readers get a
 * copy, and a change goes back through one setter that also updates the stored key and tells the
 * front end. Loading fills the slot from the store, so a prediction can be picked up again after a
 * restart.
 */
#include "streaming/bot/predictions.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/json_record.hpp"
#include "platform/settings_store.hpp"
#include "platform/shell.hpp"
#include "platform/strict_store_read.hpp"
#include "streaming/clients/twitch_helix.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/bot/engagement.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::bot {

namespace {

constexpr std::string_view kKind = "prediction";
constexpr std::size_t kOutcomeChars = 500;

void report(app::App& app, bool ok, std::string detail) { report_engagement(app, kKind, ok, std::move(detail)); }

PredictionStatePayload state_payload(const std::optional<ActivePrediction>& p) {
    if (!p) return {};
    return {true, p->id, p->title, p->locked, p->outcomes};
}

// Reads the slot afresh, so the event carries what the slot holds at that moment. It must not be
// called with the slot's mutex held, because the read locks it.
void emit_prediction_state(app::App& app) {
    (void)app.shell().emit(kPredictionStateEvent, write_json_text(state_payload(get_active_prediction(app))));
}

// Writes or removes the stored key. A stored value that does not read is
// kept in a side file first; when that copy cannot be made the store is left
// as it is (the slot in memory stays authoritative).
void store_active_prediction(app::App& app, const std::optional<ActivePrediction>& prediction) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return;
    // The outer value tells whether anything is stored, the inner one whether it reads. Only a
    // value that is present but unreadable needs the side copy before it is overwritten or
    // removed.
    if (auto stored = platform::read_store_strict<ActivePrediction>(**store, kActivePredictionKey);
        stored && !*stored) {
        auto kept = platform::keep_unreadable_value(**store, kActivePredictionKey, "predictions", stored->error());
        if (!kept) {
            diag("predictions", kept.error());
            return;
        }
    }
    // When remove returns false the function ends here, without a save.
    if (prediction)
        (*store)->set(kActivePredictionKey, to_json_value(*prediction));
    else if (!(*store)->remove(kActivePredictionKey))
        return;
    (void)(*store)->save();
}

// Ends the prediction on Twitch with the streamer's credentials.
Status end_prediction(app::App& app, std::string_view id, std::string_view status,
                      const std::optional<std::string>& winner) {
    auto creds = engine::twitch_streamer_credentials(app);
    if (!creds) return fail(std::string(kNoTwitchText));
    // The status tells the three uses apart: LOCKED and CANCELED come without a winner, RESOLVED
    // with one.
    return chat::twitch_end_prediction(app, creds->access_token, creds->client_id, creds->user_id, id, status, winner);
}

// Failures are reported only when both flags are set. With (false, true) a cancellation is
// announced but a failure stays quiet; with (false, false), as used before a new prediction,
// nothing is said either way.
void cancel_active_prediction(app::App& app, bool report_failure, bool report_success) {
    auto active = get_active_prediction(app);
    if (!active) {
        if (report_failure && report_success) report(app, false, "No active prediction to cancel");
        return;
    }
    // After a rate limit error the prediction stays tracked, so a later cancel still has its id to
    // work with.
    auto st = end_prediction(app, active->id, "CANCELED", std::nullopt);
    if (st) {
        set_active_prediction(app, std::nullopt);
        if (report_success) report(app, true, "Prediction canceled");
        return;
    }
    // Twitch refused for another reason than its rate limit: the prediction
    // is forgotten here all the same.
    if (!st.error().starts_with("rate_limited:")) set_active_prediction(app, std::nullopt);
    if (report_failure && report_success) report(app, false, friendly_twitch_error(st.error()));
}

// An index past the returned outcomes gives an empty string, which the caller takes as a failed
// mapping.
std::string outcome_id(const chat::PredictionRow& row, std::size_t index) {
    return index < row.outcomes.size() ? row.outcomes[index].id : std::string();
}

}  // namespace

// The caller gets a copy made under the lock; changes to it count only once they are passed to
// set_active_prediction.
std::optional<ActivePrediction> get_active_prediction(app::App& app) {
    auto& slot = engine::streaming_state(app).part<bot::EngagementParts>().active_prediction;
    std::lock_guard lock(slot.mu);
    return slot.value;
}

void set_active_prediction(app::App& app, std::optional<ActivePrediction> prediction) {
    {
        auto& slot = engine::streaming_state(app).part<bot::EngagementParts>().active_prediction;
        std::lock_guard lock(slot.mu);
        // Copied rather than moved, since the store still needs the value below. The lock ends
        // with this block because sending the event locks the same mutex to read the slot.
        slot.value = prediction;
    }
    store_active_prediction(app, prediction);
    emit_prediction_state(app);
}

void load_active_prediction(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return;
    auto stored = platform::read_store_strict<ActivePrediction>(**store, kActivePredictionKey);
    // An absent or unreadable value leaves both the slot and the store as they are; the side copy
    // is made when the key is next written.
    if (!stored || !*stored) return;
    {
        auto& slot = engine::streaming_state(app).part<bot::EngagementParts>().active_prediction;
        std::lock_guard lock(slot.mu);
        // The slot is filled directly, as set_active_prediction would write back the value that
        // was just read.
        slot.value = std::move(**stored);
    }
    emit_prediction_state(app);
}

void run_create_prediction(app::App& app, const CreatePredictionJob& job) {
    // A job that may not replace gives way silently to a prediction already tracked, whichever way
    // that one was started.
    if (!job.replace_active && get_active_prediction(app)) return;
    // The old prediction is ended before the new one is created, because Twitch allows a channel
    // only one open prediction at a time.
    cancel_active_prediction(app, false, false);
    auto creds = engine::twitch_streamer_credentials(app);
    if (!creds) return report(app, false, std::string(kNoTwitchText));
    auto row = chat::twitch_create_prediction(app, creds->access_token, creds->client_id, creds->user_id, job.title,
                                              job.outcomes, static_cast<std::int64_t>(job.window_seconds));
    if (!row) return report(app, false, friendly_twitch_error(std::move(row.error())));

    ActivePrediction active{row->id, job.title, {}, {}, false, {}};
    // Without a map both ids stay empty. A later match result then finds no winner, and the
    // automatic resolve cancels the prediction instead.
    if (job.outcome_map) {
        active.win_outcome_id = outcome_id(*row, job.outcome_map->first);
        active.loss_outcome_id = outcome_id(*row, job.outcome_map->second);
        // The prediction is already open on Twitch at this point but not yet tracked, so it is
        // ended there by the id from the reply. With the map {0, 1} and a single returned outcome,
        // index 1 gives an empty id and leads here.
        if (active.win_outcome_id.empty() || active.loss_outcome_id.empty()) {
            (void)end_prediction(app, row->id, "CANCELED", std::nullopt);
            return report(app, false, "Couldn't map prediction outcomes \u2014 canceled");
        }
    }
    for (const auto& o : row->outcomes) active.outcomes.push_back({o.id, o.title});
    set_active_prediction(app, std::move(active));
    report(app, true, "Prediction open: " + job.title);
}

void run_lock_prediction(app::App& app, const LockPredictionJob& job) {
    auto active = get_active_prediction(app);
    if (!active) {
        if (job.notify) report(app, false, "No active prediction to lock");
        return;
    }
    if (active->locked) {
        // Nothing is sent; the one who asked still hears that it holds.
        if (job.notify) report(app, true, "The prediction was already locked");
        return;
    }
    auto st = end_prediction(app, active->id, "LOCKED", std::nullopt);
    // Returning here keeps the tracked record unlocked, so it says locked only after Twitch has
    // accepted. This failure is reported whatever `notify` says.
    if (!st) return report(app, false, friendly_twitch_error(std::move(st.error())));
    active->locked = true;
    set_active_prediction(app, std::move(active));
    report(app, true, "Prediction locked");
}

void run_resolve_prediction(app::App& app, const ResolvePredictionJob& job) {
    auto active = get_active_prediction(app);
    if (!active) {
        if (job.notify) report(app, false, "No active prediction to resolve");
        return;
    }
    std::string winner;
    // An outcome named in the job comes first, then the match result; a job with neither is a
    // cancellation.
    if (job.winning_outcome_id) {
        winner = *job.winning_outcome_id;
    } else if (job.match_won) {
        winner = *job.match_won ? active->win_outcome_id : active->loss_outcome_id;
    } else {
        return cancel_active_prediction(app, job.notify, true);
    }
    // Someone waiting for an answer is asked to pick, and the prediction stays open. An automatic
    // job has nobody to ask, so it cancels.
    if (winner.empty()) {
        if (job.notify) return report(app, false, "Pick a winning outcome to resolve");
        return cancel_active_prediction(app, false, true);
    }
    auto st = end_prediction(app, active->id, "RESOLVED", winner);
    // Unlike a refused cancel, a refused resolve always keeps the prediction tracked, so it can be
    // resolved or canceled afterwards.
    if (!st) return report(app, false, friendly_twitch_error(std::move(st.error())));
    set_active_prediction(app, std::nullopt);
    report(app, true, "Prediction resolved");
}

void run_cancel_prediction(app::App& app, const CancelPredictionJob& job) {
    // Success is reported in any case; `notify` decides only whether a missing prediction or a
    // refusal is.
    cancel_active_prediction(app, job.notify, true);
}

void auto_start_prediction(app::App& app, game::EventContext context) {
    if (!app.states().get<engine::StreamingState>()) return;
    const auto config = engine::engine_effective_config(app);
    const auto& p = config.predictions;
    if (!config.automation_enabled || !p.auto_enabled ||
        !engine::twitch_affiliate_has_scope(app, "channel:manage:predictions"))
        return;
    CreatePredictionJob job;
    job.title = config::render_template(p.title_template, context);
    job.outcomes = {config::trim_and_truncate(p.outcome_win, kOutcomeChars),
                    config::trim_and_truncate(p.outcome_loss, kOutcomeChars)};
    job.window_seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(p.window_seconds, 0));
    // The pair holds positions in the list above: 0 is the win outcome and 1 the loss. Changing
    // the order of that list without this pair would pay out the wrong side.
    job.outcome_map = std::pair<std::size_t, std::size_t>{0, 1};
    job.replace_active = false;
    job.notify = false;
    enqueue_engagement_job(app, std::move(job));
}

void auto_resolve_prediction(app::App& app, MatchOutcome outcome) {
    if (!app.states().get<engine::StreamingState>()) return;
    if (!engine::engine_effective_config(app).predictions.auto_resolve) return;
    // Saves queuing a pointless job; the job looks at the slot again when it runs, since the
    // prediction may have ended by then.
    if (!get_active_prediction(app)) return;
    switch (outcome) {
        // No outcome is named and `notify` is off, so the last value picks between the win and
        // loss ids saved at creation.
        case MatchOutcome::Win: return enqueue_engagement_job(app, ResolvePredictionJob{std::nullopt, false, true});
        case MatchOutcome::Loss: return enqueue_engagement_job(app, ResolvePredictionJob{std::nullopt, false, false});
        case MatchOutcome::None: return enqueue_engagement_job(app, CancelPredictionJob{false});
    }
}

}  // namespace qivo::streaming::bot
