// qivo: the rank-capture child, the co-play child, or the desktop
// application, chosen by the environment in this order.
#include <string>
#include <vector>

#include "app/application.hpp"
#include "scout/coplay_child.hpp"
#include "sync/gc_capture_child.hpp"

int main(int argc, char** argv) {
    qivo::sync::run_gc_capture_child();
    qivo::scout::coplay_child_main();
    qivo::app::RunOptions options;
    options.args.assign(argv, argv + argc);
    qivo::app::run(std::move(options));
}
