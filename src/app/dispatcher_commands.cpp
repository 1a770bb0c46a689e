/*
 * Binds two small commands to the shell and the main window, passing web links on only after a
 * check of their scheme.
 */
#include "app/dispatcher_commands.hpp"

#include "app/dispatcher.hpp"
#include "app/window_events.hpp"
#include "core/text.hpp"

namespace qivo::app {

Status open_url(App& app, std::string_view url) {
    std::string_view link = trim_ws(url);
    if (!link.starts_with("https://") && !link.starts_with("http://")) return fail(std::string(kOnlyWebLinks));
    return app.shell().open_url(link);
}

void bind_dispatcher_commands(Dispatcher& d) {
    d.bind("open_url", [](CallContext& c) { return to_reply(open_url(c.app(), c.arg<std::string>("url"))); });
    d.bind("show_main", [](CallContext& c) -> Reply {
        show_main(c.app());
        return Answer::null();
    });
}

}  // namespace qivo::app
