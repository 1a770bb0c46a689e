// Stand-in until the enrichment is built: it notes its call and gives each
// candidate a bare player record.
#include "scout/roster_enrich.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::scout {

std::vector<RosterPlayer> roster_enrich(app::App& app, const std::vector<CoplayEntry>& candidates,
                                        const std::string&) {
    app::note_stand_in(app, "roster_enrich");
    std::vector<RosterPlayer> players;
    players.reserve(candidates.size());
    for (const auto& c : candidates) {
        RosterPlayer p;
        p.steam_id64 = c.steam_id64;
        p.account_id = c.account_id;
        p.persona = c.persona;
        p.seconds_ago = c.seconds_ago;
        p.is_self = c.is_self;
        p.from_party = c.from_party;
        players.push_back(std::move(p));
    }
    return players;
}

}  // namespace qivo::scout
