#include "lens/lens_relay.hpp"

#include <optional>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/remote_config.hpp"
#include "core/diag.hpp"
#include "game/gsi_shared.hpp"
#include "lens/frame_source.hpp"
#include "lens/lens_hub.hpp"
#include "lens/vcam.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/obs/obs_routes.hpp"

namespace qivo::lens {

namespace {

std::string relay_url(app::App& app) { return lens_page_url(app) + "&relay=1"; }

std::int64_t whole_secs(Clock::Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

}  // namespace

bool relay_wanted(const LensesConfig& config) {
    return config.remote_relay.enabled && config.remote_relay.camera_side == RelayCameraSide::gaming_pc &&
           app::feature_flag(kRelayFlag, true);
}

Status start_relay_service(app::App& app) {
    app.states().put(std::make_shared<LensRelayState>());
    return app.workers().spawn("lens-relay-watchdog", [&app](std::stop_token stop) { relay_watchdog(app, stop); });
}

void relay_on_ready(app::App& app) {
    if (!ensure_frame_source_window(app, kRelayLabel, 1280, 720, lens_idle_url(app)))
        diag("relay", "persistent frame-source window not available at Ready");
    // Without the relay state there is nothing to reconcile (nor settings to read).
    if (app.states().get<LensRelayState>())
        reconcile_relay(app, streaming::engine::engine_effective_config(app).lenses);
}

void reconcile_relay(app::App& app, const LensesConfig& config) {
    auto relay = app.states().get<LensRelayState>();
    if (!relay) return;
    std::lock_guard lock(relay->reconcile_lock);
    const bool wanted = relay_wanted(config);
    if (wanted == relay->active.load()) return;
    if (wanted) {
        diag("relay", "starting \u2014 navigating frame source to the lens relay URL");
        navigate_frame_source(app, kRelayLabel, relay_url(app));
    } else {
        diag("relay", "stopping \u2014 parking frame source at idle");
        park_frame_source(app, kRelayLabel, lens_idle_url(app));
    }
    relay->active = wanted;
}

void relay_watchdog(app::App& app, std::stop_token stop) {
    Clock& clock = app.clock();
    auto baseline = clock.now();
    std::optional<Clock::Instant> last_navigation;
    while (clock.sleep_for(kRelayWatchdogPass, stop)) {
        auto relay = app.states().get<LensRelayState>();
        const bool active = relay && relay->active.load();
        bool starving = active && relay_wanted(streaming::engine::engine_effective_config(app).lenses);
        if (starving) {
            if (auto hub = app.states().get<LensHub>()) starving = hub->relay_sources.load() == 0;
        }
        const auto now = clock.now();
        if (!starving) {
            baseline = now;
            continue;
        }
        if (!streaming::obs::has_lens_page_asset(app) || whole_secs(now - baseline) < kRelayStarvingSecs) continue;
        if (last_navigation && whole_secs(now - *last_navigation) < kRelayRenavigateSecs) continue;
        diag("relay", "no relay source feeding for " + std::to_string(kRelayStarvingSecs) +
                          "s \u2014 re-navigating the frame source");
        navigate_frame_source(app, kRelayLabel, relay_url(app));
        last_navigation = now;
    }
}

RelayStatus relay_status_snapshot(app::App& app) {
    RelayStatus out;
    out.enabled = relay_wanted(streaming::engine::engine_effective_config(app).lenses);
    if (auto gsi = app.states().get<game::GsiShared>()) out.lan_mode = gsi->lan_mode.load();
    if (auto hub = app.states().get<LensHub>()) {
        out.relaying = hub->relay_sources.load() > 0;
        out.viewers = hub->viewers.load();
    }
    out.view_url = remote_view_url(app);
    out.dev_stub = !streaming::obs::has_lens_page_asset(app);
    return out;
}

void bind_frame_source_commands(app::Dispatcher& d) {
    d.bind("vcam_reveal_window", [](app::CallContext& c) -> app::Reply {
        const bool show = c.arg<bool>("show");
        app::App& app = c.app();
        app.shell().post([&app, show] { reveal_vcam_window_on_main(app, show); });
        return app::Answer::null();
    });
    d.bind("relay_status", [](app::CallContext& c) -> app::Reply {
        return app::Answer::value(relay_status_snapshot(c.app()));
    });
}

}  // namespace qivo::lens
