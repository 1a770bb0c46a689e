#pragma once
// What one match can hold: the bounds every figure of a finished match is
// checked against before it is stored, whether it comes from the game's
// posts (dropped, never replaced by its bound, with one line in the
// diagnostics) or from a command (refused with a sentence that says which
// figure and why).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::stats {

struct FinalizeArgs;

// The player's own counts of one match (kills, deaths, assists, MVPs): far
// above any match the game plays, deathmatch and overtime included.
inline constexpr std::int64_t kMaxPlayerCount = 10'000;
// The scoreboard score of one match (a team kill takes points away).
inline constexpr std::int64_t kMinPlayerScore = -100'000;
inline constexpr std::int64_t kMaxPlayerScore = 1'000'000;
// Rounds won by one team.
inline constexpr std::int64_t kMaxTeamScore = 1'000;
// The player's damage and head-shot kills in one round.
inline constexpr std::int64_t kMaxRoundDamage = 10'000;
inline constexpr std::int64_t kMaxRoundHeadshots = 100;
// The round counters a match row keeps (unsigned 32-bit at most).
inline constexpr std::int64_t kMaxRoundCounter = std::numeric_limits<std::uint32_t>::max();
// A map's and a mode's name, in bytes.
inline constexpr std::size_t kMaxMapNameBytes = 128;
inline constexpr std::size_t kMaxModeBytes = 32;
// The tilt check's streak and window.
inline constexpr std::int64_t kMaxTiltFigure = 1'000;

// The SQL condition a stored match row meets when every figure a summary
// adds up is within what a match can hold and none was unreadable.
std::string_view figures_in_range_sql();

// Why a stored match is left out of the totals, in the user's words ("its
// kills (9223372036854775807) cannot be right"), from its stored figures
// and the figures the game sent unreadable (`unreadable_figures`, as
// stored). Empty when nothing is wrong with it.
// A figure that is not a whole number reads as none.
struct StoredFigures {
    std::optional<std::int64_t> kills, deaths, assists, total_dmg, rounds_played, hs_kills;
    // The kills of the recorded rounds, when the column holds anything.
    bool recorded_kills_stored = false;
    std::optional<std::int64_t> recorded_kills;
    std::optional<std::string> unreadable_figures;
};
std::string left_out_reason(const StoredFigures& stored);

// The figures named in a stored `unreadable_figures` ("kills,deaths") in the
// user's words ("kills and deaths").
std::string unreadable_words(std::string_view unreadable_figures);

// A map or mode name as a command gives it: refused when it is longer than
// `max_bytes`, not UTF-8 or holds a control character. `what` names it in
// the error ("map").
Status check_name(std::string_view what, std::string_view name, std::size_t max_bytes);

// A name from the game's posts held to the same form: control characters
// left out, cut to `max_bytes` without cutting a character in two. Sets
// `changed` when it differs from what the post held.
std::string bounded_name(std::string_view name, std::size_t max_bytes, bool& changed);

// The final figures a command hands over: every one within its bound, the
// result one of "win", "loss" or "tie", the names in form.
Status check_finalize_args(const FinalizeArgs& args);

// The last figures of a match the game's posts held within what a match can
// hold, each apart: a figure the game only counts up keeps its last
// readable value when a later post sends one no match can hold.
struct ReadableFigures {
    std::optional<std::int64_t> kills, deaths, assists, mvps, score, score_self, score_enemy;
};

// Keeps in `last` each figure of `figures` that a match can hold.
void note_readable(const FinalizeArgs& figures, ReadableFigures& last);

// What became of the figures of a post that no match can hold.
struct DroppedFigures {
    // In the user's words, with the value sent and what was kept
    // ("kills 9223372036854775807 dropped, 15 kept"); empty when none.
    std::string changed;
    // The figures no post held readably, as stored in `unreadable_figures`
    // ("kills,deaths"); none when there are none.
    std::optional<std::string> unreadable;
};

// Puts in place of each figure of `figures` that no match can hold the last
// readable one of `last`; a figure without one is set to 0 (a team score to
// none) and named in `unreadable`, so that the match is stored without it.
DroppedFigures drop_impossible_figures(FinalizeArgs& figures, const ReadableFigures& last);

// One round's figures as a command hands them over.
Status check_round_figures(std::int64_t round_dmg, std::int64_t round_hs);

}  // namespace qivo::stats
