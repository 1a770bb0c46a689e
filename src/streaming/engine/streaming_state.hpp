#pragma once
// The streaming tool set's one shared runtime record: a row of parts, each
// under its own lock or held in an atomic, and the parts the features keep
// (defined beside each feature and reached through `part<>()`), so that the game-state thread,
// the chat threads, the workers and the commands wait on one another only
// where two parts are taken together. Hold a part's lock for a short read or
// update only; none is held across a network request.
//
// Where locks are held together, they are taken in these orders only:
// - trigger engine: `posts_this_match`, and while it is held
//   `rule_variant_counter` (taken and released) and the chat queue's own
//   lock (a leaf) for each push; `rule_last_post` only while neither other
//   engine lock is held;
// - chat GIF command: `giphy_last_fire`, `giphy_viewer_cooldowns`,
//   `giphy_command_cooldowns`, `giphy_user_command_cooldowns`, all four held;
// - configured chat command: `command_cooldowns`, then
//   `command_user_cooldowns`, both held.
// The round-moment detection releases `round_moments` before it calls the
// trigger engine; the match reset takes and releases each part in turn.
//
// Stored platform tokens are never held here.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/effects_status.hpp"
#include "streaming/engine/guarded.hpp"
#include "streaming/engine/job_queue.hpp"
#include "streaming/engine/viewer_counts.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

using TimePoint = Clock::Instant;

// A JSON value under its own mutex, held apart from this header so that
// its users who never read it do not parse the JSON library; null at first.
// Readers and writers include <nlohmann/json.hpp> themselves.
struct GuardedJson {
    GuardedJson();
    ~GuardedJson();
    GuardedJson(const GuardedJson&) = delete;
    GuardedJson& operator=(const GuardedJson&) = delete;

    mutable std::mutex mu;
    const std::unique_ptr<nlohmann::json> value;  // never null

    nlohmann::json copy() const;
    void set(nlohmann::json v);
};

