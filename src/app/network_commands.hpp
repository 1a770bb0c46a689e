#pragma once
// The network settings page: read, validate and save the proxy settings,
// and test whether each outside service the program depends on answers over
// the route the program takes.
//
// The stored proxy password is never handed back in the clear: the page
// gets the URL with the password replaced by kPasswordMask and the flag
// "passwordStored"; a URL that comes back with the mask unchanged keeps the
// stored password.
#include <chrono>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net_proxy.hpp"
#include "core/proxy_password.hpp"
#include "core/result.hpp"

namespace qivo::app {

class App;
class Dispatcher;

// Stands for the stored password in the URL handed to the page.
inline constexpr std::string_view kPasswordMask = "********";

// The maker's API base, built in (its root is probed; the usage-report
// service file may name another).
inline constexpr std::string_view kMakerApiBase = "https://api.qivo.app";

// The Camera Kit API, built in (probed, and the lens page's calls go there).
inline constexpr std::string_view kCameraKitApiBase = "https://camera-kit-api.snapar.com";

// The fixed probe endpoints. Each is a setting with its built-in default,
// so a test can point them at local servers.
struct ProbeEndpoints {
    std::string qivo = std::string(kMakerApiBase) + "/";
    std::string kick = "https://api.kick.com/public/v1/channels";
    std::string twitch = "https://id.twitch.tv/oauth2/validate";
    std::string snap = std::string(kCameraKitApiBase) + "/";
    std::string leetify = "https://api-public.cs-prod.leetify.com/v3/profile";
    std::string faceit = "https://open.faceit.com/data/v4/players";
    std::string steam = "https://api.steampowered.com/ISteamWebAPIUtil/GetServerInfo/v1/";
    std::string github = "https://github.com/qivo-app/qivo/releases/latest";
    // Bounds each probe's request.
    std::chrono::milliseconds timeout{8000};
};

ProbeEndpoints probe_endpoints();
void set_probe_endpoints(ProbeEndpoints endpoints);

struct ProbeResult {
    std::string key;
    std::string service;
    bool ok = false;
    std::string detail;  // "HTTP <status>" or the failure kind
};
constexpr auto json_record(const ProbeResult*) {
    using R = ProbeResult;
    return qivo::record("ProbeResult", qivo::required("key", &R::key), qivo::required("service", &R::service),
                        qivo::required("ok", &R::ok), qivo::required("detail", &R::detail));
}

struct ConnectionTestReport {
    std::string route;
    std::vector<ProbeResult> results;
};
constexpr auto json_record(const ConnectionTestReport*) {
    using R = ConnectionTestReport;
    return qivo::record("ConnectionTestReport", qivo::required("route", &R::route),
                        qivo::required("results", &R::results));
}

// The answer of network_get_config.
struct NetworkConfigView {
    NetworkConfig config;  // its password replaced by kPasswordMask
    std::optional<std::string> detected_system_proxy;
    bool password_stored = false;
};
constexpr auto json_record(const NetworkConfigView*) {
    using R = NetworkConfigView;
    return qivo::record("NetworkConfigView", qivo::required("config", &R::config),
                        qivo::required("detectedSystemProxy", &R::detected_system_proxy),
                        qivo::required("passwordStored", &R::password_stored));
}

struct Probe {
    std::string key;
    std::string service;
    std::string url;
};

// --- the proxy password inside a URL -------------------------------------

// proxy_password_span, proxy_url_password and with_proxy_password: see
// core/proxy_password.hpp.
using qivo::proxy_password_span;
using qivo::proxy_url_password;
using qivo::with_proxy_password;
// Whether two proxy URLs name the same host (letter case ignored), port and
// user; false when either does not read as a proxy URL.
bool same_proxy_login(std::string_view url, std::string_view other);

// --- the stored value ------------------------------------------------------

// The settings value of `config`: {"proxyMode", "proxyUrl"} with the URL's
// password taken out and kept sealed in "proxyPassword".
Result<nlohmann::json> network_config_to_stored(const NetworkConfig& config);
// The configuration a stored value stands for, its password restored (a
// value written before sealing, with the password in the URL, reads as it
// is); nothing when the value does not read as a NetworkConfig.
std::optional<NetworkConfig> network_config_from_stored(const nlohmann::json& value);

// Start-up: installs the stored configuration, or the default when the
// store does not open, the key is absent or its value does not read.
void install_network_config(App& app);

// --- the test ----------------------------------------------------------------

// Which route the program takes, in words.
std::string connection_route_text();
// The relays the features reach their services through, probed after the
// fixed services: each source gives the probe of its relay when one is
// configured. The program sets them at start; setting again replaces them.
using RelayProbeSource = std::function<std::optional<Probe>()>;
void set_relay_probe_sources(std::vector<RelayProbeSource> sources);

// The probes in result order: the fixed ones, then the relays.
std::vector<Probe> connection_probes(const ProbeEndpoints& endpoints);
// One GET over the URL's route; any HTTP answer counts as reachable.
ProbeResult probe_endpoint(const Probe& probe, std::chrono::milliseconds timeout);
// Runs every probe at once and waits for all of them.
ConnectionTestReport test_connections(const ProbeEndpoints& endpoints);

// --- the commands ------------------------------------------------------------

// The configuration in force (password masked) and the system proxy.
NetworkConfigView network_get_config();
// Validates, saves under "network", then installs the configuration.
Status network_set_config(App& app, NetworkConfig config);
ConnectionTestReport network_test_connections();

// Binds the three commands above in the dispatcher.
void bind_network_commands(Dispatcher& dispatcher);

}  // namespace qivo::app
