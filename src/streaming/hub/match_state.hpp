#pragma once
// The compact live-match view the viewers' hub page shows: score, round,
// phase and timers, the streamer's player card, past rounds and a momentum
// gauge, condensed from one merged game state.
#include <nlohmann/json_fwd.hpp>

namespace qivo::streaming::hub {

// A pure function of the game state: every absent or ill-typed value takes
// its default, and the object always carries all sixteen keys (sorted).
nlohmann::json build_match_state(const nlohmann::json& gsi);

}  // namespace qivo::streaming::hub
