/*
 * Ties each roster persona to one cell of the rating column and returns what that cell says. Cells
 * come from the lines already recognised in the whole picture, supplemented by a second
 * recognition of an enlarged crop of the column. Heights in picture pixels are the shared
 * coordinate: name lines and cells are paired by vertical distance, nearest first. Whoever has no
 * name line may then be placed by elimination, within a team block when the teams can be told
 * apart, else over the whole column.
 */
#include "scout/rating_column.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scout/rating_text.hpp"
#include "scout/scoreboard_numbers.hpp"

namespace qivo::scout {

namespace {

constexpr float kColumnReach = 90;
// The crop spans 200 pixels across, from 30 left of the anchor to 170 right of it, and extends 40
// pixels beyond the first and last known cells.
constexpr float kCropLeft = 30, kCropRight = 170, kCropPad = 40;
constexpr std::int32_t kMinCrop = 8;
constexpr float kNameLeftOf = 100;
constexpr float kSameRow = 1.0f;

// The only test of what counts as a cell, shared by both passes over the column; empty means the
// text is neither a rating nor a dash.
std::optional<RatingRead> read_cell(std::string_view text) {
    if (auto n = parse_rating_text(text)) return RatingRead::of(*n);
    if (is_unranked_placeholder(text)) return RatingRead::unranked();
    return std::nullopt;
}

void sort_by_y(std::vector<ColumnCell>& cells) {
    std::stable_sort(cells.begin(), cells.end(), [](const ColumnCell& a, const ColumnCell& b) { return a.y < b.y; });
}

std::vector<float> ys_of(const std::vector<ColumnCell>& cells) {
    std::vector<float> ys;
    ys.reserve(cells.size());
    for (const auto& c : cells) ys.push_back(c.y);
    return ys;
}

// An unfilled slot means that no usable name line was found, and only such a persona may be placed
// by elimination.
struct NameSlot {
    bool filled = false;
    float score = 0;
    float y = 0;
};

// The cells of the enlarged crop of the column around `x`; none when the
// crop is too small or recognition fails.
std::vector<ColumnCell> enlarged_column_cells(platform::TextRecognizer& recognizer, const BgraImage& image, float x,
                                              const std::vector<ColumnCell>& cells1, bool& column_debug) {
    const float fw = static_cast<float>(image.width), fh = static_cast<float>(image.height);
    const std::int32_t x0 = saturate_i32(std::max(x - kCropLeft, 0.0f));
    const std::int32_t x1 = saturate_i32(std::min(x + kCropRight, fw));
    std::int32_t y0 = 0, y1 = image.height;
    // cells1 must already be sorted by y, since its ends set the crop's height: cells from 300 to
    // 620 give rows 260 to 660. Without cells the full height is used, so the second pass can
    // still find a column whose cells the first one missed.
    if (!cells1.empty()) {
        y0 = saturate_i32(std::max(cells1.front().y - kCropPad, 0.0f));
        y1 = saturate_i32(std::min(cells1.back().y + kCropPad, fh));
    }
    const std::int64_t w = static_cast<std::int64_t>(x1) - x0, h = static_cast<std::int64_t>(y1) - y0;
    std::vector<ColumnCell> cells2;
    if (w >= kMinCrop && h >= kMinCrop) {
        BgraImage crop;
        crop.width = static_cast<std::int32_t>(w);
        crop.height = static_cast<std::int32_t>(h);
        crop.pixels = crop_image(image.pixels, image.width, x0, y0, crop.width, crop.height);
        const BgraImage enlarged = enlarge_binarise(crop);
        if (column_debug) (void)save_debug_jpeg(enlarged, kColumnDebugFile);
        if (auto lines = ocr_image(recognizer, enlarged)) {
            // Heights go back to picture pixels by undoing the enlargement and adding the crop's
            // top: 150 in the enlarged crop with y0 = 260 is 150 / 3 + 260 = 310. Without this the
            // cells could not be compared with those of the first pass.
            for (const auto& line : *lines)
                if (auto read = read_cell(line.text))
                    cells2.push_back(ColumnCell{line.center_y / 3 + static_cast<float>(y0), *read});
            sort_by_y(cells2);
        }
    }
    // Cleared even when the crop was too small or the picture was not saved, so one request leads
    // to at most one attempt.
    column_debug = false;
    return cells2;
}

}  // namespace

std::vector<ColumnCell> column_cells(const std::vector<OcrLine>& lines, float x) {
    std::vector<ColumnCell> out;
    for (const auto& line : lines) {
        if (!(std::fabs(line.left - x) <= kColumnReach)) continue;
        if (auto read = read_cell(line.text)) out.push_back(ColumnCell{line.center_y, *read});
    }
    return out;
}

BgraImage enlarge_binarise(const BgraImage& crop) {
    BgraImage out;
    if (crop.width <= 0 || crop.height <= 0) return out;
    const std::size_t w = static_cast<std::size_t>(crop.width), h = static_cast<std::size_t>(crop.height);
    const std::size_t out_row = w * 3 * 4;
    out.width = crop.width * 3;
    out.height = crop.height * 3;
    out.pixels.resize(out_row * h * 3);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* src = crop.pixels.data() + y * w * 4;
        std::uint8_t* row = out.pixels.data() + y * 3 * out_row;
        for (std::size_t x = 0; x < w; ++x) {
            // The weights add up to 1000, so the threshold corresponds to a grey of 140: 139 turns
            // white and 140 black. Bright writing on a dark panel thus comes out dark on white.
            const std::uint32_t luma = 114u * src[x * 4] + 587u * src[x * 4 + 1] + 299u * src[x * 4 + 2];
            const std::uint8_t v = luma < 140000u ? 255 : 0;
            // Three output pixels of four bytes each make 12 bytes per source pixel.
            std::uint8_t* px = row + x * 12;
            for (int k = 0; k < 3; ++k, px += 4) px[0] = px[1] = px[2] = v, px[3] = 255;
        }
        // Only the first of each three output rows is computed; the other two are copies of it.
        std::memcpy(row + out_row, row, out_row);
        std::memcpy(row + 2 * out_row, row, out_row);
    }
    return out;
}