// A map keyed by {command, viewer}.
struct TextPairHash {
    std::size_t operator()(const std::pair<std::string, std::string>& k) const noexcept {
        const std::size_t a = std::hash<std::string>{}(k.first);
        return a ^ (std::hash<std::string>{}(k.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
template <class V>
using TextPairMap = std::unordered_map<std::pair<std::string, std::string>, V, TextPairHash>;

// The memory of the round-moment detection for the current match.
struct RoundMoments {
    std::int64_t largest_deficit = 0;  // never negative
    bool hurt_this_round = false;
    bool comeback_fired = false;
    bool match_point_fired = false;
    bool overtime_fired = false;

    bool operator==(const RoundMoments&) const = default;
};

// The last answer to whether the Twitch stream is live.
struct LiveCheck {
    TimePoint at{};
    bool live = false;
};

// The text last posted to Kick chat and when.
struct KickOwnPost {
    std::string text;
    TimePoint at{};
};

// The crosshair share code the front end last pushed.
struct CrosshairCode {
    std::string profile_name;
    std::string share_code;
};

// The in-memory lens catalogue and its stamp, read and written atomically
// apart from the list's lock: 0 while the stored copy has not been read, -1
// when the store held no usable catalogue, else the sync time (Unix seconds,
// at least 1 after a load from the store).
struct LensCatalog {
    Guarded<std::vector<lens::LensCatalogEntry>> entries;
    std::atomic<std::int64_t> synced_at{0};
    // Set by the first sync of this run that kept any lens (it is counted
    // as a usage event once).
    std::atomic<bool> sync_counted{false};
};

// The parts a feature keeps in the state, one of each type, defined beside
// the feature (alerts::ClipParts, bot::EngagementParts, ...) and made on
// first use, from the state's clock when the part takes one. The registry's
// lock is a leaf, held only to find or make a part.
class FeatureParts {
public:
    explicit FeatureParts(const Clock& clock) : clock_(clock) {}
    FeatureParts(const FeatureParts&) = delete;
    FeatureParts& operator=(const FeatureParts&) = delete;

    template <class Part>
    Part& get() {
        std::lock_guard lock(mu_);
        auto& slot = parts_[std::type_index(typeid(Part))];
        if (!slot) {
            if constexpr (std::is_constructible_v<Part, const Clock&>)
                slot = std::make_shared<Part>(clock_);
            else
                slot = std::make_shared<Part>();
        }
        return *static_cast<Part*>(slot.get());
    }

private:
    const Clock& clock_;
    std::mutex mu_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> parts_;
};

struct StreamingState {
    explicit StreamingState(const Clock& clock = Clock::system());
    StreamingState(const StreamingState&) = delete;
    StreamingState& operator=(const StreamingState&) = delete;

    // A feature's own part (its header defines it), made on first use.
    template <class Part>
    Part& part() {
        return feature_parts.get<Part>();
    }
    FeatureParts feature_parts;

    // The effective configuration, filled on first use.
    Guarded<std::optional<config::StreamingConfig>> config_cache;
    // Held by one writer of the configuration at a time, across its
    // read-edit, normalise, save and install.
    std::mutex config_writer;

    // Trigger engine, per match.
    Guarded<std::unordered_map<std::string, TimePoint>> rule_last_post;
    Guarded<std::unordered_map<std::string, std::uint64_t>> rule_variant_counter;
    Guarded<std::uint64_t> posts_this_match;

    // The outgoing chat queue, shared with its worker thread (the features'
    // job queues are in their parts).
    std::shared_ptr<bot::ChatSendQueue> chat_queue;

    // Clips.
    Guarded<std::uint64_t> twitch_clips_this_match;
    Guarded<std::optional<TimePoint>> twitch_last_clip;
    Guarded<std::optional<LiveCheck>> twitch_live_check;
    std::atomic<std::uint64_t> clip_generation{0};
    Guarded<std::uint64_t> kick_clips_this_match;
    Guarded<std::optional<TimePoint>> kick_last_clip;
    Guarded<std::optional<KickOwnPost>> kick_own_post;

    // Round moments and the game link.
    Guarded<RoundMoments> round_moments;
    std::atomic<std::uint64_t> last_gsi_post{0};  // Unix seconds of the last accepted post

    // Scheduled messages.
    Guarded<std::unordered_map<std::string, TimePoint>> scheduled_last_post;

    // Chat command cooldowns.
    Guarded<std::unordered_map<std::string, TimePoint>> command_cooldowns;
    Guarded<TextPairMap<TimePoint>> command_user_cooldowns;

    // GIFs.
    Guarded<std::unordered_map<std::string, TimePoint>> giphy_command_cooldowns;
    Guarded<TextPairMap<TimePoint>> giphy_user_command_cooldowns;
    Guarded<std::optional<TimePoint>> giphy_last_fire;
    Guarded<std::unordered_map<std::string, TimePoint>> giphy_viewer_cooldowns;
    Guarded<std::unordered_map<std::string, std::string>> giphy_last_pick;
    Guarded<std::optional<TimePoint>> giphy_last_announce;

    // Lenses.
    Guarded<std::unordered_map<std::string, TimePoint>> lens_cooldowns;
    Guarded<TextPairMap<TimePoint>> lens_user_cooldowns;
    Guarded<std::optional<TimePoint>> lens_last_announce;
    LensCatalog lens_catalog;

    Guarded<std::optional<CrosshairCode>> crosshair_code;

    // Effects: when a gated effect of each class last fired (never cleared).
    Guarded<std::unordered_map<EffectClass, TimePoint>> effect_class_last_fire;
    Guarded<std::optional<EffectsStatus>> effects_status_last;

    // Activity feed (newest first, at most 50) and chatters.
    Guarded<std::deque<ActivityItem>> activity;
    Guarded<ChatterMap> chatters;

    // The leaderboard.
    std::atomic<std::uint64_t> leaderboard_session_start{0};  // Unix seconds

    // Hub.
    Guarded<std::optional<TimePoint>> hub_last_announce;
    Guarded<std::optional<TimePoint>> hub_last_match_announce;
    Guarded<std::optional<TimePoint>> hub_link_reply_last;
    GuardedJson hub_stats;
    GuardedJson hub_recap_payload;

    Guarded<ViewerCounts> viewer_counts;

    // Guards the token renewals under way (token_refresh.cpp): the look-up
    // of a renewal and the start of a new one, never the request itself.
    std::mutex auth_refresh_lock;

    // Flags: the connection flags, `ranked`, `tense` and
    // `hub_reactions_seen` are written by swaps (the old value tells the
    // writer whether it changed); the rest by stores.
    std::atomic<bool> twitch_chat_connected{false};
    std::atomic<bool> kick_chat_connected{false};
    std::atomic<bool> effects_panic{false};
    std::atomic<bool> ranked{false};  // map.mode is "competitive" or "premier"
    std::atomic<bool> tense{false};   // live round, alive and hurt below 41 or bomb planted
    std::atomic<bool> hub_link_connected{false};
    std::atomic<bool> hub_reactions_seen{false};
    std::atomic<bool> hub_momentum_shown{false};
};

// Every part empty, 0 or false; the session start of the leaderboard is the
// clock's Unix time now.
std::shared_ptr<StreamingState> streaming_state_new(const Clock& clock = Clock::system());

// The registered streaming state. Asking before the set-up hook registered
// it is a programming error and ends the program.
StreamingState& streaming_state(app::App& app);

}  // namespace qivo::streaming::engine
