#include "app/net_proxy.hpp"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "app/proxy_client.hpp"
#include "app/remote_config.hpp"
#include "app/tcp_connect.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "platform/registry.hpp"
#include "platform/system_registry.hpp"

namespace qivo::app {

namespace {

constexpr std::string_view kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The length of UTF-8 text in UTF-16 code units.
std::size_t utf16_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xc0) == 0x80) continue;  // continuation byte
        n += (c >= 0xf0) ? 2 : 1;
    }
    return n;
}

}  // namespace

std::string ProxyRoute::address() const { return fmt::format("{}:{}", host, port); }

std::optional<ProxyRoute> parse_proxy_url(std::string_view text) {
    std::string_view s = trim_ws(text);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;

    ProxyRoute route;
    if (s.starts_with("socks5://")) {
        route.kind = ProxyKind::Socks5;
        s.remove_prefix(9);
    } else if (s.starts_with("http://")) {
        s.remove_prefix(7);
    } else if (s.find("://") != std::string_view::npos) {
        return std::nullopt;
    }

    if (auto at = s.rfind('@'); at != std::string_view::npos) {
        std::string_view user_part = s.substr(0, at);
        auto colon = user_part.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        route.credentials = ProxyCredentials{std::string(user_part.substr(0, colon)),
                                             std::string(user_part.substr(colon + 1))};
        s.remove_prefix(at + 1);
    }

    auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    // Decimal digits with at most one leading "+", in 0..65535.
    auto port = parse_integer<std::uint16_t>(s.substr(colon + 1));
    if (!port) return std::nullopt;
    route.host = std::string(s.substr(0, colon));
    route.port = *port;
    return route;
}

std::optional<ProxyRoute> parse_proxy_server_value(std::string_view value) {
    std::string_view text = trim_ws(value);
    if (text.empty()) return std::nullopt;
    if (text.find('=') == std::string_view::npos) return parse_proxy_url(text);

    std::optional<std::string> https, http, socks;
    std::string_view rest = text;
    while (true) {
        auto semi = rest.find(';');
        std::string_view entry = rest.substr(0, semi);
        auto eq = entry.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = trim_ws(entry.substr(0, eq));
            std::string_view val = trim_ws(entry.substr(eq + 1));
            if (!val.empty()) {
                if (key == "https")
                    https = std::string(val);
                else if (key == "http")
                    http = std::string(val);
                else if (key == "socks")
                    socks = std::string(val);
            }
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    if (https) return parse_proxy_url(*https);
    if (http) return parse_proxy_url(*http);
    if (socks) {
        auto route = parse_proxy_url(*socks);
        if (route) route->kind = ProxyKind::Socks5;
        return route;
    }
    return std::nullopt;
}

bool is_local_destination(std::string_view host) {
    if (host.empty() || ascii_iequals(host, "localhost")) return true;
    std::string h(host);
    unsigned char v4[4];
    if (::inet_pton(AF_INET, h.c_str(), v4) == 1) {
        return v4[0] == 10 || v4[0] == 127 || (v4[0] == 169 && v4[1] == 254) || (v4[0] == 192 && v4[1] == 168) ||
               (v4[0] == 172 && v4[1] >= 16 && v4[1] <= 31);
    }
    unsigned char v6[16];
    if (::inet_pton(AF_INET6, h.c_str(), v6) == 1) {
        bool loopback = true;
        for (int i = 0; i < 15; ++i)
            if (v6[i] != 0) loopback = false;
        if (loopback && v6[15] == 1) return true;
        if ((v6[0] & 0xfe) == 0xfc) return true;                  // fc00::/7
        if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) return true;  // fe80::/10
        return false;
    }
    if (host.find('.') == std::string_view::npos) return true;
    if (host.size() >= 6 && ascii_iequals(host.substr(host.size() - 6), ".local")) return true;
    return false;
}

bool is_loopback_host(std::string_view host) {
    if (ascii_iequals(host, "localhost")) return true;
    const std::string h(host);
    unsigned char v4[4];
    if (::inet_pton(AF_INET, h.c_str(), v4) == 1) return v4[0] == 127;
    unsigned char v6[16];
    if (::inet_pton(AF_INET6, h.c_str(), v6) != 1) return false;
    for (int i = 0; i < 15; ++i)
        if (v6[i] != 0) return false;
    return v6[15] == 1;
}

std::string url_host(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (authority.empty()) return {};
    if (authority.front() == '[') {
        std::string_view inner = authority.substr(1);
        return std::string(inner.substr(0, inner.find(']')));
    }
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        bool digits = !port.empty();
        for (char c : port)
            if (c < '0' || c > '9') digits = false;
        if (digits) return std::string(authority.substr(0, colon));
    }
    return std::string(authority);
}

// --- NetRoutes -----------------------------------------------------------

NetRoutes::NetRoutes() = default;

NetworkConfig NetRoutes::current_network_config() const {
    std::lock_guard lock(config_mu_);
    return config_;
}

void NetRoutes::set_current_network_config(NetworkConfig config) {
    std::lock_guard lock(config_mu_);
    config_ = std::move(config);
}

void NetRoutes::reset_route_caches() {
    reachable_until_.store(0);
    unreachable_until_.store(0);
    std::lock_guard lock(system_mu_);
    system_read_ = false;
    system_proxy_.reset();
}

