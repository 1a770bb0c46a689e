/*
 * Binds the Premier commands by name to the functions that do the work. The handlers hold no state
 * and only shape the reply: the own-seasons result goes through to_reply so that an error can be
 * carried, and absent pins are answered with null instead of an empty value.
 */
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "core/clock.hpp"
#include "stats/own_seasons.hpp"
#include "stats/premier_seasons.hpp"
#include "stats/stats_commands.hpp"
#include "stats/equipped_pins.hpp"

namespace qivo::stats {

using app::CallContext;
using app::Reply;

void bind_premier_commands(app::Dispatcher& d) {
    d.bind("premier_seasons_meta", [](CallContext& c) -> Reply {
        return app::Answer::value(premier_seasons_meta(unix_now_secs(c.app().clock())));
    });

    d.bind("premier_coin_overrides", [](CallContext&) -> Reply { return app::Answer::of(premier_coin_overrides()); });

    d.bind("premier_own_seasons", [](CallContext& c) -> Reply {
        return app::to_reply(premier_own_seasons(c.app(), c.arg<bool>("force")));
    });

    d.bind("premier_self_pins", [](CallContext& c) -> Reply {
        auto pins = stats::premier_self_pins(c.app());
        if (!pins) return app::Answer::null();
        return app::Answer::value(*pins);
    });
}

}  // namespace qivo::stats
