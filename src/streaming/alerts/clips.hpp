#pragma once
// Clips on game events: what the game link calls of them.
#include <array>
#include <cstdint>
#include <stop_token>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_record.hpp"

#include "core/clock.hpp"
#include "core/result.hpp"

#include "game/event_context.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/platform_id.hpp"
#include "streaming/engine/guarded.hpp"
#include "streaming/engine/job_queue.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

// Platforms are indexed 0 = Twitch, 1 = Kick. An event rank is the index of
// a clip's game event in `TriggerEvent` order; kManualClipRank marks a clip
// asked for by hand. Ranks below kMultiKillRanks are multi-kills, a higher
// one a bigger kill.
inline constexpr std::uint8_t kManualClipRank = 255;
inline constexpr std::uint8_t kMultiKillRanks = 3;

// A Twitch clip for the clip worker.
struct ClipJob {
    game::EventContext context;
    std::uint64_t generation = 0;  // the match that asked for it
    bool manual = false;
    std::uint8_t rank = kManualClipRank;
};
// A full clip queue gives up automatic jobs first.
inline bool automatic_clip_job(const ClipJob& job) { return !job.manual; }

// A delayed clip waiting for its delay.
struct PendingClip {
    game::EventContext context;
    std::uint64_t sequence = 0;
    std::uint64_t generation = 0;
    std::uint8_t rank = kManualClipRank;
};
// The delayed clips of both platforms and the round bookkeeping.
struct ClipSchedule {
    std::array<std::optional<PendingClip>, 2> pending;
    std::array<std::optional<std::uint64_t>, 2> last_clipped_round;
    std::uint64_t round_counter = 0;     // +1 at each freeze time; never reset
    std::uint64_t pending_sequence = 0;  // the newest pending clip's number
};

class ClipQueue : public engine::JobQueue<ClipJob> {
public:
    explicit ClipQueue(const Clock& clock = Clock::system()) : JobQueue(clock, automatic_clip_job, "clips") {}
};

// The Kick clip bot's answer is awaited after the clip command was posted.
struct KickClipWatch {
    std::string bot_filter;              // trimmed, lower-cased; empty: any sender
    std::optional<std::string> trigger;  // the game event that asked for the clip
    Clock::Instant armed_at{};
};

// Adds 1 to the round counter of the clip state.
void bump_clip_round(app::App& app);
// Dispatches the platform's pending delayed clip now, when there is one and
// the filters pass (`sequence` when given must be the pending clip's; with
// `multi_kill_only` only a clip scheduled for a multi-kill).
void fire_pending_clip(app::App& app, config::PlatformId platform, std::optional<std::uint64_t> sequence,
                       bool multi_kill_only);
// fire_pending_clip for Twitch, then Kick, with no sequence check and
// multi-kill only.
void flush_pending_clips(app::App& app);

// The trigger engine's clip hook: event clips on Twitch and Kick for a
// fired game event.
void trigger_event_clips(app::App& app, config::TriggerEvent event, const game::EventContext& context);
// At a match start: drops the delayed clips still pending and forgets the
// rounds last clipped.
void reset_match_clips(app::App& app);

// Schedules one clip of `platform` for a game event: a pending clip blocks
// the platform (a bigger multi-kill replaces a smaller one), then the
// cooldown (skipped for a second multi-kill of the same round) and the cap
// of the match; with a delay the clip waits in the pending slot.
void schedule_clip(app::App& app, config::PlatformId platform, std::uint8_t rank, const game::EventContext& context,
                   std::int64_t delay_seconds, std::int64_t cooldown_seconds, std::int64_t cap);
// Hands one automatic clip to its platform's creator.
void dispatch_clip(app::App& app, config::PlatformId platform, std::uint8_t rank, const game::EventContext& context,
                   std::uint64_t generation);
// Queues a Twitch clip for the worker; a dropped automatic job gives its
// slot back.
void push_clip_job(app::App& app, ClipJob job);
// Give one clip of the match `generation` back after a failed clip (never
// for a manual Twitch clip, nor for an older match).
void refund_twitch_clip_slot(app::App& app, std::uint64_t generation, bool manual);
void refund_kick_clip_slot(app::App& app, std::uint64_t generation);

// The game event name of a rank; none for a manual clip.
std::optional<std::string> clip_event_name(std::uint8_t rank);

// ------------------------------------------------------------ creation

struct ClipCreated {
    std::string link;
};
struct ClipOffline {
    std::string message;
};
struct ClipFailed {
    std::string message;
};
using ClipOutcome = std::variant<ClipCreated, ClipOffline, ClipFailed>;

// Makes one Twitch clip.
class ClipSource {
public:
    virtual ~ClipSource() = default;
    virtual std::string_view name() const = 0;
    virtual ClipOutcome create_clip(app::App& app, bool manual) = 0;
};
// Clips through the Twitch API ("twitch_cloud"): an automatic clip first
// asks (at most every 90 s) whether the stream is live.
class TwitchClipSource final : public ClipSource {
public:
    std::string_view name() const override { return "twitch_cloud"; }
    ClipOutcome create_clip(app::App& app, bool manual) override;
};

// The worker's handling of one job: the clip, then its result event, the
// notice, the chat link and the Discord and Telegram posts (or the refund).
void handle_clip_job(app::App& app, ClipSource& source, const ClipJob& job);
// The clip worker: jobs one at a time until `stop` is requested.
void run_clip_worker(ClipQueue& queue, ClipSource& source, app::App& app, std::stop_token stop);

// Posts the Kick clip command on the blocking pool (a blank command gives
// an automatic clip's slot back and does nothing else).
void start_kick_chat_clip(app::App& app, std::string_view command, std::uint8_t rank, bool automatic,
                          std::uint64_t generation);

// Reports a clip saved on Kick (the front end, the notification, Discord
// and Telegram).
void announce_kick_clip(app::App& app, std::string_view url, std::optional<std::string> trigger);

// What a manual clip asked of one platform: started (its outcome comes as
// a clip result later), or the sentence saying why nothing was asked and
// where to change that.
struct ClipStart {
    std::string platform;  // "twitch" or "kick"
    bool started = false;
    std::optional<std::string> reason;
    bool operator==(const ClipStart&) const = default;
};
constexpr auto json_record(const ClipStart*) {
    using R = ClipStart;
    return qivo::record("ClipStart", qivo::field("platform", &R::platform), qivo::field("started", &R::started),
                        qivo::omitted_if_none("reason", &R::reason));
}

// A clip now on every platform the clip switches and chat outputs allow;
// one entry per platform.
std::vector<ClipStart> clip_now_all_platforms(app::App& app, const game::EventContext& context);
// A clip now on one platform, whenever its account is there.
ClipStart clip_now_on_platform(app::App& app, config::PlatformId platform, const game::EventContext& context);

// The clips' part of the streaming state: the clip job queue, shared with
// its worker, the Kick clip link awaited in chat and the clip schedule.
struct ClipParts {
    explicit ClipParts(const Clock& clock) : clip_jobs(std::make_shared<ClipQueue>(clock)) {}

    std::shared_ptr<ClipQueue> clip_jobs;
    engine::Guarded<std::optional<KickClipWatch>> kick_clip_watch;
    engine::Guarded<ClipSchedule> clip_schedule;
};

// Remembers the text last posted to Kick chat, so that its echo is ignored.
void remember_own_kick_post(app::App& app, std::string_view text);
// Waits for the clip link the Kick bot posts for `trigger`, when the settings
// read it.
void arm_kick_clip_watch(app::App& app, std::optional<std::string> trigger);

}  // namespace qivo::streaming::alerts
