#pragma once
namespace qivo::app {
class App;
}

namespace qivo::scout {

// Creates the live-scout strip and the dossier window once the application
// is ready.
void create_live_scout_windows(app::App& app);

}  // namespace qivo::scout
