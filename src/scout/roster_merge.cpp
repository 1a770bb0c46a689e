// Stand-in until the merge is built: it notes its call.
#include "scout/roster_merge.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::scout {

void roster_merge(app::App& app) { app::note_stand_in(app, "roster_merge"); }

}  // namespace qivo::scout
