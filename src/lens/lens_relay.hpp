#pragma once
// The relay source for remote viewers: the hidden "lens-relay" window runs
// the lens page in its relay role while the relay is wanted, and a watchdog
// re-navigates it while no relay page feeds the hub.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/config/lenses_config.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::lens {

inline constexpr std::string_view kRelayLabel = "lens-relay";
inline constexpr std::string_view kRelayFlag = "lenses_relay";
inline constexpr auto kRelayWatchdogPass = std::chrono::seconds(5);
inline constexpr std::int64_t kRelayStarvingSecs = 20;
inline constexpr std::int64_t kRelayRenavigateSecs = 30;

struct LensRelayState {
    // Serialises reconcile steps; guards no data of its own.
    std::mutex reconcile_lock;
    // The relay source was started (navigated) and not parked since.
    std::atomic<bool> active{false};
};

struct RelayStatus {
    bool enabled = false;
    bool lan_mode = false;
    bool relaying = false;
    std::uint64_t viewers = 0;
    std::string view_url;
    bool dev_stub = false;
};
constexpr auto json_record(const RelayStatus*) {
    using R = RelayStatus;
    return qivo::record("RelayStatus", qivo::field("enabled", &R::enabled), qivo::field("lanMode", &R::lan_mode),
                        qivo::field("relaying", &R::relaying), qivo::field("viewers", &R::viewers),
                        qivo::field("viewUrl", &R::view_url), qivo::field("devStub", &R::dev_stub));
}

// Enabled on the gaming PC and allowed by the feature flag (read only then).
bool relay_wanted(const LensesConfig& config);

// Registers the relay state and starts its watchdog worker.
Status start_relay_service(app::App& app);
// The watchdog: a pass every 5 s on the application's clock until `stop`.
void relay_watchdog(app::App& app, std::stop_token stop);
RelayStatus relay_status_snapshot(app::App& app);

// `vcam_reveal_window` and `relay_status`.
void bind_frame_source_commands(app::Dispatcher& d);

}  // namespace qivo::lens
