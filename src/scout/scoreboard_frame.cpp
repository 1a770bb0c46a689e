/*
 * Rebuilds the whole scoreboard from the rows a scan could identify. Apart from carry_over_rows,
 * the steps share one geometry: row centres sorted by y, with the largest gap between neighbours
 * as the border between the teams. carry_over_rows and infer_missing_rows append to the caller's
 * rows, vacant_row_positions only reports places, and build_scoreboard_frame merges rows and
 * places into the frame. Evidence that is thin or contradictory yields no added row or no frame.
 */
#include "scout/scoreboard_frame.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/unicode.hpp"
#include "core/utf8_scan.hpp"
#include "scout/scoreboard_numbers.hpp"

namespace qivo::scout {

namespace {

constexpr float kBlockGap = 1.8f;      // pitches of clear space between the team blocks
// Reaches one absent row outside the known ones but not two: at a pitch of 40 the margin is 46, so
// a row 40 beyond is inside and one 80 beyond is outside.
constexpr float kBlockMargin = 1.15f;  // pitches a block reaches beyond its outer rows
constexpr float kBandJoin = 0.35f;     // pitches within which lines share a band
constexpr float kGridSlack = 0.25f;    // pitches off a whole multiple still on the grid
constexpr float kVacantHeight = 0.55f;
constexpr float kMinVacantHeight = 12.0f;

constexpr std::string_view kHeaderWords[] = {"money", "kills", "deaths", "assists", "loss bonus", "enable cursor"};

// Matches within longer lines as well, so one column title anywhere in the text is enough.
bool is_header_text(std::string_view text) {
    const std::string lower = to_lower_full(text);
    return std::any_of(std::begin(kHeaderWords), std::end(kHeaderWords),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// Twice the ASCII digits reach the number of characters.
bool is_digit_text(std::string_view text) {
    // Counts characters rather than bytes, so a multi-byte letter weighs the same as a digit.
    // "12k" passes with 4 >= 3, "a1b" fails with 2 >= 3, and an empty text passes with 0 >= 0.
    std::size_t chars = 0, digits = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8_sequence_length(text, i);
        if (text[i] >= '0' && text[i] <= '9') ++digits;
        ++chars;
        // A sequence length of 0 would leave the index where it is and the loop would never end,
        // so such a byte counts as one character.
        i += len == 0 ? 1 : len;
    }
    return 2 * digits >= chars;
}

// Whether `h` pitches is a whole number k >= 1 of pitches, give or take the
// slack.
bool whole_pitches(float h) {
    // 2.2 rounds to 2 and is 0.2 off, so it passes; 2.4 is 0.4 off and fails. Values below 0.5
    // round to 0 and are refused, since that is the same row and not a neighbour.
    const std::int32_t k = round_i32(h);
    return k >= 1 && std::fabs(h - static_cast<float>(k)) <= kGridSlack;
}

// The ends are the centres of the outermost known rows, not the edges of the blocks, which is why
// users widen them by a margin.
struct Blocks {
    float upper_start, upper_end, lower_start, lower_end;
    bool contains(float y, float margin) const {
        return (y >= upper_start - margin && y <= upper_end + margin) ||
               (y >= lower_start - margin && y <= lower_end + margin);
    }
};

// The two team blocks of the ascending values, when the largest gap between
// them is at least 1.8 pitches.
std::optional<Blocks> team_blocks(const std::vector<float>& ys, float pitch) {
    // Needs ascending input. For 100, 140, 180, 300, 340 and a pitch of 40 the gaps are 40, 40,
    // 120, 40; 120 reaches the limit of 72 at index 2, giving blocks 100 to 180 and 300 to 340.
    const auto g = gaps(ys);
    const auto largest = largest_gap(g);
    if (!largest || largest->value < kBlockGap * pitch) return std::nullopt;
    const std::size_t m = largest->index;
    return Blocks{ys[0], ys[m], ys[m + 1], ys.back()};
}

std::vector<float> sorted_ys(const std::vector<LocatedRow>& rows, float minus = 0) {
    std::vector<float> ys;
    ys.reserve(rows.size());
    for (const auto& r : rows) ys.push_back(r.y - minus);
    sort_ascending(ys);
    return ys;
}

bool has_row(const std::vector<LocatedRow>& rows, std::string_view steam_id64) {
    return std::any_of(rows.begin(), rows.end(), [&](const LocatedRow& r) { return r.steam_id64 == steam_id64; });
}

// Panel lines at about the same height, taken as one table row. y stays that of the line that
// opened the band, and one header line marks the band for good.
struct Band {
    float y;
    std::uint64_t count;
    bool header;
    std::uint8_t digit_lines;
};

}  // namespace

std::vector<float> vacant_row_positions(const std::vector<OcrLine>& panel_lines, const std::vector<LocatedRow>& rows,
                                        float pitch, std::int32_t window_top) {
    std::vector<float> out;
    if (rows.size() <= 3) return out;

    // Located rows are in screen pixels and panel lines in window pixels. Everything is compared
    // in window pixels, and the offset is added back on output.
    const float top = static_cast<float>(window_top);
    const auto ys = sorted_ys(rows, top);
    const auto blocks = team_blocks(ys, pitch);
    if (!blocks) return out;

    std::vector<Band> bands;
    for (const auto& line : panel_lines) {
        const bool header = is_header_text(line.text);
        const bool digits = is_digit_text(line.text);
        // At a pitch of 40, lines within 14 pixels join. Because a joining line does not move the
        // band's y, a chain of slightly shifted lines cannot pull it towards the next row.
        auto band = std::find_if(bands.begin(), bands.end(),
                                 [&](const Band& b) { return std::fabs(b.y - line.center_y) <= kBandJoin * pitch; });
        if (band == bands.end()) {
            bands.push_back(Band{line.center_y, 1, header, static_cast<std::uint8_t>(digits ? 1 : 0)});
            continue;
        }
        ++band->count;
        band->header = band->header || header;
        // Stops at 255 because the 8-bit count would otherwise wrap to 0 and the band would fail
        // the digit test below.
        if (digits && band->digit_lines < 255) ++band->digit_lines;
    }

    const float margin = kBlockMargin * pitch;
    for (const auto& b : bands) {
        // A player's line is expected to show at least two mostly numeric texts, which drops
        // headers and stray captions.
        if (b.count < 2 || b.header || b.digit_lines < 2) continue;
        // Within half a pitch of a located row, the band is that row itself and not a vacant one.
        if (std::any_of(ys.begin(), ys.end(), [&](float v) { return std::fabs(b.y - v) <= 0.5f * pitch; })) continue;
        if (!blocks->contains(b.y, margin)) continue;
        // One located row at a whole distance is enough, and it may belong to either block.
        if (!std::any_of(ys.begin(), ys.end(), [&](float v) { return whole_pitches(std::fabs(b.y - v) / pitch); }))
            continue;
        out.push_back(b.y + top);
    }
    return out;
}

void carry_over_rows(std::vector<LocatedRow>& rows, const std::vector<LocatedRow>& carry_rows, float pitch) {
    // The floor of 6 pixels takes over for pitches below 12, where half a pitch would be too
    // strict.
    const float tolerance = std::max(0.5f * pitch, 6.0f);
    // No side first, then the sides in byte order.
    std::map<std::optional<std::string>, std::vector<const LocatedRow*>> groups;
    for (const auto& c : carry_rows) groups[c.side].push_back(&c);

    for (const auto& [side, group] : groups) {
        std::size_t common = 0;
        bool agree = true;
        // Compares the players present in both scans. A single one that moved too far blocks the
        // whole side, since the board has then shifted or been reordered and the old heights no
        // longer hold. The negated comparison also counts a NaN as moved.
        for (const LocatedRow* c : group) {
            auto row = std::find_if(rows.begin(), rows.end(),
                                    [&](const LocatedRow& r) { return r.steam_id64 == c->steam_id64; });
            if (row == rows.end()) continue;
            ++common;
            if (!(std::fabs(row->y - c->y) <= tolerance)) agree = false;
        }
        // Rows without a known side may come from both teams, so they need one more matching
        // player as proof.
        const std::size_t needed = side ? 2 : 3;
        if (!agree || common < needed) continue;
        // Copies keep the y and panel edges of the previous scan.
        std::vector<LocatedRow> added;
        for (const LocatedRow* c : group)
            if (!has_row(rows, c->steam_id64)) added.push_back(*c);
        rows.insert(rows.end(), added.begin(), added.end());
    }
}

void infer_missing_rows(std::vector<LocatedRow>& rows, const std::vector<OcrPersona>& personas,
                        const std::vector<float>& confirmed_vacant, float pitch) {
    if (rows.size() < 4 || confirmed_vacant.empty()) return;
    // The blocks are measured once, before anything is added, so a row placed in the upper block
    // does not change the range of the lower one.
    const auto ys = sorted_ys(rows);
    const auto blocks = team_blocks(ys, pitch);
    if (!blocks) return;
    const float margin = kBlockMargin * pitch;

    const std::pair<float, float> ranges[] = {{blocks->upper_start - margin, blocks->upper_end + margin},
                                              {blocks->lower_start - margin, blocks->lower_end + margin}};
    for (const auto& [lo, hi] : ranges) {
        const auto in_range = [&](float y) { return y >= lo && y <= hi; };
        // Any row in the range with a known side names the team of the block; without one, nobody
        // can be assigned to it.
        auto anchor =
            std::find_if(rows.begin(), rows.end(), [&](const LocatedRow& r) { return in_range(r.y) && r.side; });
        if (anchor == rows.end()) continue;
        const std::string side = *anchor->side;

        std::optional<float> position;
        std::size_t positions = 0;
        // Keeps the first match but counts all of them, so that two candidates can be told from
        // one. The personas below are counted the same way.
        for (float u : confirmed_vacant)
            if (in_range(u) && positions++ == 0) position = u;
        const OcrPersona* missing = nullptr;
        std::size_t missing_count = 0;
        for (const auto& p : personas)
            if (p.side == side && !has_row(rows, p.steam_id64) && missing_count++ == 0) missing = &p;
        // With two open places or two absent players, the pairing would be arbitrary, so the block
        // is left as it is.
        if (positions != 1 || missing_count != 1) continue;
        // The panel edges stay 0. At least four rows came in and at most two are added, so the
        // median edges of a frame built from them still fall on a row that came in.
        rows.push_back(LocatedRow{missing->steam_id64, missing->persona, missing->side, *position,
                                  std::max(kVacantHeight * pitch, kMinVacantHeight), 0, 0});
    }
}

std::optional<ScoreboardFrame> build_scoreboard_frame(const std::vector<LocatedRow>& rows,
                                                      const std::vector<float>& vacant, std::string map,
                                                      std::optional<std::uint64_t> round, std::size_t persona_count,
                                                      platform::WindowRect window_rect) {
    const std::size_t n = rows.size();
    // Four rows give three gaps, so the largest gap and the median below are never empty when
    // dereferenced.
    if (n < 4) return std::nullopt;

    std::vector<const LocatedRow*> ordered;
    ordered.reserve(n);
    for (const auto& r : rows) ordered.push_back(&r);
    std::stable_sort(ordered.begin(), ordered.end(), [](const LocatedRow* a, const LocatedRow* b) {
        return std::strong_order(a->y, b->y) < 0;
    });
    std::vector<float> ys;
    ys.reserve(n);
    for (const auto* r : ordered) ys.push_back(r->y);

    const auto g = gaps(ys);
    const auto largest = largest_gap(g);
    const std::size_t o = largest->index;
    const std::size_t s = o + 1;
    const float q = *median(g);
    // For 100, 140, 180, 260, 400, 440, 480 the median gap q is 40 and the largest is 140, at
    // least 73, so the upper block has s = 4 rows and the lower one 3. The extra pixel keeps a
    // pitch of 0 from passing without a real gap.
    if (!(largest->value >= kBlockGap * q + 1.0f && s <= 5 && n - s <= 5)) return std::nullopt;

    // Each block has one side at most, and the two blocks differ.
    const auto block_side = [&](std::size_t from, std::size_t to) -> std::optional<std::optional<std::string>> {
        // The outer optional is empty when two sides clash within the block; the inner one is
        // empty when no row has a known side, which is allowed.
        std::optional<std::string> side;
        for (std::size_t i = from; i < to; ++i) {
            if (!ordered[i]->side) continue;
            if (side && *side != *ordered[i]->side) return std::nullopt;
            side = ordered[i]->side;
        }
        return side;
    };
    const auto upper = block_side(0, s), lower = block_side(s, n);
    if (!upper || !lower) return std::nullopt;
    if (*upper && *lower && **upper == **lower) return std::nullopt;

    std::vector<float> x0s, x1s;
    x0s.reserve(n);
    x1s.reserve(n);
    for (const auto* r : ordered) {
        x0s.push_back(r->x0);
        x1s.push_back(r->x1);
    }

    ScoreboardFrame frame;
    frame.rows.reserve(n + vacant.size() + 4);
    for (std::size_t i = 0; i < n; ++i)
        frame.rows.push_back(
            ScanRow{ordered[i]->persona, ordered[i]->steam_id64, ordered[i]->y, ordered[i]->height, i < s});

    std::vector<float> grid;
    // Fills holes between neighbours of one block only, never across the space between the teams.
    // In the example above, 180 to 260 is two pitches, so a place is added at 220.
    const auto fill = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i + 1 < to; ++i) {
            const float r = (ys[i + 1] - ys[i]) / q;
            const std::int32_t k = round_i32(r);
            // A hole that is not close to a whole number of pitches is left open. With a pitch of
            // 0 the ratio is infinite or NaN and is refused here too.
            if (k < 2 || !(std::fabs(r - static_cast<float>(k)) <= kGridSlack)) continue;
            for (std::int32_t j = 1; j < k; ++j) grid.push_back(ys[i] + static_cast<float>(j) * q);
        }
    };
    fill(0, s);
    fill(s, n);

