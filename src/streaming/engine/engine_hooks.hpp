#pragma once
// The streaming engine: what the game link calls of it (moment detection
// and the effects status).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "game/event_context.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// Marks the round as hurt when health dropped and `phase` is "live" (the
// caller passes the phase the drop happened in).
void detect_note_health(app::App& app, std::int64_t previous_health, std::int64_t health,
                        const std::optional<std::string>& previous_phase);
// The hurt-this-round flag.
bool detect_was_hurt(app::App& app);
// Clears the hurt-this-round flag.
void detect_reset_round(app::App& app);
// The round moments of the round that ended ("pistol_win", "flawless",
// "comeback", "match_point", "overtime"...), each at most as often as the
// match allows; the trigger engine fires them.
std::vector<std::string_view> detect_round_end(app::App& app, bool won, std::int64_t own_score,
                                               std::int64_t enemy_score);
// Recomputes the effects status from the panic, ranked and tense flags.
void publish_effects_status(app::App& app);

}  // namespace qivo::streaming::engine
