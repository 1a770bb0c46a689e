// The program as a user starts it, with one script of the test's own that
// every page runs after the bridge and before the page's own scripts: it
// drives the real window's page as the front end does. The script is read
// from the file that QIVO_PAGE_PROBE_SCRIPT names. The web services may be
// pointed at a test's fakes on 127.0.0.1 as the tests in one process point
// them: QIVO_PAGE_PROBE_SERVICES (the Steam Web API, Leetify and FACEIT),
// QIVO_PROBE_TWITCH_BASE (Helix, identity and clips),
// QIVO_PROBE_TWITCH_EVENTSUB_BASE, QIVO_PROBE_KICK_BASE and
// QIVO_PROBE_KICK_PROXY_BASE (the token service's first and fallback bases),
// QIVO_PROBE_HUB_BASE and QIVO_PROBE_TELEGRAM_RELAY.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program/application.hpp"
#include "app/remote_config.hpp"
#include "core/text.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "scout/coplay_child.hpp"
#include "scout/faceit.hpp"
#include "scout/leetify_lookup.hpp"
#include "steam/steam_api.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "streaming/clients/kick_proxy.hpp"
#include "streaming/clients/service_bases.hpp"
#include "streaming/hub/hub_link.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "sync/gc_capture_child.hpp"
#include "web/embedded_assets.hpp"

namespace {

void point_services_at_fakes() {
    if (auto base = qivo::env_var("QIVO_PAGE_PROBE_SERVICES")) {
        qivo::steam::set_steam_api_base(*base);
        qivo::scout::set_leetify_public_base(*base);
        qivo::scout::set_leetify_legacy_base(*base);
        qivo::scout::set_faceit_api_base(*base);
    }
    namespace chat = qivo::streaming::chat;
    if (auto base = qivo::env_var("QIVO_PROBE_TWITCH_BASE")) {
        chat::set_twitch_api_base(*base);
        chat::set_twitch_identity_base(*base);
        chat::set_twitch_clips_base(*base + "/clips");
    }
    if (auto base = qivo::env_var("QIVO_PROBE_TWITCH_EVENTSUB_BASE")) chat::set_twitch_eventsub_base(*base);
    if (auto base = qivo::env_var("QIVO_PROBE_KICK_BASE")) chat::set_kick_api_base(*base);
    // The runtime keys are loaded once, as the program loads them.
    nlohmann::json keys = nlohmann::json::object();
    if (auto base = qivo::env_var("QIVO_PROBE_KICK_PROXY_BASE")) {
        keys[qivo::app::kKickProxyUrlKey] = *base;
        chat::set_kick_proxy_fallback_base(*base);
    }
    namespace hub = qivo::streaming::hub;
    namespace alerts = qivo::streaming::alerts;
    if (auto base = qivo::env_var("QIVO_PROBE_HUB_BASE")) hub::set_hub_builtin_base(*base);
    if (auto base = qivo::env_var("QIVO_PROBE_TELEGRAM_RELAY")) {
        keys[qivo::app::kTelegramProxyUrlKey] = *base;
        alerts::set_telegram_fallback_relay_base(*base);
    }
    if (!keys.empty()) qivo::app::load_runtime_keys(nlohmann::json{{"runtime_keys", keys}});
}

}  // namespace

int main(int argc, char** argv) {
    // The child roles first, as the program itself takes them.
    qivo::sync::run_gc_capture_child();
    qivo::scout::coplay_child_main();
    point_services_at_fakes();
    std::string script;
    if (auto path = qivo::env_var("QIVO_PAGE_PROBE_SCRIPT")) {
        auto text = qivo::testing::read_file(*path);
        if (!text) {
            std::fprintf(stderr, "page probe: cannot read %s\n", path->c_str());
            return 2;
        }
        script = std::move(*text);
    }
    qivo::program::RunOptions options;
    options.args.assign(argv, argv + argc);
    options.make_desktop_shell = [script](std::string identifier, bool trace) {
        return qivo::platform::make_gtk_shell(std::move(identifier), trace, qivo::web::serve_embedded_asset, script);
    };
    qivo::program::run(std::move(options));
}

// The sanitizer build's own reading of the engine's libraries: see
// tests/probes/ubsan.supp. Other builds never call it.
extern "C" const char* __ubsan_default_options() {
    static char options[4096];
    std::snprintf(options, sizeof options, "suppressions=%s/tests/probes/ubsan.supp", QIVO_SOURCE_DIR);
    return options;
}