// Where both passes read the same row, the whole picture's cell wins. With whole at 100, 134 and
// 168 the pitch is 34 and the tolerance 17, so a crop cell at 117 is dropped and one at 202 is
// added. An empty whole lets every crop cell through.
std::vector<ColumnCell> merge_column_cells(const std::vector<ColumnCell>& whole, const std::vector<ColumnCell>& crop) {
    const auto ys = ys_of(whole);
    const auto pitch = median_gap(ys);
    const float tolerance = pitch ? std::max(*pitch / 2, 8.0f) : 17.0f;
    std::vector<ColumnCell> merged = whole;
    for (const auto& c : crop)
        if (std::all_of(ys.begin(), ys.end(), [&](float y) { return std::fabs(c.y - y) > tolerance; }))
            merged.push_back(c);
    sort_by_y(merged);
    return merged;
}

// The heights must be in ascending order. For 100, 134, 168, 268, 302 and a pitch of 34 the
// largest gap is 100, more than 68, so the split lies at 218.
std::optional<float> team_split_y(std::span<const float> ys, float pitch) {
    if (ys.size() < 4) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i + 1 < ys.size(); ++i)
        if (ys[i + 1] - ys[i] > ys[best + 1] - ys[best]) best = i;
    if (!(ys[best + 1] - ys[best] > 2 * pitch)) return std::nullopt;
    return (ys[best] + ys[best + 1]) / 2;
}

