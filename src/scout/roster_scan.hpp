#pragma once
// The scoreboard roster scan: while the scoreboard key is held, up to ten
// pictures of the game window are read to find which roster player sits on
// which scoreboard row; every usable result goes to the caller as a
// ScoreboardFrame. One summary line per scan goes to the scout log.
#include <atomic>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/function_ref.hpp"
#include "scout/name_match.hpp"
#include "scout/scoreboard_frame.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr int kScanAttempts = 10;
inline constexpr std::size_t kMinScanPersonas = 4;

// Set by the scoreboard-hold rating reader around its own captures; a scan
// waits up to 2 s while it is set.
std::atomic<bool>& rating_ocr_busy();

// The published roster players with a persona name, as search entries.
std::vector<OcrPersona> roster_personas(app::App& app);

// One scan. `previous` is the frame the caller keeps from the same window
// rectangle, if any. `keep_going` is asked before every attempt; `on_frame`
// gets every frame built and returns false when it wants no more. A stop
// request ends the scan at its next pause.
void live_scout_scan(app::App& app, const std::optional<ScoreboardFrame>& previous, FunctionRef<bool()> keep_going,
                     FunctionRef<bool(const ScoreboardFrame&)> on_frame, std::stop_token stop = {});

}  // namespace qivo::scout
