#pragma once
// The streamer's betting commands: the snapshot, the manual two-option
// market (start from a `ManualBet` of the settings, lock, resolve, cancel;
// one at a time) and the cancel of any market by its id. A windowed manual
// market locks itself once its window has passed on the app's clock.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "streaming/betting/markets.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::betting {

inline constexpr std::string_view kBettingNotReadyText = "Betting isn't ready";
inline constexpr std::string_view kBettingOffText = "Turn betting (and the wallet) on first";
inline constexpr std::string_view kManualBetGoneText = "That manual bet no longer exists";
inline constexpr std::string_view kManualBetRunningText =
    "A manual bet is already running \u2014 resolve or cancel it first";
inline constexpr std::string_view kNoManualBetText = "No manual bet is running";
inline constexpr std::string_view kPickOptionText = "Pick option 1 or 2";
inline constexpr std::string_view kBetClosedText = "That bet already closed";

// The snapshot as the front end asks for it.
Result<BetState> streaming_bet_state_command(app::App& app);
Status streaming_bet_manual_start(app::App& app, std::string_view manual_id);
Status streaming_bet_manual_lock(app::App& app);
Status streaming_bet_manual_resolve(app::App& app, std::string_view option);
Status streaming_bet_manual_cancel(app::App& app);
Status streaming_bet_cancel_market(app::App& app, std::string_view id);

// With the betting lock held: the id of the manual market, open or locked.
std::optional<std::string> find_manual_market(const BettingState& betting);
// Locks the market when it is there and open, then sends the snapshot;
// nothing otherwise.
void lock_market(app::App& app, std::string_view id);

}  // namespace qivo::streaming::betting
