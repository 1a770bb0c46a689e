#pragma once
// The rating column of one scoreboard picture: for as many roster players as
// it can, the cell of the CS Rating column on their row, read as a rating or
// as the dash of a player without one. The column is read twice: from the
// lines of the whole picture, and again from a crop of the column alone,
// enlarged three times and turned into dark text on white, which recognition
// reads far more reliably. Names tie players to rows by their height; a
// player whose name was not read is placed by elimination when the roster's
// team knowledge allows it.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_recognizer.hpp"
#include "scout/game_capture.hpp"
#include "scout/name_match.hpp"

namespace qivo::scout {

inline constexpr std::string_view kColumnDebugFile = "qivo_scoreboard_col.jpg";

// A rating (1000..40000), or the dash of a player without one.
struct RatingRead {
    std::optional<std::int64_t> rating;  // none: unranked

    static RatingRead of(std::int64_t n) { return RatingRead{n}; }
    static RatingRead unranked() { return RatingRead{}; }
    bool operator==(const RatingRead&) const = default;
};

struct ColumnCell {
    float y = 0;  // center_y of the line it was read from, picture pixels
    RatingRead read;
    bool operator==(const ColumnCell&) const = default;
};

// A picture with the lines recognised in it; the picture is the caller's
// (a burst's), referred to, not copied.
struct ReadFrame {
    const BgraImage& image;
    std::vector<OcrLine> lines;
};

// The cells of the lines whose left lies within 90 pixels of `x`, in line
// order: rating lines and dash lines; other lines give nothing.
std::vector<ColumnCell> column_cells(const std::vector<OcrLine>& lines, float x);

// The crop enlarged three times (nearest pixel) and thresholded: a pixel
// whose luminance 114·B + 587·G + 299·R is below 140000 turns white, every
// other black, alpha 255.
BgraImage enlarge_binarise(const BgraImage& crop);

// The whole picture's cells (sorted by y) and those of the enlarged crop that
// lie off every one of them by more than half their median pitch (at least
// 8; 17 without a pitch), sorted by y.
std::vector<ColumnCell> merge_column_cells(const std::vector<ColumnCell>& whole, const std::vector<ColumnCell>& crop);

// Where the two team blocks part: the midpoint of the largest gap (the first
// of equal largest) between neighbouring ys, when there are at least four
// and that gap is more than twice `pitch`.
std::optional<float> team_split_y(std::span<const float> ys, float pitch);

// The column's reads for the personas, in persona order, at most one each.
// `has_session` and `team_set` are the roster's; `column_debug` asks for one
// copy of the enlarged column in the private folder and is cleared once a
// column was found.
std::vector<std::pair<std::string, RatingRead>> read_rating_column(
    platform::TextRecognizer& recognizer, const ReadFrame& frame, const std::vector<OcrPersona>& personas,
    bool has_session, const std::optional<std::set<std::string>>& team_set, bool& column_debug);

}  // namespace qivo::scout
