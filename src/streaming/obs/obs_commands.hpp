#pragma once
// The front-end commands of the OBS overlay hub: its page addresses, token,
// switches, "configured" marker, HUD push and client counters.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::streaming::obs {

struct ObsHubConfig {
    std::uint16_t port = 0;
    std::string url;
    std::string preview_url;
    std::string ws_url;
    bool giphy_on_obs = true;
    bool effects_on_obs = true;
    bool configured = false;
    std::uint64_t sources = 0;
    bool lan_mode = false;
    std::optional<std::string> lan_ip;
    std::string token;
};
constexpr auto json_record(const ObsHubConfig*) {
    using R = ObsHubConfig;
    return qivo::record("ObsHubConfig", qivo::required("port", &R::port), qivo::required("url", &R::url),
                        qivo::required("previewUrl", &R::preview_url), qivo::required("wsUrl", &R::ws_url),
                        qivo::required("giphyOnObs", &R::giphy_on_obs), qivo::required("effectsOnObs", &R::effects_on_obs),
                        qivo::required("configured", &R::configured), qivo::required("sources", &R::sources),
                        qivo::required("lanMode", &R::lan_mode), qivo::required("lanIp", &R::lan_ip),
                        qivo::required("token", &R::token));
}

// "http://{host}:{port}/obs?token={token}", host the LAN address in LAN
// mode when one is found, else 127.0.0.1.
std::string obs_page_url(app::App& app);
// The same page as seen from this PC: always 127.0.0.1.
std::string obs_preview_url(app::App& app);

Result<ObsHubConfig> obs_get_config(app::App& app);
Status obs_set_configured(app::App& app, bool configured);
Result<std::string> obs_regenerate_token(app::App& app);
Status obs_set_giphy_on_obs(app::App& app, bool enabled);
Status obs_set_effects_on_obs(app::App& app, bool enabled);

void bind_obs_hub_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::obs
