// Stand-ins until the ledger and bets are built: they note their calls.
#include "streaming/betting/match_markets.hpp"

#include <fmt/format.h>

#include "app/stand_in_db.hpp"

namespace qivo::streaming::betting {

void settle_match_markets(app::App& app, MatchOutcome outcome) {
    app::note_db_stand_in(app, "settle_match_markets",
                          [&] { return fmt::format("[\"{}\"]", match_outcome_name(outcome)); });
}

void void_match_markets(app::App& app) {
    app::note_db_stand_in(app, "void_match_markets");
}

}  // namespace qivo::streaming::betting
