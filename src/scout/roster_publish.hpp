#pragma once
// The last stage of the roster: from the merged players it works out sides,
// friendliness and scoreboard ratings, trims the list to the game mode's
// team size, numbers the stack and party groups, stores the result as the
// published players and announces it with "roster:status" and
// "roster:updated".
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "scout/roster_rules.hpp"
#include "scout/roster_state.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr std::string_view kRosterStatusEvent = "roster:status";
inline constexpr std::string_view kRosterUpdatedEvent = "roster:updated";

// Payload of "roster:status".
struct RosterStatusPayload {
    // "populating" or "ready" from the publish; the scanner has its own.
    std::string status;
    std::optional<std::string> message;
};
constexpr auto json_record(const RosterStatusPayload*) {
    using R = RosterStatusPayload;
    return qivo::record("RosterStatusPayload", qivo::required("status", &R::status),
                        qivo::field("message", &R::message));
}

// Whether the session's own team can be trusted: every game-state teammate
// that is one of `players` must be in it (with no such teammate it is
// trusted as it is, even empty).
bool own_team_trusted(const std::set<std::string>& own_team, const std::set<std::string>& gsi_teammates,
                      const std::vector<RosterPlayer>& players);

// The trim to the game mode's team size: per side ("CT", then "T") the
// players beyond `team_size` by rank, then beyond 2 × `team_size` of all
// (players without a side included); ranks compare highest first, equal
// ranks keep list order. The others keep their order.
void trim_to_team_size(std::vector<PublishedPlayer>& players, std::uint32_t team_size);

// Publishes the roster. Does nothing when no RosterState is registered.
void roster_publish(app::App& app);

}  // namespace qivo::scout
