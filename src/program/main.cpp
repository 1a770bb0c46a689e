// qivo: the rank-capture child, the co-play child, or the desktop
// application, chosen by the environment in this order.
#include <string>
#include <vector>

#include "program/application.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "scout/coplay_child.hpp"
#include "sync/gc_capture_child.hpp"
#include "web/embedded_assets.hpp"

int main(int argc, char** argv) {
    qivo::sync::run_gc_capture_child();
    qivo::scout::coplay_child_main();
    qivo::program::RunOptions options;
    options.args.assign(argv, argv + argc);
    options.make_desktop_shell = [](std::string identifier, bool trace) {
        return qivo::platform::make_gtk_shell(std::move(identifier), trace, qivo::web::serve_embedded_asset);
    };
    qivo::program::run(std::move(options));
}
