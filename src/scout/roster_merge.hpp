#pragma once
// Rebuilding the merged roster from the session's inputs.
namespace qivo::app {
class App;
}

namespace qivo::scout {

// Turns the current session's inputs (the accepted console listing, or else
// the co-play entries and game-state teammates) into candidates, enriches
// them and stores the result as the merged roster, unless the roster was
// reset meanwhile. Blocks for the enrichment's look-ups; does not publish.
void roster_merge(app::App& app);

}  // namespace qivo::scout
