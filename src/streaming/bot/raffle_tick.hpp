#pragma once
// The scheduled raffle among recent chatters, the draw every raffle pays
// through, and the streamer's test raffle.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "streaming/engine/activity.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::bot {

inline constexpr std::string_view kNoTestRaffleChatter =
    "Connect Twitch or Kick (and enable its chat output) to test the raffle.";
inline constexpr std::string_view kRaffleLedgerUnavailable =
    "Couldn't credit the wallet \u2014 the ticket ledger is unavailable.";

// Runs when due (it keeps its own last-run time); called by the streaming
// tick while automation is on.
void run_scheduled_raffle_tick(app::App& app, const streaming::config::StreamingConfig& config);

// Pays one draw and publishes it: the ledger credit (false, and nothing
// else, when it fails), the draw number and last raffle, the result event
// and the wheel when it is on; then, once the wheel stops (at once without
// one), what tells the outcome: the activity item with the overlay's board,
// the relay's "raffle_win" and the rendered announcement, for a flash raffle
// ("flash") in every ready chat, as its opening was, for another on the
// winner's platform.
bool award_raffle_winner(app::App& app, const streaming::config::StreamingConfig& config,
                         const engine::ChatterEntry& winner, std::uint32_t amount, std::string_view kind,
                         const std::optional<std::string>& trigger, const std::vector<engine::ChatterEntry>& pool,
                         std::string_view announcement, bool test = false);

// The winner's name as chat is told it: with "(Twitch)" or "(Kick)" added
// when another of `among` goes by the same name on the other platform, so
// that the two are told apart.
std::string winner_name_in_chat(const engine::ChatterEntry& winner, const std::vector<engine::ChatterEntry>& among);

// The streamer's own account wins a draw of at least 1.
Status streaming_test_raffle(app::App& app, const streaming::config::StreamingConfig& config);

}  // namespace qivo::streaming::bot