std::vector<std::pair<std::string, RatingRead>> read_rating_column(
    platform::TextRecognizer& recognizer, const ReadFrame& frame, const std::vector<OcrPersona>& personas,
    bool has_session, const std::optional<std::set<std::string>>& team_set, bool& column_debug) {
    const auto& lines = frame.lines;
    const auto anchor = rating_column_anchor(lines);
    if (!anchor) return {};
    const float x = *anchor;

    auto cells1 = column_cells(lines, x);
    sort_by_y(cells1);
    const auto cells2 = enlarged_column_cells(recognizer, frame.image, x, cells1, column_debug);

    const auto merged = merge_column_cells(cells1, cells2);
    if (merged.empty()) return {};
    const auto ys = ys_of(merged);
    // A pitch of 34 gives a reach of 15.3 for pairing a name with a cell and 22.95 for accepting a
    // name line at all. A persona whose name lies between the two gets a slot but no cell, and the
    // filled slot then keeps elimination from placing it.
    const float pitch = median_gap(ys).value_or(34.0f);
    const float reach = std::max(0.45f * pitch, 8.0f);
    const float near = 1.5f * reach;

    // The best name line of each persona near some cell's row.
    std::vector<NameSlot> slots(personas.size());
    for (const auto& line : lines) {
        if (parse_rating_text(line.text) || is_unranked_placeholder(line.text)) continue;
        if (!(line.left < x - kNameLeftOf)) continue;
        if (std::none_of(ys.begin(), ys.end(), [&](float y) { return std::fabs(line.center_y - y) <= near; }))
            continue;
        for (std::size_t p = 0; p < personas.size(); ++p) {
            const auto sim = name_similarity(personas[p].persona, line.text);
            // A mere fragment of the persona's name is refused however well it scores, since it
            // could belong to another player too.
            if (sim.score < 0.5f || sim.contained) continue;
            auto& slot = slots[p];
            if (!slot.filled || slot.score < sim.score) slot = NameSlot{true, sim.score, line.center_y};
        }
    }
    // Two personas whose names sit on one row: neither is placed by name.
    for (std::size_t p = 0; p < slots.size(); ++p) {
        if (!slots[p].filled) continue;
        std::vector<std::size_t> same_row;
        // The search finds p itself as well, so a size of two means one other persona shares the
        // row. Clearing the slots makes these personas open to elimination again.
        for (std::size_t q = 0; q < slots.size(); ++q)
            if (slots[q].filled && std::fabs(slots[q].y - slots[p].y) <= kSameRow) same_row.push_back(q);
        if (same_row.size() >= 2)
            for (auto q : same_row) slots[q] = NameSlot{};
    }

    const auto split = team_split_y(ys, pitch);
    // Dereferences split, so it may be called only where split is known to hold a value.
    auto block_of = [&](std::size_t cell) { return ys[cell] < *split ? 0 : 1; };

    // Closest name-to-cell pairs first.
    struct Candidate {
        std::size_t persona, cell;
        float d;
    };
    std::vector<Candidate> candidates;
    for (std::size_t p = 0; p < personas.size(); ++p) {
        if (!slots[p].filled) continue;
        for (std::size_t c = 0; c < merged.size(); ++c) {
            const float d = std::fabs(slots[p].y - ys[c]);
            if (d <= reach) candidates.push_back({p, c, d});
        }
    }
    // Equal distances keep persona order, then cell order. Taking the nearest pairs first stops a
    // loose match from claiming a cell that fits another name better.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.d < b.d; });
    std::vector<std::optional<std::size_t>> cell_of(personas.size());
    std::vector<bool> cell_taken(merged.size(), false);
    for (const auto& c : candidates) {
        if (cell_of[c.persona] || cell_taken[c.cell]) continue;
        cell_of[c.persona] = c.cell;
        cell_taken[c.cell] = true;
    }
    // Does nothing unless exactly one persona and one cell are left, because with more of either
    // the choice would be a guess.
    auto pair_lone = [&](const std::vector<std::size_t>& open_personas, const std::vector<std::size_t>& open_cells) {
        if (open_personas.size() != 1 || open_cells.size() != 1) return;
        cell_of[open_personas[0]] = open_cells[0];
        cell_taken[open_cells[0]] = true;
    };

    // Elimination: the one player left without a row takes the one row left.
    if (has_session) {
        bool by_team = false;
        if (team_set && split) {
            auto member = [&](std::size_t p) { return team_set->contains(personas[p].steam_id64); };
            // Votes on which block holds the members of team_set. A placed member in the upper
            // block or a non-member in the lower one counts for a, the reverse for b. Three
            // members and one non-member placed in the upper block give a = 3 and b = 1, so
            // orientation is 0 and members belong above; a tie also gives 0.
            std::size_t a = 0, b = 0;
            for (std::size_t p = 0; p < personas.size(); ++p) {
                if (!cell_of[p]) continue;
                const int block = block_of(*cell_of[p]);
                ((member(p) ? block == 0 : block == 1) ? a : b) += 1;
            }
            // Without a single placed persona there is no vote, and by_team stays false so that
            // the count over the whole column below can still apply.
            if (a + b > 0) {
                by_team = true;
                const int orientation = a < b ? 1 : 0;
                // Each block is settled by itself, so up to two personas can be placed here, one
                // per team.
                for (int block = 0; block < 2; ++block) {
                    std::vector<std::size_t> open_personas, open_cells;
                    for (std::size_t p = 0; p < personas.size(); ++p)
                        if (!cell_of[p] && !slots[p].filled && (member(p) ? orientation : 1 - orientation) == block)
                            open_personas.push_back(p);
                    for (std::size_t c = 0; c < merged.size(); ++c)
                        if (!cell_taken[c] && block_of(c) == block) open_cells.push_back(c);
                    pair_lone(open_personas, open_cells);
                }
            }
        }
        // Equal counts are required because a spare cell or a missing one would make the last
        // pairing unreliable.
        if (!by_team && merged.size() == personas.size()) {
            std::vector<std::size_t> open_personas, open_cells;
            for (std::size_t p = 0; p < personas.size(); ++p)
                if (!cell_of[p]) open_personas.push_back(p);
            for (std::size_t c = 0; c < merged.size(); ++c)
                if (!cell_taken[c]) open_cells.push_back(c);
            // Unlike the team pass, unplaced personas with a filled slot are counted too, so one
            // of them beside a nameless persona prevents the placement.
            if (open_personas.size() == 1 && !slots[open_personas[0]].filled) pair_lone(open_personas, open_cells);
        }
    }

    std::vector<std::pair<std::string, RatingRead>> out;
    // Personas without a cell are left out, so the result can be shorter than the roster.
    for (std::size_t p = 0; p < personas.size(); ++p)
        if (cell_of[p]) out.emplace_back(personas[p].steam_id64, merged[*cell_of[p]].read);
    return out;
}

}  // namespace qivo::scout
