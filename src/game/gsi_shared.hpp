#pragma once
// The game link's shared state: the auth token, the latest merged game
// state, the time of the last accepted post, the connected flag, the port
// listened on now, the preferred port and the LAN-mode flag, and the wake-up
// that makes the server listen again. The game state is held as JSON
// apart from this header (it is defined where it is read): its users include
// <nlohmann/json.hpp> themselves.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "game/rebind_notifier.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

inline constexpr std::uint16_t kPreferredGsiPort = 42775;
inline constexpr const char* kLoopbackHost = "127.0.0.1";
inline constexpr const char* kAllInterfacesHost = "0.0.0.0";

struct GsiShared {
    GsiShared(std::string token, std::uint16_t port, bool lan_mode, std::uint16_t preferred = kPreferredGsiPort);
    ~GsiShared();
    GsiShared(const GsiShared&) = delete;
    GsiShared& operator=(const GsiShared&) = delete;

    // Fixed for the life of the process.
    const std::string token;
    const std::uint16_t preferred_port;

    // Lock order: connected_mu before state_mu; last_post_mu is never held
    // together with another.
    // The latest merged state, an object; never null.
    std::mutex state_mu;
    const std::unique_ptr<nlohmann::json> state;

    std::mutex last_post_mu;
    std::optional<Clock::Instant> last_post;

    std::mutex connected_mu;
    bool connected = false;

    std::atomic<std::uint16_t> port;
    std::atomic<bool> lan_mode;
    RebindNotifier rebind;
};

inline const char* listen_host(bool lan_mode) { return lan_mode ? kAllInterfacesHost : kLoopbackHost; }

// Binds host:port for the game link, falling back to a port the system picks
// when `port` is taken. Returns the non-blocking listening socket.
Result<int> bind_gsi_listener(std::uint16_t port, bool lan_mode);

// The registered GsiShared, or null when the listener could not be bound.
std::shared_ptr<GsiShared> gsi_shared_state(app::App& app);

struct GsiStatus {
    bool connected = false;
    std::uint16_t port = 0;
    std::optional<std::int64_t> last_seen_ms;
};
constexpr auto json_record(const GsiStatus*) {
    using R = GsiStatus;
    return qivo::record("GsiStatus", qivo::required("connected", &R::connected), qivo::required("port", &R::port),
                        qivo::required("lastSeenMs", &R::last_seen_ms));
}

GsiStatus gsi_status(GsiShared& gsi, const Clock& clock);
// {"connected", "port", "lastSeenMs"} in this order.
std::string gsi_status_text(const GsiStatus& status);
// A deep copy of the latest merged state.
nlohmann::json get_active_gsi(GsiShared& gsi);

// The `gsi:connection` payload: "connected" or "disconnected" and the port.
struct GsiConnectionPayload {
    std::string status;
    std::uint16_t port = 0;
};
constexpr auto json_record(const GsiConnectionPayload*) {
    using R = GsiConnectionPayload;
    return qivo::record("GsiConnectionPayload", qivo::required("status", &R::status), qivo::required("port", &R::port));
}

// The payload's text {"status", "port"}.
std::string gsi_connection_payload(std::string_view status, std::uint16_t port);

}  // namespace qivo::game