std::int64_t NetRoutes::now_secs() const {
    Clock* clock;
    {
        std::lock_guard lock(seam_mu_);
        clock = clock_;
    }
    return unix_now_secs(clock ? *clock : Clock::system());
}

std::shared_ptr<const platform::Registry> NetRoutes::registry() const {
    {
        std::lock_guard lock(seam_mu_);
        if (registry_) return registry_;
    }
    return platform::system_registry();
}

std::optional<ProxyRoute> NetRoutes::detect_system_proxy() {
    std::lock_guard lock(system_mu_);
    std::int64_t now = now_secs();
    if (system_read_ && now - system_read_at_ < kWindowSecs) return system_proxy_;

    std::optional<ProxyRoute> result;
    auto reg = registry();
    auto enable = reg->get_dword(platform::Hive::CurrentUser, kInternetSettingsKey, "ProxyEnable");
    if (enable && *enable == 1) {
        auto server = reg->get_string(platform::Hive::CurrentUser, kInternetSettingsKey, "ProxyServer");
        // The value is read into a buffer of 1024 UTF-16 units, its terminator
        // included; a longer one does not read.
        if (server && utf16_length(*server) <= 1023) result = parse_proxy_server_value(*server);
    }
    system_read_ = true;
    system_read_at_ = now;
    system_proxy_ = result;
    return result;
}

bool NetRoutes::system_proxy_reachable(const ProxyRoute& route) {
    std::int64_t now = now_secs();
    if (now < reachable_until_.load()) return true;
    if (now < unreachable_until_.load()) return false;

    bool ok = false;
    if (auto addresses = resolve_tcp(route.host, route.port); addresses) {
        ok = connect_address(addresses->front(), kProbeTimeout).has_value();
    }
    if (ok) {
        reachable_until_.store(now + kWindowSecs);
        return true;
    }
    unreachable_until_.store(now + kWindowSecs);
    diag_line(fmt::format("[net_proxy] proxy {}:{} unreachable \xe2\x80\x94 using direct connections for {}s", route.host,
                          route.port, kWindowSecs));
    return false;
}

Route NetRoutes::route_for_host(std::string_view host) {
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);

    std::function<bool(std::string_view)> rule;
    {
        std::lock_guard lock(seam_mu_);
        rule = local_rule_;
    }
    bool local = rule ? rule(host) : is_local_destination(host);
    if (local) return std::nullopt;

    return configured_route().route();
}

RouteDecision NetRoutes::configured_route() {
    using enum RouteDecision::Basis;
    NetworkConfig config = current_network_config();
    if (config.proxy_mode == kProxyModeOff) return {ProxyOff, std::nullopt};
    if (config.proxy_mode == kProxyModeManual) {
        auto manual = parse_proxy_url(config.proxy_url);
        return {manual ? Manual : ManualInvalid, std::move(manual)};
    }
    auto system = detect_system_proxy();
    if (!system) return {NoSystemProxy, std::nullopt};
    bool reachable = system_proxy_reachable(*system);
    return {reachable ? System : SystemUnreachable, std::move(system)};
}

Route NetRoutes::route_for_url(std::string_view url) {
    std::string host = url_host(url);
    if (host.empty()) return std::nullopt;
    return route_for_host(host);
}

std::string NetRoutes::proxy_mode_label() {
    NetworkConfig config = current_network_config();
    if (config.proxy_mode == kProxyModeManual) return "manual";
    if (config.proxy_mode == kProxyModeOff) return "off";
    return detect_system_proxy() ? "system+detected" : "system";
}

void NetRoutes::set_registry(std::shared_ptr<const platform::Registry> registry) {
    std::lock_guard lock(seam_mu_);
    registry_ = std::move(registry);
}

void NetRoutes::set_clock(Clock* clock) {
    std::lock_guard lock(seam_mu_);
    clock_ = clock;
}

void NetRoutes::set_local_destination_rule(std::function<bool(std::string_view host)> rule) {
    std::lock_guard lock(seam_mu_);
    local_rule_ = std::move(rule);
}

// --- process-wide --------------------------------------------------------

NetRoutes& net_routes() {
    static NetRoutes* routes = new NetRoutes();
    return *routes;
}

NetworkConfig current_network_config() { return net_routes().current_network_config(); }
void set_current_network_config(NetworkConfig config) { net_routes().set_current_network_config(std::move(config)); }

void reset_route_caches() {
    reset_agent_cache();
    net_routes().reset_route_caches();
}

std::optional<ProxyRoute> detect_system_proxy() { return net_routes().detect_system_proxy(); }
bool system_proxy_reachable(const ProxyRoute& route) { return net_routes().system_proxy_reachable(route); }
RouteDecision configured_route() { return net_routes().configured_route(); }
Route route_for_host(std::string_view host) { return net_routes().route_for_host(host); }
Route route_for_url(std::string_view url) { return net_routes().route_for_url(url); }
std::string proxy_mode_label() { return net_routes().proxy_mode_label(); }

NetworkConfig startup_network_config(const std::optional<NetworkConfig>& stored) {
    if (stored) return *stored;
    NetworkConfig config;
    config.proxy_mode = std::string(feature_flag("proxy_system_default", true) ? kProxyModeSystem : kProxyModeOff);
    return config;
}

}  // namespace qivo::app
