/*
 * Turns game events and manual requests into clips on Twitch and Kick and reports how each one
 * went. An event passes the settings check, then the pending, cooldown and cap checks, and may
 * wait in a one-clip slot per platform until a timer or a flush dispatches it. Twitch clips go
 * through a job queue to a worker that asks a ClipSource for the link; Kick clips are a command
 * posted to chat, whose link is announced separately later. An automatic clip that fails gives its
 * place under the match cap back while the clip generation is unchanged. The shared state lives in
 * StreamingState, with a mutex beside each guarded value.
 */
#include "streaming/alerts/clips.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "app/app.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "streaming/alerts/discord_posts.hpp"
#include "streaming/alerts/telegram_posts.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/clients/kick_api.hpp"
#include "streaming/clients/twitch_helix.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/stream_markers.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::alerts {

namespace {

using config::PlatformId;
using engine::StreamingState;

// A live check younger than this many whole seconds is reused.
constexpr std::int64_t kLiveCheckReuseSeconds = 89;
// Error strings that start with this are swapped for a readable message on both the Twitch and the
// Kick path.
constexpr std::string_view kRateLimitedPrefix = "rate_limited:";
constexpr std::string_view kClipQueueFullDropped = "dropped: the clip queue is full";

// Index into the two-element arrays `pending` and `last_clipped_round`.
std::size_t index_of(PlatformId platform) { return platform == PlatformId::Twitch ? 0 : 1; }

// Hands out the guarded counter itself, so the caller must lock its `mu` before touching `value`.
engine::Guarded<std::uint64_t>& clips_this_match(StreamingState& s, PlatformId platform) {
    return platform == PlatformId::Twitch ? s.twitch_clips_this_match : s.kick_clips_this_match;
}
engine::Guarded<std::optional<engine::TimePoint>>& last_clip_at(StreamingState& s, PlatformId platform) {
    return platform == PlatformId::Twitch ? s.twitch_last_clip : s.kick_last_clip;
}

// Within the multi-kills a higher rank is the bigger one; schedule_clip relies on that order when
// it replaces a pending clip.
bool multi_kill(std::uint8_t rank) { return rank < kMultiKillRanks; }

// Cuts off the fraction: 29.8 s counts as 29.
std::int64_t whole_seconds(Clock::Duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// A recorded live check young enough to reuse: its live flag.
std::optional<bool> fresh_live_check(StreamingState& s, Clock::Instant now) {
    std::lock_guard lock(s.twitch_live_check.mu);
    const auto& check = s.twitch_live_check.value;
    // With the fraction cut, a check aged 89.9 s is still reused and one aged 90 s is not.
    if (!check || whole_seconds(now - check->at) > kLiveCheckReuseSeconds) return std::nullopt;
    return check->live;
}

bool wants(const std::vector<config::TriggerEvent>& events, std::uint8_t rank) {
    return std::any_of(events.begin(), events.end(),
                       [rank](config::TriggerEvent e) { return static_cast<std::uint8_t>(e) == rank; });
}

void give_back(engine::Guarded<std::uint64_t>& count) {
    std::lock_guard lock(count.mu);
    // The count is unsigned, so going below zero would wrap to a huge number, and the cap test
    // would then refuse further clips.
    if (count.value > 0) --count.value;
}

void emit_clip_result(app::App& app, std::string_view platform, bool ok, std::string detail,
                      std::optional<std::string> event) {
    engine::emit_action_result(app, {.kind = "clip",
                                     .platform = std::string(platform),
                                     .ok = ok,
                                     .detail = std::move(detail),
                                     .event = std::move(event)});
}

// The notice's label: "Clip saved" for a manual clip, "Triple-kill clip",
// "Quad-kill clip", "Ace clip", else "Highlight clip".
std::string clip_notice_label(const std::optional<std::string>& event) {
    if (!event) return "Clip saved";
    if (*event == "triple_kill") return "Triple-kill clip";
    if (*event == "quad_kill") return "Quad-kill clip";
    if (*event == "ace") return "Ace clip";
    return "Highlight clip";
}

// The request of one Kick chat clip.
struct KickClipRequest {
    // Already trimmed and never blank: start_kick_chat_clip turns blank commands away.
    std::string command;
    std::optional<std::string> event;
    bool automatic = false;
    // Read only when `automatic` is set; a manual clip passes 0.
    std::uint64_t generation = 0;
};

// Returns before the clip is posted: the credentials callback sends the command, and the send
// callback reports the result. The request is copied into the callbacks because the caller's own
// copy may be gone by the time they run.
void run_kick_chat_clip(app::App& app, const KickClipRequest& request) {
    auto fail_with = [&app, request](std::string detail) {
        if (request.automatic) refund_kick_clip_slot(app, request.generation);
        emit_clip_result(app, "kick", false, std::move(detail), request.event);
    };
    // A due token is renewed and the post waits on Kick, both on the
    // runtime, holding no thread.
    engine::kick_credentials_async(app, [&app, request, fail_with = std::move(fail_with)](
                                            std::optional<engine::KickCredentials> creds) {
        if (!creds) return fail_with("Kick isn't connected");
        // The own post is remembered and the watch armed before sending, because the message or
        // the bot's reply can show up in chat before the send callback runs.
        remember_own_kick_post(app, request.command);
        arm_kick_clip_watch(app, request.event);
        chat::kick_send_chat_message_async(
            app, creds->access_token, creds->user_id, request.command,
            [&app, request, fail_with](Status sent) {
                if (!sent) {
                    return fail_with(sent.error().starts_with(kRateLimitedPrefix)
                                         ? "Kick is rate-limiting chat \u2014 try again shortly"
                                         : sent.error());
                }
                // Success here means only that the command was posted. The clip's link is reported
                // by a second result from announce_kick_clip.
                emit_clip_result(app, "kick", true,
                                 "Posted \u201c" + request.command +
                                     "\u201d to Kick chat \u2014 waiting for the clip bot\u2026",
                                 request.event);
            });
    });
}

}  // namespace

// A rank past the last name gives nothing, and the notice label treats a missing event as a manual
// clip.
std::optional<std::string> clip_event_name(std::uint8_t rank) {
    constexpr auto names = json_enum_names_of<config::TriggerEvent>();
    if (rank >= names.size()) return std::nullopt;
    return std::string(names[rank]);
}

// ------------------------------------------------------------ scheduling

void trigger_event_clips(app::App& app, config::TriggerEvent event, const game::EventContext& context) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    const auto rank = static_cast<std::uint8_t>(event);
    const config::StreamingConfig cfg = engine::engine_effective_config(app);
    if (cfg.clips.enabled && wants(cfg.clips.events, rank) && engine::twitch_streamer_connected(app)) {
        // Only a recent check that said offline stops the clip here. With no recent check it goes
        // ahead, and create_clip asks Twitch later, so this path makes no live request.
        const auto live = fresh_live_check(*state, app.clock().now());
        if (!live || *live)
            schedule_clip(app, PlatformId::Twitch, rank, context, cfg.clips.delay_seconds, cfg.clips.cooldown_seconds,
                          cfg.clips.max_per_match);
    }
    // A Kick clip is itself a chat post, so the Kick output must be on as well. No live check is
    // made for Kick.
    if (cfg.kick_clips.enabled && wants(cfg.kick_clips.events, rank) && engine::kick_connected(app) &&
        cfg.outputs.kick) {
        schedule_clip(app, PlatformId::Kick, rank, context, cfg.kick_clips.delay_seconds,
                      cfg.kick_clips.cooldown_seconds, cfg.kick_clips.max_per_match);
    }
}

