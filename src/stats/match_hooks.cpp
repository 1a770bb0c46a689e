/*
 * Runs the listeners kept in the app's `MatchHooks` state and puts the two questions to their
 * single callbacks. The state is looked up anew on each call, so without a registered `MatchHooks`
 * the events pass in silence and the questions get an empty answer.
 */
#include "stats/match_hooks.hpp"

#include "app/app.hpp"

namespace qivo::stats {

namespace {

// `list` picks the member vector, so one loop serves all the events; listeners run on the caller's
// thread, one after the other.
template <class List, class... Args>
void run_all(app::App& app, List MatchHooks::*list, const Args&... args) {
    auto hooks = app.states().get<MatchHooks>();
    if (!hooks) return;
    for (const auto& listener : (*hooks).*list) listener(app, args...);
}

}  // namespace

void tell_match_begun(app::App& app, const MatchBegun& begun) { run_all(app, &MatchHooks::begun, begun); }

void tell_match_finished(app::App& app, const MatchFinished& finished) {
    run_all(app, &MatchHooks::finished, finished);
}

void tell_match_announced(app::App& app, const MatchFinished& finished) {
    run_all(app, &MatchHooks::announced, finished);
}

void tell_match_abandoned(app::App& app) { run_all(app, &MatchHooks::abandoned); }

std::vector<EncounterPlayer> players_met(app::App& app, std::string_view map) {
    auto hooks = app.states().get<MatchHooks>();
    if (!hooks || !hooks->players_of_map) return {};
    return hooks->players_of_map(app, map);
}

std::optional<ListedPlayers> players_listed(app::App& app, std::string_view map) {
    auto hooks = app.states().get<MatchHooks>();
    if (!hooks || !hooks->players_listed) return std::nullopt;
    return hooks->players_listed(app, map);
}

}  // namespace qivo::stats
