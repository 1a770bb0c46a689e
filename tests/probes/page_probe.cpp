// The program as a user starts it, with one script of the test's own that
// every page runs after the bridge and before the page's own scripts: it
// drives the real window's page as the front end does. The script is read
// from the file that QIVO_PAGE_PROBE_SCRIPT names. QIVO_PAGE_PROBE_SERVICES
// names a test's server on 127.0.0.1 that answers for the Steam Web API,
// Leetify and FACEIT.
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "core/text.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "scout/coplay_child.hpp"
#include "scout/faceit.hpp"
#include "scout/leetify_lookup.hpp"
#include "scout/steam_api.hpp"
#include "support/temp_dir.hpp"
#include "sync/gc_capture_child.hpp"

int main(int argc, char** argv) {
    // The child roles first, as the program itself takes them.
    qivo::sync::run_gc_capture_child();
    qivo::scout::coplay_child_main();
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