namespace {

// Fires the pending clip of `platform` after `delay_seconds` (at least 1)
// on the app's clock, when it still carries `sequence`.
void spawn_clip_delay(app::App& app, PlatformId platform, std::uint64_t sequence, std::int64_t delay_seconds) {
    const auto delay = std::chrono::seconds(std::max<std::int64_t>(delay_seconds, 1));
    // Timers are not cancelled. One whose sequence no longer matches the pending clip finds
    // nothing to do.
    app.runtime().after(delay, [&app, platform, sequence] { fire_pending_clip(app, platform, sequence, false); });
}

}  // namespace

// The order of the steps matters: an event turned away by a pending clip, the cooldown or the cap
// must leave the count and the cooldown stamp untouched. The mutexes are taken one after another,
// never nested, so no lock order has to be kept.
void schedule_clip(app::App& app, PlatformId platform, std::uint8_t rank, const game::EventContext& context,
                   std::int64_t delay_seconds, std::int64_t cooldown_seconds, std::int64_t cap) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    StreamingState& s = *state;
    const auto start = app.clock().now();
    const std::size_t p = index_of(platform);

    // A pending clip blocks the platform; a bigger multi-kill replaces it.
    {
        std::unique_lock lock(s.part<alerts::ClipParts>().clip_schedule.mu);
        ClipSchedule& sched = s.part<alerts::ClipParts>().clip_schedule.value;
        if (auto& pending = sched.pending[p]) {
            const std::uint64_t sequence = ++sched.pending_sequence;
            // If rank 0 is pending and rank 1 arrives, both multi-kills, the clip takes the new
            // context and rank and its delay starts over. It keeps its generation and its place
            // under the cap, so the upgrade costs nothing extra. The new sequence makes the first
            // timer a no-op.
            if (multi_kill(pending->rank) && multi_kill(rank) && rank > pending->rank) {
                pending->context = context;
                pending->rank = rank;
                pending->sequence = sequence;
                // Released first so the timer is not set up under the mutex that fire_pending_clip
                // needs.
                lock.unlock();
                spawn_clip_delay(app, platform, sequence, delay_seconds);
            }
            // An event that does not replace the pending clip is dropped here and uses up nothing.
            return;
        }
    }

    // A further multi-kill in a round that already had a multi-kill clip on this platform skips
    // the cooldown, so a kill streak that grows after the first clip can be clipped again. The cap
    // still applies.
    bool same_round = false;
    if (multi_kill(rank)) {
        std::lock_guard lock(s.part<alerts::ClipParts>().clip_schedule.mu);
        const ClipSchedule& sched = s.part<alerts::ClipParts>().clip_schedule.value;
        same_round = sched.last_clipped_round[p] == sched.round_counter;
    }
    if (!same_round && cooldown_seconds >= 1) {
        auto& last = last_clip_at(s, platform);
        std::lock_guard lock(last.mu);
        if (last.value) {
            // Another thread may have stamped a time later than `start`; that counts as zero
            // seconds elapsed. With a cooldown of 30, an event 29.8 s after the last clip is still
            // refused, because 29 is below 30.
            const std::int64_t elapsed = start > *last.value ? whole_seconds(start - *last.value) : 0;
            if (elapsed < cooldown_seconds) return;
        }
    }
    {
        auto& count = clips_this_match(s, platform);
        std::lock_guard lock(count.mu);
        // A cap of zero or less allows no automatic clips, and testing it first keeps a negative
        // cap from turning into a huge unsigned number. Test and increment share one lock, so with
        // a cap of 5 and a count of 4 only one of two simultaneous events gets the last place.
        if (cap <= 0 || count.value >= static_cast<std::uint64_t>(cap)) return;
        ++count.value;
    }
    {
        auto& last = last_clip_at(s, platform);
        std::lock_guard lock(last.mu);
        // The cooldown runs from the event, not from when the clip is made, and a later refund
        // does not undo it.
        last.value = start;
    }
    // Travels with the clip so that a refund can tell whether the count still belongs to the same
    // generation.
    const std::uint64_t generation = s.clip_generation.load();
    if (multi_kill(rank)) {
        std::lock_guard lock(s.part<alerts::ClipParts>().clip_schedule.mu);
        s.part<alerts::ClipParts>().clip_schedule.value.last_clipped_round[p] = s.part<alerts::ClipParts>().clip_schedule.value.round_counter;
    }
    // Without a delay the clip never enters the pending slot, so a flush or a bigger kill cannot
    // affect it.
    if (delay_seconds <= 0) {
        dispatch_clip(app, platform, rank, context, generation);
        return;
    }
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(s.part<alerts::ClipParts>().clip_schedule.mu);
        ClipSchedule& sched = s.part<alerts::ClipParts>().clip_schedule.value;
        sequence = ++sched.pending_sequence;
        // Another scheduler filled the slot meanwhile: this event's slot of
        // the cap stays spent.
        if (sched.pending[p]) return;
        sched.pending[p] = PendingClip{context, sequence, generation, rank};
    }
    // Started only after the slot is filled, so the timer cannot run before its clip is there.
    spawn_clip_delay(app, platform, sequence, delay_seconds);
}

