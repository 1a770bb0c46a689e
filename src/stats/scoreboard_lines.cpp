/*
 * Extracts the few wanted values per player from a stored scoreboard. read_scoreboard_lines scans
 * the text once, with LineCollector gathering values as the scan reports them, and falls back to
 * read_scoreboard_lines_fully, which parses whole ScoreboardPlayer records, when the scan refuses
 * the text.
 */
#include "stats/scoreboard_lines.hpp"

#include "core/json_canonical.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::stats {

namespace {

std::optional<std::string> optional_string(std::string_view value) {
    if (value == "null") return std::nullopt;
    return canonical_string_value(value);
}

// Takes the wanted values of each line as the stored form is checked; the
// other keys (the per-round history above all) are only checked.
struct LineCollector {
    std::vector<ScoreboardLine>& lines;

    void begin(const stats::ScoreboardPlayer*) { lines.emplace_back(); }
    // Needs begin to have run for this line, since lines.back() on an empty vector is undefined.
    // The pointer parameter is a type tag and is never read.
    void field(const stats::ScoreboardPlayer*, std::string_view key, std::string_view value) {
        ScoreboardLine& line = lines.back();
        if (key == "steamId64") {
            line.steam_id64 = canonical_string_value(value);
        } else if (key == "team") {
            line.team = canonical_integer_value<std::uint8_t>(value);
        } else if (key == "isSelf") {
            line.is_self = value == "true";
        } else if (key == "name") {
            line.name = optional_string(value);
        } else if (key == "avatar") {
            line.avatar = optional_string(value);
        } else if (key == "kills") {
            line.kills = canonical_integer_value<std::int32_t>(value);
        } else if (key == "deaths") {
            line.deaths = canonical_integer_value<std::int32_t>(value);
        } else if (key == "assists") {
            line.assists = canonical_integer_value<std::int32_t>(value);
        }
    }
};

}  // namespace

std::optional<std::vector<ScoreboardLine>> read_scoreboard_lines_fully(std::string_view text) {
    auto players = stats::parse_scoreboard(text);
    if (!players) return std::nullopt;
    std::vector<ScoreboardLine> lines;
    lines.reserve(players->size());
    // The values go in by position, so they must follow the field order of ScoreboardLine;
    // swapping kills, deaths or assists would still compile.
    for (auto& p : *players)
        lines.push_back({std::move(p.steam_id64), p.team, p.is_self, std::move(p.name), std::move(p.avatar), p.kills,
                         p.deaths, p.assists});
    return lines;
}

std::optional<std::vector<ScoreboardLine>> read_scoreboard_lines(std::string_view text) {
    std::vector<ScoreboardLine> lines;
    LineCollector collect{lines};
    // A refused scan may have filled lines part of the way; the fallback builds its own list, so
    // none of that gets out.
    if (scan_canonical_json_text<std::vector<stats::ScoreboardPlayer>>(text, collect)) return lines;
    return read_scoreboard_lines_fully(text);
}

}  // namespace qivo::stats
