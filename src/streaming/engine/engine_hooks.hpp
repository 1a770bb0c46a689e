#pragma once
// The streaming engine: what the game link calls of it (moment detection,
// the effects status and firing trigger events).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// Derives and fires the round moments at the end of a round.
void detect_round_end(app::App& app, bool won, std::int64_t own_score, std::int64_t enemy_score,
                      const nlohmann::json& merged);
// Recomputes the effects status from the panic, ranked and tense flags.
void publish_effects_status(app::App& app);
// Fires a trigger event with its context; unknown names are ignored.
void engine_fire(app::App& app, std::string_view event, game::EventContext context);

}  // namespace qivo::streaming::engine
