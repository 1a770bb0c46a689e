#pragma once
// The turn of a periodic chat announcement, kept in a part of the streaming
// state (the time of the last one).
#include <cstdint>
#include <optional>

#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::engine {

// Whether the announcement is due at `now`. The first call only arms `last`
// (the first announcement comes one interval later); after that it is due
// once max(`interval_minutes`, 1) whole minutes have passed, and `last`
// moves to `now`. The lock is held for the check and the stamp only.
bool take_announce_turn(Guarded<std::optional<TimePoint>>& last, TimePoint now, std::uint32_t interval_minutes);

}  // namespace qivo::streaming::engine
