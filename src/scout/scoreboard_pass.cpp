/*
 * Turns a burst of scoreboard pictures into ratings and team sides. Each picture is read by OCR on
 * its own, and the readable ones are then merged by majority, so a misread in one picture can be
 * outvoted. Ratings come only from pictures with a settled rating column, while sides use every
 * picture kept. The results go to the roster and the live rating vote, and the same record
 * collects what was seen for the debug files.
 */
#include "scout/scoreboard_pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <map>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/atomic_file.hpp"
#include "core/fs.hpp"
#include "core/unicode.hpp"
#include "game/overlay.hpp"
#include "platform/text_recognizer.hpp"
#include "scout/game_state_readers.hpp"
#include "scout/live_rating.hpp"
#include "scout/name_match.hpp"
#include "scout/rating_column.hpp"
#include "scout/rating_text.hpp"
#include "scout/roster.hpp"
#include "scout/roster_scan.hpp"

namespace qivo::scout {

namespace {

constexpr float kOwnNameMinScore = 0.55F;
// Pixels a rating's left edge may lie from the column's anchor, to either side.
constexpr float kColumnReach = 90.0F;
constexpr float kOwnRowReach = 1.5F;

constexpr std::string_view kEndScreenWords[] = {"match result", "rank up", "skill rating", "match defeat",
                                                "match victory"};

// One matching line is enough to drop the picture, whatever else was read in it.
bool is_end_screen(const std::vector<OcrLine>& lines) {
    return std::ranges::any_of(lines, [](const OcrLine& l) {
        const auto lower = to_lower_full(l.text);
        return std::ranges::any_of(kEndScreenWords, [&](std::string_view w) { return lower.contains(w); });
    });
}

// The value met most often; of equal counts the largest.
template <class T>
std::optional<std::pair<T, std::size_t>> most_frequent(std::span<const T> values) {
    // The map iterates in ascending order, so >= lets a larger value replace an equally frequent
    // smaller one: 15200 twice and 15210 twice gives 15210. The count is returned too, for
    // weighing against unranked reads.
    std::map<T, std::size_t> counts;
    for (const auto& v : values) ++counts[v];
    std::optional<std::pair<T, std::size_t>> best;
    for (const auto& [v, n] : counts)
        if (!best || n >= best->second) best = std::pair{v, n};
    return best;
}

}  // namespace

Result<std::string> scoreboard_debug_text(const ScoreboardOcrDebug& record) {
    // The record is written once and parsed again only to get the indented layout; ordered_json
    // keeps the keys in the record's order. With exceptions turned off, a parse error arrives as a
    // discarded value.
    auto value = nlohmann::ordered_json::parse(write_json_text(record), nullptr, false);
    if (value.is_discarded()) return fail("the scoreboard record is not valid JSON");
    // dump can throw, and the caller expects a Result, so the exception is turned into an error
    // here.
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

std::vector<BgraImage> capture_scoreboard_burst(app::App& app, FunctionRef<bool()> keep_going, std::stop_token stop) {
    std::vector<BgraImage> pictures;
    // The pictures are taken inside the callback and kept outside it. If it does not run, the
    // result stays empty, which the pass reports as no capture.
    game::capture_without_overlay(app, stop, [&] {
        pictures = capture_burst(app, kScoreboardBurstCount, kScoreboardBurstInterval, keep_going, stop);
    });
    return pictures;
}

bool save_scoreboard_json(std::string_view text) {
    auto dir = private_dir();
    if (!dir) return false;
    const auto path = *dir / kScoreboardDebugJson;
    if (write_file_atomically(path, text)) return true;
    std::error_code ec;
    // A failed write may leave its temporary file behind. The error code is ignored because the
    // save already counts as failed.
    std::filesystem::remove(atomic_temp_path(path), ec);
    return false;
}

std::optional<std::int64_t> read_self_rating(const std::optional<std::string>& own_name,
                                             const std::vector<OcrLine>& lines) {
    if (!own_name) return std::nullopt;
    const auto x = rating_column_anchor(lines);
    if (!x) return std::nullopt;

    const OcrLine* own = nullptr;
    float own_score = 0;
    for (const auto& l : lines) {
        // Rating lines are left out, so a number cannot be taken for the player's name.
        if (parse_rating_text(l.text)) continue;
        const float score = name_similarity(*own_name, l.text).score;
        // The strict comparison keeps the first of equally similar lines.
        if (score >= kOwnNameMinScore && (!own || score > own_score)) {
            own = &l;
            own_score = score;
        }
    }
    if (!own) return std::nullopt;

    const float cy = own->center_y;
    const float reach = kOwnRowReach * own->height;
    std::optional<std::int64_t> best;
    float best_distance = 0;
    for (const auto& l : lines) {
        const float distance = std::abs(l.center_y - cy);
        if (std::abs(l.left - *x) > kColumnReach || distance > reach) continue;
        const auto rating = parse_rating_text(l.text);
        if (!rating) continue;
        if (!best || distance < best_distance) {
            best = static_cast<std::int64_t>(*rating);
            best_distance = distance;
        }
    }
    return best;
}

// Decides whether a picture may contribute ratings. On a board still being drawn, cells not yet
// shown could pass for missing ranks.
bool has_rating_column(const std::vector<OcrLine>& lines) {
    const auto x = rating_column_anchor(lines);
    return x && column_cells(lines, *x).size() >= kSettledRatingCells;
}

ScoreboardOcrDebug scoreboard_ocr_pass(app::App& app, std::span<const BgraImage> frames, bool write_debug,
                                       bool count_attempt) {
    ScoreboardOcrDebug record;
    // Returns before any debug output, as there is no picture to save.
    if (frames.empty()) {
        record.note = kNoCaptureNote;
        return record;
    }
    record.captured = true;
    record.width = frames.front().width;
    record.height = frames.front().height;

    // Saves the first picture of the burst, even if another one was read best. It also puts the
    // path into the record, so it has to run before the record is turned into text.
    auto save_picture = [&] {
        if (auto path = save_debug_jpeg(frames.front(), kScoreboardDebugImage)) record.debug_image = path->string();
    };

    auto recognizer = platform::text_recognizer(app.states());
    std::vector<ReadFrame> read;
    std::optional<std::string> last_error;
    bool end_screen = false;
    // A picture that fails, is empty or shows an end screen is skipped, and the others still
    // count. The error and the end-screen mark matter only if no picture is left.
    for (const auto& picture : frames) {
        auto lines = ocr_image(*recognizer, picture);
        if (!lines) {
            last_error = lines.error();
            continue;
        }
        if (lines->empty()) continue;
        if (is_end_screen(*lines)) {
            end_screen = true;
            continue;
        }
        read.push_back(ReadFrame{picture, std::move(*lines)});
    }
    if (read.empty()) {
        // An OCR error takes precedence over an end screen, and that over an empty reading.
        record.note = last_error ? "OCR failed: " + *last_error : end_screen ? kEndScreenNote : kNothingReadNote;
        if (write_debug) save_picture();
        return record;
    }

    record.frames = static_cast<std::int64_t>(read.size());
    // The picture with the most lines, the last of equals, supplies only the recorded lines and
    // the column position. The ratings below do not depend on this choice.
    const ReadFrame* best = &read.front();
    for (const auto& f : read)
        if (f.lines.size() >= best->lines.size()) best = &f;
    record.ocr_line_count = static_cast<std::int64_t>(best->lines.size());
    for (const auto& l : best->lines) record.ocr_lines.push_back(l.text);
    if (auto x = rating_column_anchor(best->lines)) record.rating_column_x = *x;

    const auto personas = roster_personas(app);
    auto own_team = latest_player_team(app);
    // An empty optional also differs from both names, so this covers an unknown team as well, and
    // own_team holds a value when it is dereferenced below.
    if (own_team != "T" && own_team != "CT") own_team = "CT";
    const auto own_name = latest_player_name(app);

    // Points into read, which must not grow from here on.
    std::vector<const ReadFrame*> settled;
    for (const auto& f : read)
        if (has_rating_column(f.lines)) settled.push_back(&f);

    std::vector<std::int64_t> own_reads;
    for (const auto* f : settled)
        if (auto r = read_self_rating(own_name, f->lines)) own_reads.push_back(*r);
    if (auto top = most_frequent<std::int64_t>(own_reads)) record.self_rating = top->first;

    // Without a roster only the other players are skipped; the own rating is still recorded and
    // voted on.
    if (personas.empty()) {
        record.note = kNoRosterNote;
    } else {
        const auto team_set = roster_own_team(app);
        const bool has_session = roster_has_session(app);
        bool column_debug = write_debug;
        // Players in the order first met, each with their reads in order.
        std::vector<std::pair<std::string, std::vector<RatingRead>>> per_player;
        for (const auto* f : settled) {
            for (auto& [id, r] : read_rating_column(*recognizer, *f, personas, has_session, team_set, column_debug)) {
                auto it = std::ranges::find(per_player, id, &std::pair<std::string, std::vector<RatingRead>>::first);
                if (it == per_player.end()) {
                    per_player.emplace_back(id, std::vector<RatingRead>{});
                    it = std::prev(per_player.end());
                }
                it->second.push_back(r);
            }
        }
        // Weighs each player's most frequent rating against the unranked reads, with a tie going
        // to the rating. 15000, 15000 and two unranked give 15000; 15000, 16000 and two unranked
        // give unranked, as no rating has more than one read. A player thus ends up in at most one
        // of the two lists.
        for (const auto& [id, reads] : per_player) {
            std::vector<std::int64_t> ratings;
            std::size_t unranked = 0;
            for (const auto& r : reads) {
                if (r.rating)
                    ratings.push_back(*r.rating);
                else
                    ++unranked;
            }
            if (auto top = most_frequent<std::int64_t>(ratings); top && top->second >= unranked)
                record.rating_reads.emplace_back(id, top->first);
            else if (unranked > 0)
                record.unranked_reads.push_back(id);
        }

        // Takes the unsettled pictures too, since names and sides can be legible before the
        // ratings are drawn.
        std::vector<std::vector<OcrLine>> all_lines;
        all_lines.reserve(read.size());
        for (const auto& f : read) all_lines.push_back(f.lines);
        const auto sides = read_side_assignment(all_lines, personas, *own_team,
                                                own_name ? std::optional<std::string_view>(*own_name) : std::nullopt);
        record.resolved = sides.resolved;

        roster_apply_scoreboard_ocr(app, record.rating_reads, record.unranked_reads);
        // The roster is told whether any picture had a settled column, so it can tell a pass that
        // could yield ranks from one that could not.
        if (count_attempt) roster_count_ocr_attempt(app, !settled.empty());

        record.note = settled.empty()
                          ? fmt::format("Board not fully drawn ({} frame(s), <{} rating cells) \u2014 held no ranks; "
                                        "resolved {} sides ({} names).",
                                        read.size(), kSettledRatingCells, sides.sides, sides.names)
                          : fmt::format("Merged {}/{} settled frames (hi-res column): read {} ranks ({} unranked); "
                                        "resolved {} sides ({} names).",
                                        settled.size(), read.size(), record.rating_reads.size(),
                                        record.unranked_reads.size(), sides.sides, sides.names);
    }

    // self_rating is set exactly when own_reads is not empty. All the reads are passed on, not
    // just the winner.
    if (record.self_rating) vote_live_rating(app, own_reads);

    // The picture comes first so that the saved JSON names its path. A failed save changes nothing
    // in the returned record.
    if (write_debug) {
        save_picture();
        if (auto text = scoreboard_debug_text(record)) (void)save_scoreboard_json(*text);
    }
    return record;
}

}  // namespace qivo::scout
