#include "scout/live_scout_windows.hpp"

namespace qivo::scout {

// The live scout's windows come with the live scout itself; until then there
// is nothing to create.
void create_live_scout_windows(app::App&) {}

}  // namespace qivo::scout
