#pragma once
// The smaller view of one roster player that the stream hub shows viewers:
// 29 keys (in byte order, as every built JSON object), nested Leetify data
// without its teammates and eight FACEIT figures.
#include "core/json_view.hpp"
#include "scout/roster_state.hpp"

namespace qivo::scout {

// A new object for `player`; the record is not changed.
json hub_player_view(const RosterPlayer& player);

}  // namespace qivo::scout
