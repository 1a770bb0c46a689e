#pragma once
// Matching the names read off the scoreboard to the roster's persona names:
// names are folded (look-alike letters to ASCII, lower case, only letters and
// digits) and compared by their longest common subsequence; the assignment
// takes the best pairs and must look like two teams of at most five.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scout/game_capture.hpp"

namespace qivo::scout {

struct OcrPersona {
    std::string steam_id64;
    std::string persona;  // never empty
    std::optional<std::string> side;
    bool is_self = false;
};

struct NameSimilarity {
    // The folded text occurs, gaps allowed, in the folded reference and is
    // strictly shorter.
    bool contained = false;
    float score = 0;  // LCS / longer length
    bool operator==(const NameSimilarity&) const = default;
};

// (persona index, line index), top to bottom by the line's center_y.
using NameAssignment = std::vector<std::pair<std::size_t, std::size_t>>;

// The folded form as UTF-8.
std::string normalise_name(std::string_view text);

NameSimilarity name_similarity(std::string_view reference, std::string_view text);

// The persona against each line, in line order; a line that reads as a
// rating scores (false, 0).
std::vector<NameSimilarity> persona_line_scores(const std::vector<OcrLine>& lines, const OcrPersona& persona);

std::optional<NameAssignment> match_lines_to_personas(const std::vector<OcrLine>& lines,
                                                      const std::vector<OcrPersona>& personas);

}  // namespace qivo::scout
