#pragma once
// The user's network settings and the route every outside connection takes:
// direct, through the system proxy, or through the manual proxy. Local
// destinations (localhost, private and link-local addresses, dotless names,
// names ending in .local) always go direct.
//
// The state is process-wide (one `NetRoutes`, reached through `net_routes()`)
// because every request and every tunnelled socket asks for its route; the
// free functions below act on it. Tests may build their own `NetRoutes` or
// re-point the process-wide one at a scripted registry and a manual clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.hpp"
#include "core/json_record.hpp"

namespace qivo::platform {
class Registry;
}

namespace qivo::app {

inline constexpr std::string_view kProxyModeSystem = "system";
inline constexpr std::string_view kProxyModeOff = "off";
inline constexpr std::string_view kProxyModeManual = "manual";

// Stored under the settings key "network" (keys "proxyMode", "proxyUrl").
struct NetworkConfig {
    std::string proxy_mode = std::string(kProxyModeSystem);
    std::string proxy_url;

    bool operator==(const NetworkConfig&) const = default;
};
// Both keys optional; other keys ignored; a repeated key or a value that is
// not text makes the whole value unreadable.
constexpr auto json_record(const NetworkConfig*) {
    using R = NetworkConfig;
    return qivo::record("NetworkConfig", qivo::field("proxyMode", &R::proxy_mode), qivo::field("proxyUrl", &R::proxy_url));
}

enum class ProxyKind { Http, Socks5 };

struct ProxyCredentials {
    std::string user;
    std::string password;

    bool operator==(const ProxyCredentials&) const = default;
};

// One proxy to use. The host is kept as written and never resolved here.
struct ProxyRoute {
    std::string host;
    std::uint16_t port = 0;
    ProxyKind kind = ProxyKind::Http;
    std::optional<ProxyCredentials> credentials;

    bool operator==(const ProxyRoute&) const = default;

    // "host:port"; never carries the credentials.
    std::string address() const;
};

// A route: nothing for a direct connection, else the proxy to go through.
using Route = std::optional<ProxyRoute>;

// How the configuration in force routes a destination that is not local,
// and on what grounds.
struct RouteDecision {
    enum class Basis {
        ProxyOff,           // mode "off"
        ManualInvalid,      // mode "manual", its URL does not read
        Manual,             // mode "manual"
        NoSystemProxy,      // any other mode, no system proxy
        System,             // the system proxy, reachable
        SystemUnreachable,  // the system proxy, unreachable: direct
    };
    Basis basis = Basis::ProxyOff;
    // The proxy the decision names (Manual, System, SystemUnreachable).
    std::optional<ProxyRoute> proxy;

    // The route taken: the proxy for Manual and System, else direct.
    Route route() const { return basis == Basis::Manual || basis == Basis::System ? proxy : std::nullopt; }
};

// The manual proxy URL form: optional "http://" or "socks5://", optional
// "user:password@", then "host:port"; white space around it and trailing
// "/" are allowed. Anything else is invalid (nothing).
std::optional<ProxyRoute> parse_proxy_url(std::string_view text);

// The system proxy from the Internet Settings "ProxyServer" text: one proxy,
// or a per-scheme list ("http=...;https=...;socks=...") where "https" wins
// over "http" over "socks". Nothing when no usable proxy is named.
std::optional<ProxyRoute> parse_proxy_server_value(std::string_view value);

// Whether a host (brackets already removed) is a local destination that
// always goes direct.
bool is_local_destination(std::string_view host);

// Whether a host (brackets already removed) is this machine's own loopback:
// "localhost", an IPv4 address in 127.0.0.0/8 or ::1. A name that merely
// starts with "127." is not.
bool is_loopback_host(std::string_view host);

// The host part of a URL as routing sees it (brackets of an IPv6 literal
// removed); empty when the URL has none.
std::string url_host(std::string_view url);

class NetRoutes {
public:
    // How long the system-proxy reading and each reachability verdict last.
    static constexpr std::int64_t kWindowSecs = 60;
    // Connect time-out of the reachability probe.
    static constexpr std::chrono::milliseconds kProbeTimeout{500};

    NetRoutes();

    // --- configuration ---------------------------------------------------
    NetworkConfig current_network_config() const;
    void set_current_network_config(NetworkConfig config);
    // Clears the reachability window and forgets the system-proxy reading.
    // (The free reset_route_caches() also empties the HTTP client's agent
    // slot first.)
    void reset_route_caches();

    // --- routing ---------------------------------------------------------
    std::optional<ProxyRoute> detect_system_proxy();
    bool system_proxy_reachable(const ProxyRoute& route);
    // The decision for an outside host (local ones aside).
    RouteDecision configured_route();
    Route route_for_host(std::string_view host);
    Route route_for_url(std::string_view url);
    // "manual", "off", "system+detected" or "system".
    std::string proxy_mode_label();

    // --- seams -----------------------------------------------------------
    // The registry the system proxy is read from (default: the platform's).
    void set_registry(std::shared_ptr<const platform::Registry> registry);
    // The clock the cache windows are measured on (default: the system's).
    void set_clock(Clock* clock);
    // Which hosts always go direct (default: `is_local_destination`). Lets a
    // test make a 127.0.0.1 server stand for an outside destination.
    void set_local_destination_rule(std::function<bool(std::string_view host)> rule);

private:
    std::int64_t now_secs() const;
    std::shared_ptr<const platform::Registry> registry() const;

    mutable std::mutex config_mu_;
    NetworkConfig config_;

    std::mutex system_mu_;
    bool system_read_ = false;
    std::int64_t system_read_at_ = 0;
    std::optional<ProxyRoute> system_proxy_;

    std::atomic<std::int64_t> reachable_until_{0};
    std::atomic<std::int64_t> unreachable_until_{0};

    mutable std::mutex seam_mu_;
    std::shared_ptr<const platform::Registry> registry_;
    Clock* clock_ = nullptr;
    std::function<bool(std::string_view)> local_rule_;
};

// The process-wide routes.
NetRoutes& net_routes();

NetworkConfig current_network_config();
void set_current_network_config(NetworkConfig config);
void reset_route_caches();
std::optional<ProxyRoute> detect_system_proxy();
bool system_proxy_reachable(const ProxyRoute& route);
RouteDecision configured_route();
Route route_for_host(std::string_view host);
Route route_for_url(std::string_view url);
std::string proxy_mode_label();

// The configuration installed at start-up: `stored` when it read as a
// NetworkConfig, else mode "system" (or "off" when the remote flag
// `proxy_system_default` says false) with an empty URL.
NetworkConfig startup_network_config(const std::optional<NetworkConfig>& stored);

}  // namespace qivo::app