// Timers pass their sequence; a flush passes none and takes whatever multi-kill is pending. The
// clip is removed under the lock, so when a timer and a flush meet, just one of them dispatches
// it.
void fire_pending_clip(app::App& app, PlatformId platform, std::optional<std::uint64_t> sequence,
                       bool multi_kill_only) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    std::optional<PendingClip> clip;
    {
        std::lock_guard lock(state->part<alerts::ClipParts>().clip_schedule.mu);
        auto& pending = state->part<alerts::ClipParts>().clip_schedule.value.pending[index_of(platform)];
        if (!pending || (sequence && pending->sequence != *sequence) || (multi_kill_only && !multi_kill(pending->rank)))
            return;
        clip = std::move(pending);
        // Moving out of an optional leaves it engaged; without the reset the platform would stay
        // blocked and the clip could fire twice.
        pending.reset();
    }
    dispatch_clip(app, platform, clip->rank, clip->context, clip->generation);
}

// Other pending events are left to their own timers.
void flush_pending_clips(app::App& app) {
    fire_pending_clip(app, PlatformId::Twitch, std::nullopt, true);
    fire_pending_clip(app, PlatformId::Kick, std::nullopt, true);
}

// The counter is only compared for equality with `last_clipped_round`, so moving it on ends the
// cooldown exemption of the round before.
void bump_clip_round(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    std::lock_guard lock(state->part<alerts::ClipParts>().clip_schedule.mu);
    ++state->part<alerts::ClipParts>().clip_schedule.value.round_counter;
}

