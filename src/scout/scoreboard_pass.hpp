#pragma once
// One reading of the held-open scoreboard from a short burst of pictures:
// the user's own rating (voted on for the live rank), every other roster
// player's rating or unranked mark, and the sides; with a record of what was
// seen, optionally kept as debug files in the per-user private folder.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/function_ref.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "scout/game_capture.hpp"
#include "scout/side_reading.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr std::string_view kScoreboardDebugImage = "qivo_scoreboard.jpg";
inline constexpr std::string_view kScoreboardDebugJson = "qivo_scoreboard.json";
// A board whose rating column shows fewer cells is still being drawn.
inline constexpr std::size_t kSettledRatingCells = 6;
inline constexpr int kScoreboardBurstCount = 5;
inline constexpr auto kScoreboardBurstInterval = std::chrono::milliseconds{120};

inline constexpr const char* kNoCaptureNote =
    "CS2 window not found, or capture was empty (exclusive fullscreen \u2192 use fullscreen-windowed).";
inline constexpr const char* kEndScreenNote = "Not the scoreboard (match-result / rank-up screen) \u2014 skipped.";
inline constexpr const char* kNothingReadNote = "OCR ran but read nothing (scoreboard not open / unreadable).";
inline constexpr const char* kNoRosterNote = "No roster yet to match other players (still reading your own rating).";

struct ScoreboardOcrDebug {
    bool captured = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t ocr_line_count = 0;
    std::vector<std::string> ocr_lines{};
    std::vector<ScoreboardSideRead> resolved{};
    std::optional<std::int64_t> self_rating{};
    std::optional<double> rating_column_x{};
    std::int64_t frames = 0;
    std::vector<std::pair<std::string, std::int64_t>> rating_reads{};
    std::vector<std::string> unranked_reads{};
    std::optional<std::string> debug_image{};
    std::string note{};
    bool operator==(const ScoreboardOcrDebug&) const = default;
};

constexpr auto json_record(const ScoreboardOcrDebug*) {
    using R = ScoreboardOcrDebug;
    return qivo::record("ScoreboardOcrDebug", qivo::required("captured", &R::captured),
                        qivo::required("width", &R::width), qivo::required("height", &R::height),
                        qivo::required("ocrLineCount", &R::ocr_line_count), qivo::required("ocrLines", &R::ocr_lines),
                        qivo::required("resolved", &R::resolved), qivo::required("selfRating", &R::self_rating),
                        qivo::required("ratingColumnX", &R::rating_column_x), qivo::required("frames", &R::frames),
                        qivo::required("ratingReads", &R::rating_reads),
                        qivo::required("unrankedReads", &R::unranked_reads),
                        qivo::required("debugImage", &R::debug_image), qivo::required("note", &R::note));
}

// The record as JSON text, one key or element per line, two spaces a level.
Result<std::string> scoreboard_debug_text(const ScoreboardOcrDebug& record);

// Up to 5 pictures of the game window 120 ms apart with the overlay kept
// out of them; `keep_going` is asked before every picture but the first.
std::vector<BgraImage> capture_scoreboard_burst(app::App& app, FunctionRef<bool()> keep_going,
                                                std::stop_token stop = {});

// Writes the record's text as "qivo_scoreboard.json" in the private folder
// (0600, through a temporary file and a rename); false when it could not.
bool save_scoreboard_json(std::string_view text);

// The own row's rating: the line most like `own_name` (not a rating line,
// similarity at least 0.55, the first of equal best), then the rating line
// in the column nearest its height (within 1.5 line heights).
std::optional<std::int64_t> read_self_rating(const std::optional<std::string>& own_name,
                                             const std::vector<OcrLine>& lines);

// Whether the lines show a rating column of at least 6 cells.
bool has_rating_column(const std::vector<OcrLine>& lines);

// The pass over `frames` (capture order). Never fails: problems end in the
// record's note. `write_debug` keeps the first picture, the enlarged column
// and the record in the private folder; `count_attempt` counts the pass in
// the roster's reading budget.
ScoreboardOcrDebug scoreboard_ocr_pass(app::App& app, std::span<const BgraImage> frames, bool write_debug,
                                       bool count_attempt);

}  // namespace qivo::scout
