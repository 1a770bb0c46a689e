#pragma once
// Which side each roster player is on, from the name lines of the pictures
// of one scoreboard reading: the two teams stand one above the other, parted
// by a gap clearly wider than the row pitch; the block holding the user's own
// row is the user's team.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "scout/game_capture.hpp"
#include "scout/name_match.hpp"

namespace qivo::scout {

struct ScoreboardSideRead {
    std::string steam_id64;
    std::string side;  // "CT" or "T"
    std::optional<std::int64_t> rating;
    bool operator==(const ScoreboardSideRead&) const = default;
};
constexpr auto json_record(const ScoreboardSideRead*) {
    using R = ScoreboardSideRead;
    return qivo::record("ScoreboardSideRead", qivo::required("steamId64", &R::steam_id64),
                        qivo::required("side", &R::side), qivo::required("rating", &R::rating));
}

struct SideReading {
    std::vector<ScoreboardSideRead> resolved;  // upper block first, the user left out
    std::size_t sides = 0;                     // resolved.size()
    std::size_t names = 0;                     // players matched, the user left out
    bool operator==(const SideReading&) const = default;
};

// The reading of the frame (its lines) that matched the most players; of
// equal counts the later one. `own_team` is "CT" or "T"; `own_name` the
// user's name in the game, when known.
SideReading read_side_assignment(std::span<const std::vector<OcrLine>> frames, const std::vector<OcrPersona>& personas,
                                 std::string_view own_team, std::optional<std::string_view> own_name);

}  // namespace qivo::scout