// Timers of dropped clips still run but match nothing, because `pending_sequence` is not reset and
// so no number comes round again. The clip counts and cooldown stamps are not touched here.
void reset_match_clips(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    std::lock_guard lock(state->part<alerts::ClipParts>().clip_schedule.mu);
    ClipSchedule& sched = state->part<alerts::ClipParts>().clip_schedule.value;
    sched.pending = {};
    sched.last_clipped_round = {};
}

void dispatch_clip(app::App& app, PlatformId platform, std::uint8_t rank, const game::EventContext& context,
                   std::uint64_t generation) {
    if (platform == PlatformId::Twitch) {
        push_clip_job(app, ClipJob{context, generation, false, rank});
        return;
    }
    // Read when the clip fires, so a command changed during the delay is the one posted.
    const std::string command = engine::engine_effective_config(app).kick_clips.command;
    start_kick_chat_clip(app, command, rank, true, generation);
}

void push_clip_job(app::App& app, ClipJob job) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    // The refund and the report use the fields of the job handed back, since `job` itself has been
    // moved from.
    if (auto dropped = state->part<alerts::ClipParts>().clip_jobs->push(std::move(job))) {
        refund_twitch_clip_slot(app, dropped->generation, dropped->manual);
        emit_clip_result(app, "twitch", false, std::string(kClipQueueFullDropped), clip_event_name(dropped->rank));
    }
}

void refund_twitch_clip_slot(app::App& app, std::uint64_t generation, bool manual) {
    auto state = app.states().get<StreamingState>();
    // Manual clips never took a place under the cap. A clip from generation 3 that fails once the
    // generation is 4 returns nothing, so it cannot lower a count it was not part of.
    if (!state || manual || generation != state->clip_generation.load()) return;
    give_back(state->twitch_clips_this_match);
}

// Has no manual flag, so callers must check that the clip was automatic first.
void refund_kick_clip_slot(app::App& app, std::uint64_t generation) {
    auto state = app.states().get<StreamingState>();
    if (!state || generation != state->clip_generation.load()) return;
    give_back(state->kick_clips_this_match);
}

// ------------------------------------------------------------ manual clips

ClipStart clip_now_on_platform(app::App& app, PlatformId platform, const game::EventContext& context) {
    // Manual clips bypass the pending slot, the cooldown and the cap. `started` means the work was
    // handed over, not that a clip exists; the outcome follows as an action result.
    const bool twitch = platform == PlatformId::Twitch;
    ClipStart start{.platform = twitch ? "twitch" : "kick", .started = false, .reason = std::nullopt};
    auto state = app.states().get<StreamingState>();
    if (!state) {
        start.reason = "The streaming features are not running, so nothing could be clipped.";
        return start;
    }
    if (twitch) {
        if (!engine::twitch_streamer_connected(app)) {
            start.reason = "Twitch isn't connected: sign in as the streamer under Streaming \u203a Accounts to clip.";
            return start;
        }
        push_clip_job(app, ClipJob{context, state->clip_generation.load(), true, kManualClipRank});
        start.started = true;
        return start;
    }
    if (!engine::kick_connected(app)) {
        start.reason = "Kick isn't connected: sign in under Streaming \u203a Accounts to clip.";
        return start;
    }
    const std::string command = engine::engine_effective_config(app).kick_clips.command;
    // Tested here because start_kick_chat_clip drops a blank command without reporting anything.
    if (trim_ws(command).empty()) {
        start.reason = "Kick clips are made by a clip bot's chat command, and none is set: enter it under "
                       "Alerts \u203a Clips \u203a Kick clips.";
        return start;
    }
    start_kick_chat_clip(app, command, kManualClipRank, false, 0);
    start.started = true;
    return start;
}

