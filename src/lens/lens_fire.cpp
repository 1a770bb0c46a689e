/*
 * Turns a lens pick into one concrete lens, sends it to the lens pages under a nonce and matches
 * the page's answer to that nonce. Automatic, manual and test fires pass the gates in fire_lens; a
 * chat fire comes in with its lens already resolved and its nonce chosen. An automatic fire ends
 * with the send, while the others wait in an AnswerWait that either the answer or a deadline
 * settles. The last lens per key and the draw counter are shared by the whole process, and the
 * cooldown stamps sit in the streaming state under their own lock.
 */
#include "lens/lens_fire.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/token.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_usage.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::lens {

namespace {

constexpr std::string_view kLensesFlag = "lenses";

// The lens last drawn under each key, for the life of the process.
struct LastLenses {
    // Guards by_key; held only for a single look-up or store, never across a draw or a send.
    std::mutex mu;
    std::unordered_map<std::string, std::string> by_key;
};
LastLenses& last_lenses() {
    static LastLenses map;
    return map;
}

// Shared by all keys and raised by each draw among several lenses, so draws that read the same
// clock value still start from different numbers.
std::atomic<std::uint64_t> g_draws{0};

// What a waited fire reports.
struct LensFireResult {
    std::string source;
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::string> request_id;
};
constexpr auto json_record(const LensFireResult*) {
    using R = LensFireResult;
    return qivo::record("LensFireResult", qivo::field("source", &R::source), qivo::field("ok", &R::ok),
                        qivo::field("error", &R::error), qivo::field("requestId", &R::request_id));
}

// A test passes whatever the settings say, and a manual fire needs only the lens switch. The
// automatic kind also needs automation on, and a ranked or tense match stops it only if the
// matching pause setting is on: ranked with pause_in_ranked off still fires.
bool kind_allowed(LensFireKind kind, const streaming::config::StreamingConfig& config,
                  const streaming::engine::StreamingState& state) {
    switch (kind) {
        case LensFireKind::Test: return true;
        case LensFireKind::Manual: return config.lenses.enabled;
        case LensFireKind::Cs2:
            if (!config.automation_enabled || !config.lenses.enabled) return false;
            if (state.ranked.load() && config.effects.pause_in_ranked) return false;
            if (state.tense.load() && config.effects.pause_in_tense) return false;
            return true;
    }
    return false;
}

// The wait for a page's answer to one apply: the answer or the deadline,
// whichever comes first, settles it once. It lives in the deadline's timer
// and, weakly, in the answer's wake-up, so it holds no thread while it waits.
struct AnswerWait {
    using Done = std::function<void(std::optional<ApplyAck>)>;

    AnswerWait(app::App& a, std::shared_ptr<LensHub> h, std::string n, ApplyAckChannel::Receiver r, Done d)
        : app(a), hub(std::move(h)), nonce(std::move(n)), answer(std::move(r)), done(std::move(d)) {}

    app::App& app;
    // Owned, so the hub that holds the pending apply is still there when settle() forgets it.
    std::shared_ptr<LensHub> hub;
    std::string nonce;
    ApplyAckChannel::Receiver answer;
    Done done;
    std::atomic<bool> settled{false};
    // 0 until start() has stored the id; settle() then has no timer to cancel.
    std::atomic<TimerQueue::TimerId> timer{0};

    // Arms the deadline and the wake-up. The wake-up reaches the app only
    // through a wait still alive: once the runtime is gone (its timers with
    // it), a hub that closes its pending applies later touches nothing.
    static void start(std::shared_ptr<AnswerWait> wait, Clock::Duration deadline) {
        // The timer's copy of `wait` is what keeps it alive after this function returns. It is
        // armed before the wake-up is set, so an answer that is already there finds a timer id to
        // cancel.
        wait->timer = wait->app.runtime().after(deadline, [wait] { wait->settle(); });
        // Weak, because the wait owns the receiver that holds this callback: a strong pointer
        // would be a cycle. The settling is passed to the runtime so that `done` does not run
        // inside the call that delivers the answer.
        wait->answer.on_ready([weak = std::weak_ptr<AnswerWait>(wait)] {
            if (auto w = weak.lock())
                w->app.runtime().spawn([weak] {
                    if (auto alive = weak.lock()) alive->settle();
                });
        });
    }

