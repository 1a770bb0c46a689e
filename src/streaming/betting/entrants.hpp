#pragma once
// Who takes part in the viewer currency's give-aways: the pool of a
// scheduled raffle and the one viewer a poke reminds of their points, both
// picked from the recent chatters with the ledger's bans and balances.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "streaming/engine/activity.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}
namespace qivo::streaming::betting {
struct RaffleConfig;
struct PokeConfig;
}

namespace qivo::streaming::betting {

// The chatters, in their order, whose platform output is ready, whose name
// is not in `tickets.raffleExcluded` (ASCII letters compared without case),
// who sat out `winCooldownRaffles` paid raffles since their last win
// (`wins`: viewer key → raffle number of the win; `raffle_number`: prizes
// paid so far) and who are not banned.
std::vector<engine::ChatterEntry> raffle_candidates(app::App& app, const std::vector<engine::ChatterEntry>& chatters,
                                                    const config::StreamingConfig& config,
                                                    const std::unordered_map<std::string, std::uint64_t>& wins,
                                                    std::uint64_t raffle_number, const RaffleConfig& raffle);

// The first chatter whose platform output is ready, who was not poked
// within `perUserCooldownMinutes` (0 taken as 1; `poked`: viewer key →
// instant of the last poke), whose name is not exactly one of
// `active_names`, whose balance is at least `minBalance` and who is not
// banned.
std::optional<engine::ChatterEntry> poke_candidates(app::App& app, const std::vector<engine::ChatterEntry>& chatters,
                                                    const config::StreamingConfig& config,
                                                    const std::unordered_map<std::string, Clock::Instant>& poked,
                                                    Clock::Instant now, const std::vector<std::string>& active_names,
                                                    const PokeConfig& poke);

}  // namespace qivo::streaming::betting