std::vector<ClipStart> clip_now_all_platforms(app::App& app, const game::EventContext& context) {
    std::vector<ClipStart> out;
    // Without the streaming state the list is empty; otherwise it holds one entry for Twitch and
    // then one for Kick, each started or with a reason.
    if (!app.states().get<StreamingState>()) return out;
    const config::StreamingConfig cfg = engine::engine_effective_config(app);
    if (cfg.clips.enabled)
        out.push_back(clip_now_on_platform(app, PlatformId::Twitch, context));
    else
        out.push_back({"twitch", false,
                       "\u201cClip game moments on Twitch\u201d is off: tick it under Alerts \u203a Clips to clip on "
                       "Twitch from here."});
    if (cfg.kick_clips.enabled && cfg.outputs.kick)
        out.push_back(clip_now_on_platform(app, PlatformId::Kick, context));
    else
        out.push_back({"kick", false,
                       cfg.kick_clips.enabled
                           ? std::string("\u201cKick chat\u201d is off under Streaming \u203a Features \u203a "
                                         "Platforms the program posts to: switch it on to clip on Kick from here.")
                           : std::string("\u201cClip game moments on Kick\u201d is off: tick it under Alerts \u203a "
                                         "Clips to clip on Kick from here.")});
    return out;
}

// ------------------------------------------------------------ creation

ClipOutcome TwitchClipSource::create_clip(app::App& app, bool manual) {
    auto creds = engine::twitch_streamer_credentials(app);
    if (!creds) return ClipFailed{"Twitch isn't connected"};
    // A manual clip skips the live check and lets the clip request itself find out whether the
    // stream is offline.
    if (!manual) {
        auto state = app.states().get<StreamingState>();
        std::optional<bool> live = state ? fresh_live_check(*state, app.clock().now()) : std::nullopt;
        if (!live) {
            // Asked with no lock held, so a slow answer does not block other readers of the
            // recorded check.
            auto answer = chat::twitch_is_live(app, creds->access_token, creds->client_id, creds->user_id);
            live = answer.value_or(true);  // a failed check counts as live
            if (state) {
                std::lock_guard lock(state->twitch_live_check.mu);
                // A failed check is stored as live too, so it is not repeated until the record is
                // too old to reuse.
                state->twitch_live_check.value = engine::LiveCheck{app.clock().now(), *live};
            }
        }
        if (!*live) return ClipOffline{"Twitch stream is offline — go live to clip"};
    }
    auto link = chat::twitch_create_clip(app, creds->access_token, creds->client_id, creds->user_id);
    if (link) return ClipCreated{std::move(*link)};
    const std::string& e = link.error();
    // Twitch can still refuse as offline after the check above, or when it was skipped. Sorting
    // that into ClipOffline keeps automatic clips quiet about it in handle_clip_job.
    if (e.find("offline") != std::string::npos) return ClipOffline{e};
    if (e.starts_with(kRateLimitedPrefix)) return ClipFailed{"Twitch is rate-limiting clips — try again shortly"};
    return ClipFailed{e};
}

