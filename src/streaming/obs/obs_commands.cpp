#include "streaming/obs/obs_commands.hpp"

#include <atomic>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/telemetry.hpp"
#include "core/token.hpp"
#include "game/gsi_shared.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "streaming/obs/obs_lan.hpp"

namespace qivo::streaming::obs {

namespace {

constexpr const char* kLoopback = "127.0.0.1";

std::uint16_t current_port(app::App& app) {
    auto gsi = app.states().get<game::GsiShared>();
    return gsi ? gsi->port.load() : 0;
}

bool lan_mode(app::App& app) {
    auto gsi = app.states().get<game::GsiShared>();
    return gsi && gsi->lan_mode.load();
}

std::string current_token(app::App& app) {
    auto hub = app.states().get<ObsHub>();
    return hub ? obs_hub_token(*hub) : std::string();
}

std::string page_url(std::string_view host, std::uint16_t port, std::string_view token) {
    return fmt::format("http://{}:{}/obs?token={}", host, port, token);
}

Result<std::shared_ptr<ObsHub>> hub_of(app::App& app) {
    if (auto hub = app.states().get<ObsHub>()) return hub;
    return fail("the OBS hub is not running");
}

// Sets a switch and saves the record; a failed save puts the old value back
// and nothing else happens.
Status set_switch(app::App& app, std::atomic<bool> ObsHub::*flag, bool value, const char* message_type) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    const bool old = ((**hub).*flag).exchange(value);
    if (auto saved = save_obs_hub_settings(app, **hub); !saved) {
        ((**hub).*flag).store(old);
        return saved;
    }
    obs_hub_broadcast(**hub, message_type, nlohmann::json{{"enabled", value}});
    return {};
}

}  // namespace

std::string obs_page_url(app::App& app) {
    std::optional<std::string> lan_ip;
    if (lan_mode(app)) lan_ip = detect_lan_ip(app);
    return page_url(lan_ip ? *lan_ip : kLoopback, current_port(app), current_token(app));
}

std::string obs_preview_url(app::App& app) { return page_url(kLoopback, current_port(app), current_token(app)); }

Result<ObsHubConfig> obs_get_config(app::App& app) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    ObsHubConfig out;
    out.port = current_port(app);
    out.lan_mode = lan_mode(app);
    out.token = obs_hub_token(**hub);
    out.url = obs_page_url(app);
    out.preview_url = obs_preview_url(app);
    out.ws_url = fmt::format("ws://{}:{}/obs/ws?token={}", kLoopback, out.port, out.token);
    out.giphy_on_obs = (*hub)->giphy_on_obs.load();
    out.effects_on_obs = (*hub)->effects_on_obs.load();
    out.configured = (*hub)->configured.load();
    out.sources = (*hub)->source_count.load();
    if (out.lan_mode) out.lan_ip = detect_lan_ip(app);
    return out;
}

Status obs_set_configured(app::App& app, bool configured) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    const bool old = (*hub)->configured.exchange(configured);
    if (auto saved = save_obs_hub_settings(app, **hub); !saved) {
        (*hub)->configured.store(old);
        return saved;
    }
    if (configured && !old) app::track_event(app, "obs_connected");
    return {};
}

Result<std::string> obs_regenerate_token(app::App& app) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    ObsHub& h = **hub;
    return renew_token([&](const std::string& token) { return save_obs_hub_settings(app, h, token); },
                       [&](const std::string& token) { obs_hub_set_token(h, token); });
}

Status obs_set_giphy_on_obs(app::App& app, bool enabled) {
    return set_switch(app, &ObsHub::giphy_on_obs, enabled, "giphy_enabled");
}

Status obs_set_effects_on_obs(app::App& app, bool enabled) {
    return set_switch(app, &ObsHub::effects_on_obs, enabled, "effects_enabled");
}

void bind_obs_hub_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    auto status_reply = [](const Status& st) -> Reply {
        if (!st) return fail(st.error());
        return Answer::null();
    };
    d.bind("obs_get_config", [](CallContext& c) -> Reply { return app::to_reply(obs_get_config(c.app())); });
    d.bind("obs_set_configured", [status_reply](CallContext& c) -> Reply {
        return status_reply(obs_set_configured(c.app(), c.arg<bool>("configured")));
    });
    d.bind("obs_regenerate_token", [](CallContext& c) -> Reply { return app::to_reply(obs_regenerate_token(c.app())); });
    d.bind("obs_set_giphy_on_obs", [status_reply](CallContext& c) -> Reply {
        return status_reply(obs_set_giphy_on_obs(c.app(), c.arg<bool>("enabled")));
    });
    d.bind("obs_set_effects_on_obs", [status_reply](CallContext& c) -> Reply {
        return status_reply(obs_set_effects_on_obs(c.app(), c.arg<bool>("enabled")));
    });
    d.bind("obs_push_hud", [](CallContext& c) -> Reply {
        auto hub = c.state<ObsHub>();
        if (!hub) return fail(hub.error());
        obs_hub_broadcast(**hub, "hud_data", c.json("data"));
        return Answer::null();
    });
    d.bind("obs_source_count", [](CallContext& c) -> Reply {
        auto hub = c.state<ObsHub>();
        if (!hub) return fail(hub.error());
        return Answer::raw(std::to_string((*hub)->source_count.load()));
    });
    // Asynchronous: the firewall step waits for the elevation prompt.
    d.bind("obs_set_lan_mode",
           [](CallContext& c) -> Reply { return app::to_reply(obs_set_lan_mode(c.app(), c.arg<bool>("on"))); });
    d.bind("obs_client_count", [](CallContext& c) -> Reply {
        auto hub = c.state<ObsHub>();
        if (!hub) return fail(hub.error());
        return Answer::raw(std::to_string((*hub)->client_count.load()));
    });
}

}  // namespace qivo::streaming::obs
