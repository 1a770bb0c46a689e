#pragma once
// The live scout strip: a borderless, transparent, top-most window that lies
// beside the game's scoreboard while the scoreboard key is held and shows one
// row per player line. The rows go to its page as "livescout:rows" with a
// growing sequence number that the page acknowledges (`live_scout_ack`);
// rows left unacknowledged are pushed again after 600 ms, and a page silent
// for 3000 ms gets its window rebuilt, once per run. The dossier window is
// built alike. Both never take the focus and stay out of screen captures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "scout/live_scout_state.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr std::string_view kStripWindow = "livescout";
inline constexpr std::string_view kDossierWindow = "dossier";
inline constexpr std::string_view kRowsEvent = "livescout:rows";

// One monitor, physical pixels (right = left + width, bottom = top + height).
struct MonitorRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    double scale = 1.0;
    bool operator==(const MonitorRect&) const = default;
};

// One row of "livescout:rows".
struct StripRow {
    std::optional<std::string> steam_id64;
    std::string label;
    double y_css = 0;  // from the band's top, CSS pixels
    bool matched = false;
    bool top_block = false;
};
constexpr auto json_record(const StripRow*) {
    using R = StripRow;
    return qivo::record("StripRow", qivo::required("steamId64", &R::steam_id64), qivo::required("label", &R::label),
                        qivo::required("yCss", &R::y_css), qivo::required("matched", &R::matched),
                        qivo::required("topBlock", &R::top_block));
}

// The payload of "livescout:rows".
struct StripState {
    bool visible = false;
    std::uint64_t seq = 0;
    double band_w = 0;  // CSS pixels
    double band_h = 0;
    bool side_left = false;  // the band lies left of the panel
    std::vector<StripRow> rows;
};
constexpr auto json_record(const StripState*) {
    using R = StripState;
    return qivo::record("StripState", qivo::required("visible", &R::visible), qivo::required("seq", &R::seq),
                        qivo::required("bandW", &R::band_w), qivo::required("bandH", &R::band_h),
                        qivo::required("sideLeft", &R::side_left), qivo::required("rows", &R::rows));
}

// Builds the strip and the dossier window when they do not exist yet
// (hidden); failures go to standard error.
void create_live_scout_windows(app::App& app);

// A hidden scout window of `width` × `height` logical pixels.
Status build_scout_window(app::App& app, std::string_view label, std::string_view title, double width, double height);

// Destroys and builds the strip window again; for the user-interface thread.
void rebuild_strip_window(app::App& app);

// Hides the strip and tells its page so.
void live_scout_hide_strip(app::App& app);

// Places the strip beside the cached frame's panel and pushes its rows,
// unless `generation` is no longer the press generation.
void present_strip_rows(app::App& app, std::uint64_t generation);

// Sizes, moves and shows the window at physical pixels; false when it could
// not be sized, moved or shown.
bool place_scout_window(app::App& app, std::string_view label, std::int64_t width, std::int64_t height,
                        std::int32_t x, std::int32_t y);

// The monitor holding the point, and the primary monitor; none without a
// strip window.
std::optional<MonitorRect> monitor_at_point(app::App& app, std::int32_t x, std::int32_t y);
std::optional<MonitorRect> primary_monitor_rect(app::App& app);

// One watch of the rows protocol while a press is engaged. `unacked_logged`
// is the loop's flag for one log line per press.
void strip_watchdog(app::App& app, LiveScoutState& state, bool& unacked_logged);

// The strip page's acknowledgement of `seq`; `window` is the label the shell
// attached to the call. Other windows are not listened to.
void live_scout_ack(app::App& app, std::string_view window, std::uint64_t seq);

}  // namespace qivo::scout