    const float split = (ys[o] + ys[o + 1]) * 0.5f;
    const float vacant_height = std::max(kVacantHeight * q, kMinVacantHeight);
    // Also compares with vacant rows added before, so the order of the two loops below matters: a
    // place seen at 223 goes in first and the computed 220 is then dropped as taken.
    const auto add_vacant = [&](float y) {
        const bool taken = std::any_of(frame.rows.begin(), frame.rows.end(),
                                       [&](const ScanRow& item) { return std::fabs(item.y - y) <= 0.5f * q; });
        if (!taken) frame.rows.push_back(ScanRow{std::string(), std::nullopt, y, vacant_height, split > y});
    };
    for (float y : vacant) add_vacant(y);
    for (float y : grid) add_vacant(y);
    // Vacant rows were appended at the end, and first_y and last_y below rely on the order by y.
    std::stable_sort(frame.rows.begin(), frame.rows.end(),
                     [](const ScanRow& a, const ScanRow& b) { return std::strong_order(a.y, b.y) < 0; });

    frame.map = std::move(map);
    frame.window_rect = window_rect;
    frame.round = round;
    frame.panel_x0 = *median(x0s);
    frame.panel_x1 = *median(x1s);
    frame.first_y = frame.rows.front().y;
    frame.last_y = frame.rows.back().y;
    frame.pitch = q;
    // Only identified players count, not vacant rows. With 12 personas 10 rows suffice, and with 7
    // personas 7 do.
    frame.complete = n >= std::min<std::size_t>(persona_count, 10);
    return frame;
}

}  // namespace qivo::scout