    // The answer when it is there, else (no answer in time, or the channel
    // closed) none; the pending apply forgotten before `done` runs.
    void settle() {
        // Deadline and answer may arrive on different threads at once; the exchange lets the first
        // through and turns the other away, so `done` runs once.
        if (settled.exchange(true)) return;
        if (const auto id = timer.load()) app.runtime().cancel_timer(id);
        std::optional<ApplyAck> ack;
        // The deadline path looks for an answer too, so one that came in just before the time-out
        // still counts.
        if (answer.try_take(ack) != ApplyAckChannel::Outcome::value) ack.reset();
        forget_pending_apply(*hub, nonce);
        // Emptying the member releases what `done` captured as soon as the call ends, even if
        // something still holds the wait.
        std::exchange(done, nullptr)(std::move(ack));
    }
};

// Registers the pending apply under `nonce` and sends it; false (nothing
// pending) when it could not go out. Then `done` gets the page's answer, or
// none once `deadline` has passed on the app's clock.
bool send_and_await(app::App& app, const std::shared_ptr<LensHub>& hub, std::string_view nonce,
                    const ResolvedLens& lens, std::uint32_t duration, bool accept_preview_ack,
                    Clock::Duration deadline, AnswerWait::Done done) {
    // Registered before the send, since a page could answer before a later registration was in
    // place. On failure `done` is dropped without being called, so the caller has to deal with a
    // false itself.
    auto answer = register_pending_apply(*hub, nonce, accept_preview_ack);
    auto sender = app.states().get<LensHub>();
    if (!sender || !send_lens_apply(*sender, nonce, lens.reference.id, lens.reference.group_id, duration)) {
        forget_pending_apply(*hub, nonce);
        return false;
    }
    AnswerWait::start(std::make_shared<AnswerWait>(app, hub, std::string(nonce), std::move(answer), std::move(done)),
                      deadline);
    return true;
}

// The report of a manual or test fire: the answer, else the time-out; the
// use counted on the blocking pool (a write to the statistics store) for a
// success worth counting; then "lens:fire_result".
void report_fire(app::App& app, LensFireResult result, bool count_use, const ResolvedLens& lens,
                 const std::optional<ApplyAck>& ack) {
    if (ack) {
        result.ok = ack->ok;
        result.error = ack->error;
    } else {
        result.ok = false;
        result.error = std::string(kFireTimedOut);
    }
    // Holds its own copies of the id, name and text, because it may run on the pool after this
    // function has returned.
    auto report = [&app, count = result.ok && count_use, id = lens.reference.id, name = lens.display_name,
                   text = write_json_text(result)] {
        if (count) record_lens_usage(app, id, name);
        (void)app.shell().emit("lens:fire_result", text);
    };
    // Failures and uncounted fires report right here, as they write no statistics. A counted
    // success goes to the pool, and if the pool does not take it, it runs here, so the event is
    // sent either way.
    if (!result.ok || !count_use || !app.runtime().spawn_blocking(report)) report();
}

}  // namespace

std::string_view lens_fire_source(LensFireKind kind) {
    switch (kind) {
        case LensFireKind::Cs2: return "cs2";
        case LensFireKind::Manual: return "manual";
        case LensFireKind::Test: return "test";
    }
    return "";
}

std::uint32_t clamp_lens_duration(std::uint32_t duration_ms) {
    return std::clamp(duration_ms, kLensDurationMinMs, kLensDurationMaxMs);
}

// Hands out a copy, as a reference into the map could change once the lock is released.
std::optional<std::string> last_lens_for(std::string_view key) {
    auto& m = last_lenses();
    std::lock_guard lock(m.mu);
    auto it = m.by_key.find(std::string(key));
    if (it == m.by_key.end()) return std::nullopt;
    return it->second;
}

void remember_last_lens(std::string_view key, std::string lens_id) {
    auto& m = last_lenses();
    std::lock_guard lock(m.mu);
    m.by_key[std::string(key)] = std::move(lens_id);
}

