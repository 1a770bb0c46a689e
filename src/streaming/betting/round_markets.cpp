// Stand-ins until betting is built: they note their calls only.
#include "streaming/betting/round_markets.hpp"

#include <fmt/format.h>

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::betting {

void mark_round_death(app::App& app) { app::note_stand_in(app, "mark_round_death"); }

void lock_round_markets(app::App& app) { app::note_stand_in(app, "lock_round_markets"); }

void open_round_markets(app::App& app, std::int64_t round, bool map_live) {
    app::note_stand_in(app, "open_round_markets", [&] { return fmt::format("[{},{}]", round, map_live); });
}

void settle_round_markets(app::App& app, bool won) {
    app::note_stand_in(app, "settle_round_markets", [&] { return fmt::format("[{}]", won); });
}

}  // namespace qivo::streaming::betting
