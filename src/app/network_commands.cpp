#include "app/network_commands.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/proxy_client.hpp"
#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "core/panic.hpp"
#include "core/text.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"

namespace qivo::app {

using nlohmann::json;

namespace {

constexpr std::string_view kNetworkKey = "network";
// The settings key path the sealed password is bound to.
constexpr std::string_view kPasswordKeyPath = "network.proxyPassword";

std::mutex g_endpoints_mu;
ProbeEndpoints g_endpoints;
std::vector<RelayProbeSource> g_relay_sources;

// The stored value of `network` as a configuration: nothing when it is
// absent or does not read (a key repeated inside it included).
std::optional<NetworkConfig> read_stored(const platform::SettingsStore& store) {
    auto value = store.get(kNetworkKey);
    if (!value || store.repeated_member(kNetworkKey)) return std::nullopt;
    return network_config_from_stored(*value);
}

// A stored value that does not read is kept in a side file beside the
// settings file before the first write replaces it, with one line saying so.
Status keep_unreadable_value(const platform::SettingsStore& store) {
    if (!store.get(kNetworkKey)) return {};
    std::string reason;
    if (auto repeated = store.repeated_member(kNetworkKey)) {
        reason = duplicate_field(*repeated);
    } else if (auto read = read_json<NetworkConfig>(*store.get(kNetworkKey)); !read) {
        reason = std::move(read.error());
    } else {
        return {};
    }
    return platform::keep_unreadable_value(store, kNetworkKey, "network", reason);
}

}  // namespace

ProbeEndpoints probe_endpoints() {
    std::lock_guard lock(g_endpoints_mu);
    return g_endpoints;
}

void set_probe_endpoints(ProbeEndpoints endpoints) {
    std::lock_guard lock(g_endpoints_mu);
    g_endpoints = std::move(endpoints);
}

void set_relay_probe_sources(std::vector<RelayProbeSource> sources) {
    std::lock_guard lock(g_endpoints_mu);
    g_relay_sources = std::move(sources);
}

// --- the password inside a URL -----------------------------------------------

bool same_proxy_login(std::string_view url, std::string_view other) {
    auto a = parse_proxy_url(url);
    auto b = parse_proxy_url(other);
    if (!a || !b) return false;
    auto user = [](const ProxyRoute& r) { return r.credentials ? r.credentials->user : std::string(); };
    return ascii_iequals(a->host, b->host) && a->port == b->port && user(*a) == user(*b);
}

// --- the stored value ----------------------------------------------------------

Result<json> network_config_to_stored(const NetworkConfig& config) {
    std::string password = proxy_url_password(config.proxy_url);
    if (password.empty()) return to_json_value(config);
    auto sealed = platform::secret_sealer()->seal(password, kPasswordKeyPath);
    if (!sealed) return fail(sealed.error());
    json value = to_json_value(NetworkConfig{config.proxy_mode, with_proxy_password(config.proxy_url, "")});
    value["proxyPassword"] = *sealed;
    return value;
}

std::optional<NetworkConfig> network_config_from_stored(const json& value) {
    auto read = read_json<NetworkConfig>(value);
    if (!read) return std::nullopt;
    NetworkConfig config = std::move(*read);
    if (!value.is_object()) return config;
    if (auto it = value.find("proxyPassword"); it != value.end() && it->is_string()) {
        std::string password = platform::secret_sealer()->unseal(it->get<std::string>(), kPasswordKeyPath);
        config.proxy_url = with_proxy_password(config.proxy_url, password);
    }
    return config;
}

void install_network_config(App& app) {
    std::optional<NetworkConfig> stored;
    if (auto store = platform::open_settings_store(app.shell())) stored = read_stored(**store);
    set_current_network_config(startup_network_config(stored));
}

// --- the test --------------------------------------------------------------------

std::string connection_route_text() {
    using enum RouteDecision::Basis;
    RouteDecision decision = configured_route();
    switch (decision.basis) {
    case ProxyOff: return "direct connection (proxy off)";
    case ManualInvalid: return "direct connection (manual proxy URL invalid)";
    case Manual: return "manual proxy " + decision.proxy->address();
    case NoSystemProxy: return "direct connection (no system proxy detected)";
    case System: return "system proxy " + decision.proxy->address();
    case SystemUnreachable:
        return "direct connection \xe2\x80\x94 system proxy " + decision.proxy->address() + " unreachable, fell back";
    }
    return {};
}

std::vector<Probe> connection_probes(const ProbeEndpoints& e) {
    std::vector<Probe> probes{
        {"qivo", "Qivo service", e.qivo},
        {"kick", "Kick API", e.kick},
        {"twitch", "Twitch", e.twitch},
        {"snap", "Snap Camera Kit", e.snap},
        {"leetify", "Leetify stats", e.leetify},
        {"faceit", "FACEIT", e.faceit},
        {"steam", "Steam Web API", e.steam},
        {"github", "Updates (GitHub)", e.github},
    };
    std::vector<RelayProbeSource> relays;
    {
        std::lock_guard lock(g_endpoints_mu);
        relays = g_relay_sources;
    }
    for (const auto& relay : relays)
        if (auto probe = relay ? relay() : std::nullopt) probes.push_back(std::move(*probe));
    return probes;
}

ProbeResult probe_endpoint(const Probe& probe, std::chrono::milliseconds timeout) {
    ProbeResult row{probe.key, probe.service, false, ""};
    auto response = proxied_get(probe.url).timeout(timeout).send();
    if (response) {
        row.ok = true;
        row.detail = fmt::format("HTTP {}", response->status);
    } else {
        row.detail = response.error().kind;
    }
    return row;
}

ConnectionTestReport test_connections(const ProbeEndpoints& endpoints) {
    ConnectionTestReport report;
    report.route = connection_route_text();
    auto probes = connection_probes(endpoints);
    std::vector<std::optional<ProbeResult>> rows(probes.size());
    std::vector<std::thread> threads;
    threads.reserve(probes.size());
    for (std::size_t i = 0; i < probes.size(); ++i) {
        try {
            threads.emplace_back([&, i] {
                run_guarded("network probe " + probes[i].key,
                            [&] { rows[i] = probe_endpoint(probes[i], endpoints.timeout); });
            });
        } catch (const std::system_error&) {
            // A probe whose thread cannot start gives no row.
        }
    }
    for (auto& t : threads) t.join();
    for (auto& row : rows)
        if (row) report.results.push_back(std::move(*row));
    return report;
}

// --- the commands --------------------------------------------------------------------

NetworkConfigView network_get_config() {
    NetworkConfigView view;
    view.config = current_network_config();
    std::string password = proxy_url_password(view.config.proxy_url);
    if (!password.empty()) {
        view.config.proxy_url = with_proxy_password(view.config.proxy_url, kPasswordMask);
        view.password_stored = true;
    }
    if (auto system = detect_system_proxy()) view.detected_system_proxy = system->address();
    return view;
}

Status network_set_config(App& app, NetworkConfig config) {
    if (config.proxy_mode != kProxyModeOff && config.proxy_mode != kProxyModeManual &&
        config.proxy_mode != kProxyModeSystem)
        return fail("unknown proxy mode: " + config.proxy_mode);
    if (config.proxy_mode == kProxyModeManual && !parse_proxy_url(config.proxy_url))
        return fail("Manual proxy URL must look like http://host:port or socks5://host:port");

    // The page shows the stored password as the mask; the mask coming back
    // unchanged keeps the stored password, but only for the same proxy and
    // user: it is never handed to another host. For another one it is dropped.
    if (proxy_url_password(config.proxy_url) == kPasswordMask) {
        const std::string stored_url = current_network_config().proxy_url;
        std::string stored = proxy_url_password(stored_url);
        if (!stored.empty())
            config.proxy_url =
                with_proxy_password(config.proxy_url, same_proxy_login(config.proxy_url, stored_url) ? stored : "");
    }

    auto store = platform::open_settings_store(app.shell());
    if (!store) return fail(store.error());
    auto value = network_config_to_stored(config);
    if (!value) return fail(value.error());
    if (auto kept = keep_unreadable_value(**store); !kept) return kept;
    auto previous = (*store)->get(kNetworkKey);
    (*store)->set(kNetworkKey, std::move(*value));
    if (auto saved = (*store)->save(); !saved) {
        // Leave the store as it was, so that another feature's save does not
        // write what this command reported as not saved.
        if (previous)
            (*store)->set(kNetworkKey, std::move(*previous));
        else
            (*store)->remove(kNetworkKey);
        return saved;
    }

    set_current_network_config(std::move(config));
    reset_route_caches();
    return {};
}

ConnectionTestReport network_test_connections() { return test_connections(probe_endpoints()); }

void bind_network_commands(Dispatcher& d) {
    d.bind("network_get_config", [](CallContext&) -> Reply { return Answer::value(network_get_config()); });
    d.bind("network_set_config", [](CallContext& c) -> Reply {
        auto config = c.whole_record<NetworkConfig>("config");
        if (!config) return fail(config.error());
        return to_reply(network_set_config(c.app(), std::move(*config)));
    });
    d.bind("network_test_connections",
           [](CallContext&) -> Reply { return Answer::value(network_test_connections()); });
}

}  // namespace qivo::app