// A specific pick ignores `avoid` and the clock and gives none when its id is not in the catalog.
// Otherwise the candidates come from a folder, a catalog group or, with an empty group id, the
// whole catalog. Entries that resolve_lens_entry turns down are left out, and no candidates means
// no lens.
std::optional<ResolvedLens> resolve_lens_pick(const LensesConfig& config, const std::vector<LensCatalogEntry>& catalog,
                                              const LensPick& pick, const std::optional<std::string>& avoid,
                                              const Clock& clock) {
    const auto find_entry = [&](std::string_view id) -> const LensCatalogEntry* {
        for (const auto& e : catalog)
            if (e.id == id) return &e;
        return nullptr;
    };
    if (pick.kind == LensPickKind::specific) {
        const LensCatalogEntry* entry = find_entry(pick.lens_id);
        if (!entry) return std::nullopt;
        return resolve_lens_entry(config, *entry);
    }
    std::vector<ResolvedLens> candidates;
    if (pick.group_id.starts_with(kFolderIdPrefix)) {
        auto folder = std::find_if(config.folders.begin(), config.folders.end(),
                                   [&](const LensFolder& f) { return f.id == pick.group_id; });
        // An unknown folder gives no lens; it does not widen the draw to the whole catalog.
        if (folder == config.folders.end()) return std::nullopt;
        for (const auto& id : folder->lens_ids)
            if (const LensCatalogEntry* entry = find_entry(id))
                if (auto resolved = resolve_lens_entry(config, *entry)) candidates.push_back(std::move(*resolved));
    } else {
        for (const auto& entry : catalog)
            if (pick.group_id.empty() || entry.group_id == pick.group_id)
                if (auto resolved = resolve_lens_entry(config, entry)) candidates.push_back(std::move(*resolved));
    }
    if (candidates.empty()) return std::nullopt;
    // A single candidate is returned even if it was the last one drawn; otherwise a group of one
    // lens could fire only once.
    if (candidates.size() == 1) return std::move(candidates.front());
    const auto since_epoch = clock.wall_now().time_since_epoch();
    std::uint64_t nanos = 0;
    // Only the part within the current second is used, which keeps the nanosecond count below
    // 1,000,000,000. A clock set before the epoch leaves it at 0, and the counter alone moves the
    // draw.
    if (since_epoch.count() >= 0)
        nanos = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch % std::chrono::seconds(1)).count());
    // With 3 candidates, counter 7 and 500 ns, 507 % 3 picks index 0. If that is the lens to
    // avoid, the next line moves to index 1; from index 2 it wraps round to 0.
    std::size_t index = static_cast<std::size_t>((g_draws.fetch_add(1) + nanos) % candidates.size());
    if (avoid && candidates[index].reference.id == *avoid) index = (index + 1) % candidates.size();
    return std::move(candidates[index]);
}

// Check and stamp share one lock, so two calls with the same key cannot both pass. Whole elapsed
// seconds are compared: with a cooldown of 5, a call after 4.9 s counts as 4 and is refused, one
// after 5.0 s passes. A cooldown of 0 refuses nothing. A refusal leaves the old stamp, so repeated
// tries do not lengthen the wait.
bool take_lens_cooldown(streaming::engine::StreamingState& state, const std::string& key, Clock::Instant now,
                        std::uint32_t cooldown_seconds) {
    std::lock_guard lock(state.lens_cooldowns.mu);
    auto& map = state.lens_cooldowns.value;
    if (auto it = map.find(key); it != map.end() && now >= it->second &&
                                 std::chrono::floor<std::chrono::seconds>(now - it->second).count() < cooldown_seconds)
        return false;
    map[key] = now;
    return true;
}

