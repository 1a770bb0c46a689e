#pragma once
// The dossier: a second scout window that shows one player beside the strip
// while the scoreboard key is held. The page learns which player through
// "dossier:player" ({"steamId64": id}, or null when it closes); the window
// goes beside the strip's rows, or to the middle of the primary monitor
// before the strip was ever placed.
#include <cstdint>
#include <optional>
#include <string_view>

#include "scout/live_scout_state.hpp"
#include "scout/live_scout_windows.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr std::string_view kDossierEvent = "dossier:player";

struct DossierPlace {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const DossierPlace&) const = default;
};

// Where the dossier goes on `monitor` (physical pixels): beside the strip's
// band when there is one (`panel_x0` is the cached frame's panel edge, when a
// frame is cached), else centred; always kept on the monitor.
DossierPlace dossier_place(const MonitorRect& monitor, const std::optional<StripPlacement>& band,
                           std::optional<float> panel_x0);

// Shows the dossier for `steam_id64` while the scoreboard is active;
// otherwise does nothing.
void dossier_open(app::App& app, LiveScoutState& state, std::string_view steam_id64);

// Hides the dossier and tells its page that no player is shown.
void dossier_close(app::App& app);

}  // namespace qivo::scout
