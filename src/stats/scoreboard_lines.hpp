#pragma once
// The keys of a stored scoreboard's lines that the encounters store reads:
// who each player is, their side and their kills, deaths and assists. The
// stored form (the writer's compact JSON) is read in one pass over the text
// without building a document; any other text goes through the full reader,
// so both give the same lines and refuse the same texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo::stats {

struct ScoreboardLine {
    std::string steam_id64;
    std::uint8_t team = 0;
    bool is_self = false;
    std::optional<std::string> name;
    std::optional<std::string> avatar;
    std::int32_t kills = 0;
    std::int32_t deaths = 0;
    std::int32_t assists = 0;

    bool operator==(const ScoreboardLine&) const = default;
};

// The lines of a stored scoreboard text, or none when it is not a scoreboard
// (exactly the texts stats::parse_scoreboard refuses).
std::optional<std::vector<ScoreboardLine>> read_scoreboard_lines(std::string_view text);

// The same, always through the full reader.
std::optional<std::vector<ScoreboardLine>> read_scoreboard_lines_fully(std::string_view text);

}  // namespace qivo::stats