// `key` selects the memory of the last lens, while `source` is only the text shown in the report;
// a manual fire uses its trigger's id for the first and "manual" for the second. False means
// nothing was sent and no result event will follow.
bool fire_lens(app::App& app, std::string_view key, const LensPick& pick, std::uint32_t duration_ms,
               LensFireKind kind, std::string_view source, const std::optional<std::string>& request_id) {
    if (!app::feature_flag(kLensesFlag, true)) return false;
    auto hub = app.states().get<LensHub>();
    if (!hub || hub->clients.load() + hub->previews.load() == 0) return false;
    const auto config = streaming::engine::engine_effective_config(app);
    auto& state = streaming::engine::streaming_state(app);
    // The panic switch comes before the kind check, so it stops test fires as well.
    if (state.effects_panic.load()) return false;
    if (!kind_allowed(kind, config, state)) return false;

    const auto catalog = load_lens_catalog(app);
    auto lens = resolve_lens_pick(config.lenses, catalog, pick, last_lens_for(key), app.clock());
    if (!lens) return false;
    // Stored before the send, so a lens that then fails to go out is still avoided by the next
    // draw under this key.
    remember_last_lens(key, lens->reference.id);
    const std::uint32_t duration = clamp_lens_duration(duration_ms);

    auto nonce = new_random_token();
    if (!nonce) return false;
    // Nobody waits for an answer here, so the use is counted once the send succeeds, whatever the
    // page makes of it.
    if (kind == LensFireKind::Cs2) {
        hub = app.states().get<LensHub>();
        if (!hub || !send_lens_apply(*hub, *nonce, lens->reference.id, lens->reference.group_id, duration))
            return false;
        record_lens_usage(app, lens->reference.id, lens->display_name);
        return true;
    }

    // From here the outcome is always reported: the answer, or the time-out.
    return send_and_await(app, hub, *nonce, *lens, duration, true, kFireResultWait,
                          [&app, result = LensFireResult{std::string(source), false, std::nullopt, request_id},
                           count_use = kind == LensFireKind::Manual, lens = *lens](std::optional<ApplyAck> ack) {
                              report_fire(app, result, count_use, lens, ack);
                          });
}

void streaming_lenses_fire_manual(app::App& app, std::string_view id, const std::optional<std::string>& request_id) {
    if (!app::feature_flag(kLensesFlag, true)) return;
    const auto config = streaming::engine::engine_effective_config(app);
    auto trigger = std::find_if(config.lenses.manual_triggers.begin(), config.lenses.manual_triggers.end(),
                                [&](const LensManualTrigger& t) { return t.id == id && t.enabled; });
    if (trigger == config.lenses.manual_triggers.end()) return;
    auto& state = streaming::engine::streaming_state(app);
    // The "manual:" prefix keeps trigger ids apart from other keys in the same map, such as the
    // chat's "generic". The stamp is set before the fire, so a fire that is then refused uses up
    // the cooldown as well.
    if (!take_lens_cooldown(state, "manual:" + trigger->id, app.clock().now(), trigger->cooldown_seconds)) return;
    if (fire_lens(app, trigger->id, trigger->pick, trigger->duration_ms, LensFireKind::Manual,
                  lens_fire_source(LensFireKind::Manual), request_id))
        app::track_event(app, "lenses_manual_fire");
}

// Checks none of fire_lens's gates and neither counts a use nor remembers the lens; that is left
// to the caller. Preview pages' answers are not accepted here.
void fire_lens_from_chat(app::App& app, std::string_view nonce, const ResolvedLens& lens, std::uint32_t duration_ms,
                         std::function<void(bool)> done) {
    auto hub = app.states().get<LensHub>();
    // Shared because both the answer callback and the failure path below need it. send_and_await
    // drops its callback when it returns false, so `done` is called by one path or the other, not
    // both. No answer in time counts as false.
    auto settle = std::make_shared<std::function<void(bool)>>(std::move(done));
    if (!hub || !send_and_await(app, hub, nonce, lens, clamp_lens_duration(duration_ms), false, kChatFireWait,
                                [settle](std::optional<ApplyAck> ack) { (*settle)(ack && ack->ok); }))
        (*settle)(false);
}

void broadcast_lens_clear(app::App& app) {
    auto hub = app.states().get<LensHub>();
    if (!hub || hub->page_channel.subscriber_count() == 0) return;
    (void)hub->page_channel.send(PageBroadcast{R"({"type":"clear"})", std::nullopt});
}

}  // namespace qivo::lens
