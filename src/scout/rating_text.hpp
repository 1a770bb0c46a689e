#pragma once
// Reading CS Rating numbers off the scoreboard: digits that recognition may
// have read as look-alike letters, the dashes shown for players without a
// rating, and the column the ratings stand in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scout/game_capture.hpp"

namespace qivo::scout {

inline constexpr std::uint32_t kMinRating = 1000;
inline constexpr std::uint32_t kMaxRating = 40000;

// A word folded to ASCII digits, with how many of its characters were real
// digits.
struct FoldedToken {
    std::string digits;
    std::size_t real_digits = 0;
    bool operator==(const FoldedToken&) const = default;
};

// Folds one word: digits stay, "," and "." go, I/i/l → 1, O/o → 0, Z/z → 2,
// S/s → 5, B/b → 8, G/g → 6. A "$" anywhere (money) or any other character
// gives nothing.
std::optional<FoldedToken> normalise_rating_token(std::string_view word);

// The rating (1000..40000) the text shows, or nothing.
std::optional<std::uint32_t> parse_rating_text(std::string_view text);

// Whether the text is the no-rating placeholder: only dashes (-, ~, the
// hyphens and dashes U+2010 to U+2015, minus sign, and the low line "_" that
// recognition reads a row of dashes as in a small picture) once white space
// is removed, and at least one.
bool is_unranked_placeholder(std::string_view text);

// The x of the rating column: the upper median of the first run of at least
// two rating lines whose lefts lie within 90 pixels of the run's first.
std::optional<float> rating_column_anchor(const std::vector<OcrLine>& lines);

}  // namespace qivo::scout
