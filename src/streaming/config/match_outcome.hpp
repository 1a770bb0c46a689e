#pragma once
// The user's outcome of a finished match as predictions and bets settle it:
// a win, a loss, or none (a tie or any other result).
#include <string_view>

namespace qivo::streaming {

enum class MatchOutcome { Win, Loss, None };

constexpr std::string_view match_outcome_name(MatchOutcome o) {
    switch (o) {
        case MatchOutcome::Win: return "win";
        case MatchOutcome::Loss: return "loss";
        case MatchOutcome::None: break;
    }
    return "none";
}

}  // namespace qivo::streaming
