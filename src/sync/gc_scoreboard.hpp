#pragma once
// The scoreboard lines of a Game Coordinator match record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sync/gc_match_list.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::sync {

using GcRoundStats = CMsgGcCStrike15V2MatchmakingServerRoundStats;

// A match with more players × round entries than this keeps no per-round
// history (the lists stay empty), so that a malformed record of a few bytes
// per entry cannot make the history grow without bound.
inline constexpr std::size_t kMaxGcRoundHistory = std::size_t{1} << 20;

// The round-statistics entries in round order: by round number (stable) when
// there are at least two and every one has a number, else in message order.
std::vector<const GcRoundStats*> round_stats_in_order(const CDataGcCStrike15V2MatchInfo& record);

// One history per player index below `players`: one entry per round entry,
// with the kills of that round (the rise of the cumulative kills, 0 below 1,
// 5 above 4) and whether the deaths rose. With a single entry every history
// is empty.
std::vector<std::vector<stats::RoundStat>> per_round_stats(const std::vector<const GcRoundStats*>& ordered,
                                                    std::size_t players);

// One line per account id of the last entry's reservation, in that order:
// the first half of the list (n / 2 ids) is team 0, the rest team 1 (a single
// id is team 0); only the user's first position is the user; the figures are
// the last entry's; names and avatars unknown.
std::vector<stats::ScoreboardPlayer> build_gc_scoreboard(const CDataGcCStrike15V2MatchInfo& record, std::uint32_t account_id);

// The first index of `account_id` in `ids`, or 0 when it is not there.
std::size_t gc_player_position(const std::vector<std::uint32_t>& ids, std::uint32_t account_id);

// The value at `index`, 0 where the list is shorter.
std::int32_t gc_value_at(const std::vector<std::int32_t>& list, std::size_t index);

// 1 when there are at least two ids and `position` is in the second half.
std::uint8_t gc_team_of(std::size_t position, std::size_t players);

}  // namespace qivo::sync
