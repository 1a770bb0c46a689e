/*
 * Converts scoreboard player lists from and to JSON text; a text that cannot be read gives
 * nullopt, without the reason.
 */
#include "sync/scoreboard.hpp"

namespace qivo::sync {

std::optional<std::vector<ScoreboardPlayer>> parse_scoreboard(std::string_view text) {
    auto lines = read_json_text<std::vector<ScoreboardPlayer>>(text);
    if (!lines) return std::nullopt;
    return std::move(*lines);
}

std::string scoreboard_to_json(const std::vector<ScoreboardPlayer>& lines) { return write_json_text(lines); }

}  // namespace qivo::sync