void handle_clip_job(app::App& app, ClipSource& source, const ClipJob& job) {
    const auto event = clip_event_name(job.rank);
    ClipOutcome outcome = source.create_clip(app, job.manual);
    if (auto* offline = std::get_if<ClipOffline>(&outcome)) {
        refund_twitch_clip_slot(app, job.generation, job.manual);
        // An automatic clip on an offline stream gives its place back silently; only someone who
        // asked for the clip is told.
        if (job.manual) emit_clip_result(app, "twitch", false, offline->message, std::nullopt);
        return;
    }
    if (auto* failed = std::get_if<ClipFailed>(&outcome)) {
        refund_twitch_clip_slot(app, job.generation, job.manual);
        emit_clip_result(app, "twitch", false, failed->message, event);
        return;
    }
    const std::string& link = std::get<ClipCreated>(outcome).link;
    emit_clip_result(app, "twitch", true, link, event);
    engine::emit_streaming_notify(app, engine::NotifyKind::clip, "twitch", "", clip_notice_label(event), 0);
    const config::StreamingConfig cfg = engine::engine_effective_config(app);
    if (cfg.clips.post_link && cfg.outputs.twitch) {
        // The job is const, so the link is added to a copy for the template to use.
        game::EventContext context = job.context;
        context.clipUrl = link;
        std::string text = config::render_template(cfg.clips.link_template, context);
        // A template that renders to blank text posts nothing to chat, while the Discord and
        // Telegram calls below still follow.
        if (!trim_ws(text).empty()) {
            bot::enqueue_chat_message(app, {.text = std::move(text),
                                            .event = "clip_link",
                                            .platform = PlatformId::Twitch,
                                            .sender = cfg.sender_mode,
                                            .not_before = std::nullopt,
                                            .attempts = 0});
        }
    }
    post_discord_clip(app, link, event, PlatformId::Twitch);
    post_telegram_clip(app, link, event, PlatformId::Twitch);
}

// Handles one job at a time on the calling thread, so a slow clip holds up those behind it. The
// loop ends when wait_pop returns no job.
void run_clip_worker(ClipQueue& queue, ClipSource& source, app::App& app, std::stop_token stop) {
    while (auto job = queue.wait_pop(stop)) handle_clip_job(app, source, *job);
}

// ------------------------------------------------------------ Kick

void start_kick_chat_clip(app::App& app, std::string_view command, std::uint8_t rank, bool automatic,
                          std::uint64_t generation) {
    const std::string_view trimmed = trim_ws(command);
    if (trimmed.empty()) {
        if (automatic) refund_kick_clip_slot(app, generation);
        return;
    }
    // Copies the command, because the view may not outlive this call while the worker still needs
    // the text.
    KickClipRequest request{std::string(trimmed), clip_event_name(rank), automatic, generation};
    const bool started = app.runtime().spawn_blocking([&app, request] { run_kick_chat_clip(app, request); });
    // When the worker is refused, run_kick_chat_clip never runs, so the refund and the failure
    // report have to happen here.
    if (!started) {
        if (automatic) refund_kick_clip_slot(app, generation);
        emit_clip_result(app, "kick", false, std::string(engine::kWorkerRefusedText), request.event);
    }
}

// Matches the success path of handle_clip_job for Twitch, except that no link is posted to chat.
void announce_kick_clip(app::App& app, std::string_view url, std::optional<std::string> trigger) {
    const std::string link(url);
    emit_clip_result(app, "kick", true, link, trigger);
    engine::emit_streaming_notify(app, engine::NotifyKind::clip, "kick", "", clip_notice_label(trigger), 0);
    post_discord_clip(app, link, trigger, PlatformId::Kick);
    post_telegram_clip(app, link, std::move(trigger), PlatformId::Kick);
}

void remember_own_kick_post(app::App& app, std::string_view text) {
    auto& own = engine::streaming_state(app).kick_own_post;
    std::lock_guard lock(own.mu);
    // Only the latest post is kept. It is trimmed, so spaces around the text do not matter when it
    // is compared.
    own.value = engine::KickOwnPost{std::string(trim_ws(text)), app.clock().now()};
}

void arm_kick_clip_watch(app::App& app, std::optional<std::string> trigger) {
    auto settings = engine::engine_effective_config(app);
    auto& watch = engine::streaming_state(app).part<alerts::ClipParts>().kick_clip_watch;
    std::lock_guard lock(watch.mu);
    if (!settings.kick_clips.read_link) {
        // Clears a watch left from an earlier clip, so none stays armed once link reading is
        // switched off.
        watch.value.reset();
        return;
    }
    // Replaces an earlier watch, so after two Kick clips in quick succession only the second
    // trigger is kept. The bot filter is trimmed and lower-cased once here.
    watch.value = KickClipWatch{to_lower_full(trim_ws(settings.kick_clips.bot_filter)), std::move(trigger),
                                        app.clock().now()};
}

}  // namespace qivo::streaming::alerts
