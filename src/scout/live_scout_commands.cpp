#include "scout/live_scout_commands.hpp"

#include "app/dispatcher.hpp"
#include "scout/fullscreen_doctor.hpp"
#include "scout/live_scout_windows.hpp"

namespace qivo::scout {

void bind_live_scout_commands(app::Dispatcher& d) {
    d.bind("live_scout_ack", [](app::CallContext& c) -> app::Reply {
        // The label the shell attached to the call, never one the page names.
        live_scout_ack(c.app(), c.window(), c.arg<std::uint64_t>("seq"));
        return app::Answer::null();
    });
    d.bind("cs2_set_fullscreen_windowed", [](app::CallContext& c) -> app::Reply {
        auto state = c.state<LiveScoutState>();
        if (!state) return fail(state.error());
        auto text = cs2_set_fullscreen_windowed(c.app(), **state, scout_process_table(c.app()));
        if (!text) return fail(text.error());
        return app::Answer::text(*text);
    });
}

}  // namespace qivo::scout
