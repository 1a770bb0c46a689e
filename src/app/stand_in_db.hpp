#pragma once
// For the stand-ins of subsystems that share stats.db with the statistics
// code (betting, predictions): the real ones lock the database, so a caller
// that still held the lock would deadlock. The stand-in notes such a call as
// "stats_db_held" just before its own, so tests see the fault instead of a
// hang.
#include "app/stand_in_calls.hpp"
#include "stats/stats_db.hpp"

namespace qivo::app {

inline void note_stats_db_held(App& app) {
    auto db = app.states().get<stats::StatsDb>();
    if (db && db->held_by_this_thread()) note_stand_in(app, "stats_db_held");
}

// note_stand_in for such a stand-in: "stats_db_held" first when it applies.
template <class ArgsFn>
void note_db_stand_in(App& app, std::string_view name, ArgsFn&& args) {
    note_stats_db_held(app);
    note_stand_in(app, name, std::forward<ArgsFn>(args));
}

inline void note_db_stand_in(App& app, std::string_view name) {
    note_stats_db_held(app);
    note_stand_in(app, name);
}

}  // namespace qivo::app
