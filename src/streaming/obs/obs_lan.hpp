#pragma once
// LAN mode: the game-state server (which carries the OBS page) listens on
// all interfaces, the firewall rule "Qivo-OBS-LAN" opens its port, and the
// page address carries this PC's LAN address, so that OBS on another PC of
// the local network loads the overlay. The stored setting "obsLan", the
// elevated firewall step and the LAN address look-up live here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "platform/elevated_runner.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::obs {

// Runs one typed request with administrator rights through the registered
// runner and waits for it; the runner's error text when it fails.
Status run_elevated_cmd(app::App& app, const platform::ElevatedRequest& request);

// The reply of obs_set_lan_mode.
struct ObsLanStatus {
    bool lan_mode = false;
    std::string url;
    std::string preview_url;
    std::optional<std::string> lan_ip;
    std::uint16_t port = 0;
    std::string firewall;  // "ok", "failed" or "removed"
};
constexpr auto json_record(const ObsLanStatus*) {
    using R = ObsLanStatus;
    return qivo::record("ObsLanStatus", qivo::required("lanMode", &R::lan_mode), qivo::required("url", &R::url),
                        qivo::required("previewUrl", &R::preview_url), qivo::required("lanIp", &R::lan_ip),
                        qivo::required("port", &R::port), qivo::required("firewall", &R::firewall));
}

// Turns LAN mode on or off: the firewall step (blocking: it waits for the
// elevation prompt), the LAN flag swapped with a rebind when it changed,
// "obsLan" saved, the addresses as they now are. Fails only when the
// game-state server is not running.
Result<ObsLanStatus> obs_set_lan_mode(app::App& app, bool on);

// The firewall step: on opens the rule for `port` ("ok", or "failed" when
// the runner fails); off closes it when LAN mode was on (`was_on`) and
// answers "removed" whatever the removal did.
std::string apply_lan_firewall(app::App& app, std::uint16_t port, bool on, bool was_on);

// Writes {"lanMode": lan_mode} under "obsLan" and saves the settings file;
// the store's error text when it cannot.
Status save_obs_lan_mode(app::App& app, bool lan_mode);

// The UDP route look-up behind detect_lan_ip: the local address (as text)
// that the system picks for a UDP socket connected to host:port; none when
// the host does not resolve or any step fails. Nothing is sent.
using LanRouteProbe = std::function<std::optional<std::string>(std::string_view host, std::uint16_t port)>;
std::optional<std::string> udp_route_local_address(std::string_view host, std::uint16_t port);

// The routing target used when no OBS host on another PC is stored. Nothing
// is ever sent to it.
inline constexpr std::string_view kPublicRouteTarget = "1.1.1.1";

// What detect_lan_ip routes through; a test registers its own in the state
// registry (the real probe only against 127.0.0.0/8).
struct LanRoute {
    LanRouteProbe probe = udp_route_local_address;
    std::string public_target{kPublicRouteTarget};
};

// The IPv4 address, dotted decimal, through which this PC reaches its local
// network (toward the stored OBS host when it is another PC, else toward the
// public target); none when only loopback, unspecified or link-local
// addresses answer.
std::optional<std::string> detect_lan_ip(app::App& app);

}  // namespace qivo::streaming::obs
