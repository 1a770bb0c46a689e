/*
 * Turns stored scoreboard texts into player lines and back, and lets StoredScoreboard skip the
 * rewriting when a text is already canonical.
 */
#include "stats/scoreboard.hpp"

#include "core/json_canonical.hpp"

namespace qivo::stats {

std::optional<std::vector<ScoreboardPlayer>> parse_scoreboard(std::string_view text) {
    auto lines = read_json_text<std::vector<ScoreboardPlayer>>(text);
    if (!lines) return std::nullopt;
    return std::move(*lines);
}

std::string scoreboard_to_json(const std::vector<ScoreboardPlayer>& lines) { return write_json_text(lines); }

std::optional<StoredScoreboard> StoredScoreboard::from_text(std::string_view text) {
    if (is_canonical_json_text<std::vector<ScoreboardPlayer>>(text)) return StoredScoreboard(Verbatim{}, text);
    auto lines = parse_scoreboard(text);
    if (!lines) return std::nullopt;
    return StoredScoreboard(*lines);
}

// Parses the text again on each call, so callers that need the lines repeatedly should keep the
// result.
std::vector<ScoreboardPlayer> StoredScoreboard::lines() const { return parse_scoreboard(text_).value_or(std::vector<ScoreboardPlayer>{}); }

}  // namespace qivo::stats
