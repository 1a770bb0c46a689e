#pragma once
// The live scout's shared state: the user's settings, the frame the strip
// shows, where the strip was placed, the generations that tell a stale scan
// apart, the rows protocol with the strip page, and the fullscreen status.
// Every member has its own lock or is atomic; only the strip's presentation
// holds two (present_lock, then ack).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "scout/scoreboard_frame.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr std::string_view kLiveScoutSettingsKey = "liveScout";

// The user's live scout settings. `badges` is the front end's own value,
// kept and given back unchanged.
struct LiveScoutCfg {
    bool enabled = true;
    json badges;
};
constexpr auto json_record(const LiveScoutCfg*) {
    using R = LiveScoutCfg;
    return qivo::record("LiveScoutCfg", qivo::field("enabled", &R::enabled), qivo::field("badges", &R::badges));
}

// Whether the game would be thrown out of exclusive fullscreen by the strip,
// and the state of the queued fix ("livescout:fullscreen").
struct FullscreenStatus {
    bool exclusive = false;
    std::optional<bool> configured;
    bool cs2_running = false;
    bool queued = false;
    bool operator==(const FullscreenStatus&) const = default;
};
constexpr auto json_record(const FullscreenStatus*) {
    using R = FullscreenStatus;
    return qivo::record("FullscreenStatus", qivo::required("exclusive", &R::exclusive),
                        qivo::required("configured", &R::configured), qivo::required("cs2Running", &R::cs2_running),
                        qivo::required("queued", &R::queued));
}

// The strip's band, physical screen pixels.
struct StripPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const StripPlacement&) const = default;
};

// The rows protocol: each push raises pushed_seq; the page acknowledges.
struct RowsAck {
    std::uint64_t pushed_seq = 0;
    std::uint64_t acked_seq = 0;
    std::optional<Clock::Instant> pending_since;
    std::optional<Clock::Instant> last_present;
};

struct LiveScoutState {
    std::mutex cfg_mu;
    LiveScoutCfg cfg;

    std::mutex frame_cache_mu;
    std::optional<ScoreboardFrame> frame_cache;

    std::mutex placement_mu;
    std::optional<StripPlacement> placement;

    // Advanced when a key press ends or restarts.
    std::atomic<std::uint64_t> press_generation{0};
    // Advanced whenever the cached frame is thrown away.
    std::atomic<std::uint64_t> invalidation_generation{0};

    std::mutex ack_mu;
    RowsAck ack;

    // Serialises placing and showing the strip and the dossier and the pushes.
    std::mutex present_lock;

    std::mutex fullscreen_mu;
    FullscreenStatus fullscreen;

    std::atomic<bool> strip_event_sent{false};
    std::atomic<bool> scoreboard_active{false};
    // The strip window was rebuilt once; never reset.
    std::atomic<bool> strip_rebuilt{false};

    LiveScoutCfg config() {
        std::lock_guard lock(cfg_mu);
        return cfg;
    }
};

// Reads the stored `liveScout` settings into the registered state; a store
// that does not open, a missing key or a value that does not read leaves the
// settings as they are.
void load_live_scout_config(app::App& app);

// Throws the cached frame away so that no scan started before can store or
// present rows.
void live_scout_invalidate(LiveScoutState& state);

}  // namespace qivo::scout
