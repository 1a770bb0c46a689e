// The program as a user starts it, with one script of the test's own that
// every page runs after the bridge and before the page's own scripts: it
// drives the real window's page as the front end does. The script is read
// from the file that QIVO_PAGE_PROBE_SCRIPT names. QIVO_PAGE_PROBE_SERVICES
// names a test's server on 127.0.0.1 that answers for the Steam Web API,
// Leetify and FACEIT. A test's loopback fakes of the streaming services take
// the place of the real ones by the variables QIVO_PROBE_TWITCH_BASE (the API
// and identity endpoints), QIVO_PROBE_EVENTSUB_BASE, QIVO_PROBE_HUB_BASE and
// QIVO_PROBE_TELEGRAM_RELAY.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "app/remote_config.hpp"
#include "core/text.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "scout/coplay_child.hpp"
#include "scout/faceit.hpp"
#include "scout/leetify_lookup.hpp"
#include "scout/steam_api.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "streaming/chat/service_bases.hpp"
#include "streaming/hub/hub_link.hpp"
#include "support/temp_dir.hpp"
#include "sync/gc_capture_child.hpp"

namespace {

void use_test_services() {
    using namespace qivo::streaming;
    if (auto base = qivo::env_var("QIVO_PROBE_TWITCH_BASE")) {
        chat::set_twitch_api_base(*base);
        chat::set_twitch_identity_base(*base);
    }
    if (auto base = qivo::env_var("QIVO_PROBE_EVENTSUB_BASE")) chat::set_twitch_eventsub_base(*base);
    if (auto base = qivo::env_var("QIVO_PROBE_HUB_BASE")) hub::set_hub_builtin_base(*base);
    if (auto base = qivo::env_var("QIVO_PROBE_TELEGRAM_RELAY")) {
        qivo::app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{qivo::app::kTelegramProxyUrlKey, *base}}}});
        alerts::set_telegram_fallback_relay_base(*base);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The child roles first, as the program itself takes them.
    qivo::sync::run_gc_capture_child();
    qivo::scout::coplay_child_main();
    use_test_services();
    std::string script;
    if (auto path = qivo::env_var("QIVO_PAGE_PROBE_SCRIPT")) {
        auto text = qivo::testing::read_file(*path);
        if (!text) {
            std::fprintf(stderr, "page probe: cannot read %s\n", path->c_str());
            return 2;
        }
        script = std::move(*text);
    }
    if (auto base = qivo::env_var("QIVO_PAGE_PROBE_SERVICES")) {
        qivo::scout::set_steam_api_base(*base);
        qivo::scout::set_leetify_public_base(*base);
        qivo::scout::set_leetify_legacy_base(*base);
        qivo::scout::set_faceit_api_base(*base);
    }
    qivo::app::RunOptions options;
    options.args.assign(argv, argv + argc);
    options.make_desktop_shell = [script](std::string identifier, bool trace) {
        return qivo::platform::make_gtk_shell(std::move(identifier), trace, script);
    };
    qivo::app::run(std::move(options));
}
