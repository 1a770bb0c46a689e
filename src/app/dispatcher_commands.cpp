#include "app/dispatcher_commands.hpp"

#include "app/dispatcher.hpp"
#include "app/window_events.hpp"
#include "core/text.hpp"
#include "lens/vcam.hpp"
#include "streaming/commands/twitch_device_flow.hpp"

namespace qivo::app {

Status open_url(App& app, std::string_view url) {
    std::string_view link = trim_ws(url);
    if (!link.starts_with("https://") && !link.starts_with("http://")) return fail(std::string(kOnlyWebLinks));
    return app.shell().open_url(link);
}

void bind_dispatcher_commands(Dispatcher& d) {
    namespace twitch = streaming::commands;
    d.bind("open_url", [](CallContext& c) { return to_reply(open_url(c.app(), c.arg<std::string>("url"))); });
    d.bind("show_main", [](CallContext& c) -> Reply {
        show_main(c.app());
        return Answer::null();
    });
    d.bind("vcam_status", [](CallContext& c) -> Reply { return Answer::value(lens::vcam_status(c.app())); });
    d.bind("streaming_twitch_begin_device_flow", [](CallContext& c) -> Reply {
        auto args = c.record<twitch::TwitchBeginArgs>("args");
        if (!args) return fail(args.error());
        return to_reply(twitch::streaming_twitch_begin_device_flow(c.app(), *args));
    });
    d.bind("streaming_twitch_poll_device_flow", [](CallContext& c) -> Reply {
        return Answer::value(twitch::streaming_twitch_poll_device_flow(c.app()));
    });
}

}  // namespace qivo::app
