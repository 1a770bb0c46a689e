#include "scout/live_scout_commands.hpp"

#include "app/dispatcher.hpp"
#include "game/overlay.hpp"
#include "scout/dossier.hpp"
#include "scout/fullscreen_doctor.hpp"
#include "scout/live_scout_windows.hpp"

namespace qivo::scout {

namespace {
inline constexpr std::string_view kConfigEvent = "livescout:config";
}

void bind_live_scout_commands(app::Dispatcher& d) {
    d.bind("live_scout_get_config", [](app::CallContext& c) -> app::Reply {
        auto state = c.state<LiveScoutState>();
        if (!state) return fail(state.error());
        return app::Answer::value((*state)->config());
    });
    // The settings change for this run only: the front end keeps the stored
    // `liveScout` in step itself, and the next start reads what it stored.
    d.bind("live_scout_set_config", [](app::CallContext& c) -> app::Reply {
        auto state = c.state<LiveScoutState>();
        if (!state) return fail(state.error());
        auto cfg = c.whole_record<LiveScoutCfg>("cfg");
        if (!cfg) return fail(cfg.error());
        // As the overlay's switch: the strip is not switched on where it
        // could only be drawn as an opaque box over the game.
        if (cfg->enabled && !c.app().shell().draws_transparent_windows())
            return fail(std::string(game::kNoCompositorText));
        {
            std::lock_guard lock((*state)->cfg_mu);
            (*state)->cfg = *cfg;
        }
        (void)c.app().shell().emit_to(kStripWindow, kConfigEvent, write_json_text(*cfg));
        if (!cfg->enabled) {
            live_scout_hide_strip(c.app());
            dossier_close(c.app());
        }
        return app::Answer::null();
    });
    // Whether the strip and the dossier can be drawn at all: only on a
    // desktop that draws see-through windows.
    d.bind("live_scout_can_show", [](app::CallContext& c) -> app::Reply {
        return app::Answer::boolean(c.app().shell().draws_transparent_windows());
    });
    d.bind("live_scout_display_mode", [](app::CallContext& c) -> app::Reply {
        auto state = c.state<LiveScoutState>();
        if (!state) return fail(state.error());
        std::lock_guard lock((*state)->fullscreen_mu);
        return app::Answer::value((*state)->fullscreen);
    });
    d.bind("live_scout_ack", [](app::CallContext& c) -> app::Reply {
        // The label the shell attached to the call, never one the page names.
        live_scout_ack(c.app(), c.window(), c.arg<std::uint64_t>("seq"));
        return app::Answer::null();
    });
    d.bind("dossier_open", [](app::CallContext& c) -> app::Reply {
        auto state = c.state<LiveScoutState>();
        if (!state) return fail(state.error());
        if (!c.app().shell().draws_transparent_windows()) return fail(std::string(game::kNoCompositorText));
        dossier_open(c.app(), **state, c.arg<std::string>("steamId64"));
        return app::Answer::null();
    });
    d.bind("dossier_close", [](app::CallContext& c) -> app::Reply {
        dossier_close(c.app());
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
