/*
 * Checks how located scoreboard rows become a frame of two teams, and how rows that could not be
 * read are filled in. The helpers build rows from y positions and sides, so a case is mostly a
 * list of numbers. The first tests go through build_scoreboard_frame; the later ones call the
 * single steps that find or add rows. The steps that add rows change the vector they are given, so
 * a test copies its rows wherever it needs them again. Positions are screen pixels, except in
 * recognised lines, which count from the window's top.
 */
#include "scout/scoreboard_frame.hpp"

#include <gtest/gtest.h>

namespace qivo::scout {
namespace {

// Half a pitch is 20 px and a filled-in row is 0.55 * 40 = 22 px high. build_scoreboard_frame is
// not given this value and has to find it from the rows.
constexpr float kPitch = 40;
const platform::WindowRect kWindow{0, 100, 1920, 1180};

// Each row is 20 high and spans x 100 to 900, which is where the panel edges expected of the frame
// come from.
LocatedRow row(std::string id, float y, std::optional<std::string> side = std::nullopt) {
    return LocatedRow{id, "p" + id, std::move(side), y, 20, 100, 900};
}

// Rows at the given screen y, ids "1", "2", ... in order; the first `upper`
// rows have side `a`, the rest side `b`.
std::vector<LocatedRow> rows_at(std::initializer_list<float> ys, std::size_t upper = 0,
                                std::optional<std::string> a = std::nullopt,
                                std::optional<std::string> b = std::nullopt) {
    std::vector<LocatedRow> out;
    std::size_t i = 0;
    for (float y : ys) {
        // With the default `upper` of 0 each row takes `b`, so a call with positions alone gives
        // rows without a side.
        out.push_back(row(std::to_string(i + 1), y, i < upper ? a : b));
        ++i;
    }
    return out;
}

std::optional<ScoreboardFrame> frame_of(const std::vector<LocatedRow>& rows, std::size_t personas,
                                        const std::vector<float>& vacant = {}) {
    return build_scoreboard_frame(rows, vacant, "de_mirage", 7, personas, kWindow);
}

std::vector<float> ys_of(const ScoreboardFrame& f, bool vacant_only = false) {
    std::vector<float> out;
    // Located rows carry a steam_id64; rows filled in from vacant positions or from the grid do
    // not, and that is how they are told apart.
    for (const auto& r : f.rows)
        if (!vacant_only || !r.steam_id64) out.push_back(r.y);
    return out;
}

TEST(ScoreboardFrame, TwoFullTeamsThreePitchesApartAreComplete) {
    // Five and five, the second block three pitches below the first.
    const auto rows = rows_at({200, 240, 280, 320, 360, 480, 520, 560, 600, 640}, 5, "CT", "T");
    // Ten located rows are complete even when twelve personas are known, so more personas than
    // rows on the board do not hold the frame back.
    for (std::size_t personas : {10u, 12u}) {
        auto f = frame_of(rows, personas);
        ASSERT_TRUE(f) << personas;
        EXPECT_TRUE(f->complete) << personas;
        EXPECT_EQ(f->rows.size(), 10u);
        EXPECT_EQ(f->pitch, kPitch);
        EXPECT_EQ(f->first_y, 200);
        EXPECT_EQ(f->last_y, 640);
        EXPECT_EQ(f->panel_x0, 100);
        EXPECT_EQ(f->panel_x1, 900);
        EXPECT_EQ(f->map, "de_mirage");
        EXPECT_EQ(f->round, 7u);
        EXPECT_EQ(f->window_rect, kWindow);
        for (std::size_t i = 0; i < f->rows.size(); ++i) {
            EXPECT_EQ(f->rows[i].top, i < 5) << i;
            EXPECT_EQ(f->rows[i].steam_id64, std::to_string(i + 1));
            EXPECT_EQ(f->rows[i].label, "p" + std::to_string(i + 1));
        }
    }
    EXPECT_FALSE(frame_of(rows_at({200, 240, 280, 480, 520, 560, 600, 640}), 10)->complete) << "8 of 10 located";
}

TEST(ScoreboardFrame, VacantPositionsFillTheMissingRows) {
    const auto rows = rows_at({200, 240, 480, 520});
    // 205 lies within half a pitch of a located row; 600 and 615 are one row.
    const std::vector<float> vacant = {280, 320, 205, 560, 600, 615};
    // The vacant positions go in unsorted, and the frame must still come out ordered by y: 205 is
    // dropped as 5 px from row 200, and 615 joins 600.
    auto f = frame_of(rows, 4, vacant);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->complete);
    EXPECT_EQ(ys_of(*f), (std::vector<float>{200, 240, 280, 320, 480, 520, 560, 600}));
    EXPECT_EQ(ys_of(*f, true), (std::vector<float>{280, 320, 560, 600}));
    for (const auto& r : f->rows) {
        if (r.steam_id64) continue;
        EXPECT_EQ(r.label, "");
        EXPECT_EQ(r.height, 22) << "0.55 pitch, at least 12";
        // 360 is half way between the located rows 240 and 480, so 280 and 320 belong to the upper
        // team and 560 and 600 to the lower.
        EXPECT_EQ(r.top, r.y < 360) << r.y;
    }
    // The frame again has eight rows, but filled-in rows do not count towards completeness.
    EXPECT_FALSE(frame_of(rows, 5, vacant)->complete) << "4 located of 5 personas";
}

TEST(ScoreboardFrame, GridRowsOnlyAtWholePitches) {
    // 280 to 364 is 2.1 pitches: one grid row between; 280 to 372 is 2.3: none.
    auto near_whole = frame_of(rows_at({200, 240, 280, 364, 500, 540}), 10);
    ASSERT_TRUE(near_whole);
    // The grid row sits one whole pitch below 280, not in the middle between 280 and 364, which
    // would be 322.
    EXPECT_EQ(ys_of(*near_whole, true), (std::vector<float>{320}));
    EXPECT_TRUE(near_whole->rows[3].top);

    // A gap off the grid does not refuse the frame; it only leaves the gap unfilled.
    auto off_grid = frame_of(rows_at({200, 240, 280, 372, 500, 540}), 10);
    ASSERT_TRUE(off_grid);
    EXPECT_TRUE(ys_of(*off_grid, true).empty());
}

TEST(ScoreboardFrame, RefusesRowsThatAreNotTwoConsistentTeams) {
    struct Case {
        const char* what;
        std::vector<LocatedRow> rows;
        bool frame;
    };
    // Changed after building, because rows_at gives one side to the whole upper block.
    auto mixed_upper = rows_at({200, 240, 480, 520}, 2, "CT", "T");
    mixed_upper[1].side = "T";
    // Four rows in two blocks are the least that gives a frame here, and a block holds at most
    // five. Sides may be absent, but where present they must agree within a block and differ
    // between the blocks.
    const Case cases[] = {
        {"three rows", rows_at({200, 240, 480}), false},
        {"no clear space", rows_at({200, 240, 280, 320}), false},
        {"six above the space", rows_at({200, 240, 280, 320, 360, 400, 600, 640}), false},
        {"sides A and B in one block", mixed_upper, false},
        {"the same side in both blocks", rows_at({200, 240, 480, 520}, 2, "CT", "CT"), false},
        {"opposite sides", rows_at({200, 240, 480, 520}, 2, "CT", "T"), true},
        {"one block without a side", rows_at({200, 240, 480, 520}, 2, "CT"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_of(c.rows, 4).has_value(), c.frame) << c.what;
}

// Located rows at window y 200..360 (one missing at 280) and 480..640, the
// window's top at 100.
class VacantRows : public ::testing::Test {
protected:
    std::vector<LocatedRow> rows = rows_at({300, 340, 420, 460, 580, 620, 660, 700, 740});

    static std::vector<OcrLine> band(float y, std::initializer_list<const char*> texts) {
        std::vector<OcrLine> out;
        float dy = 0;
        for (const char* t : texts) {
            out.push_back(OcrLine{t, y + dy, 0, 18});
            // The offsets run 0, 3, -3, 6, -6, so the lines of one row differ a little in height
            // and must still be grouped as one band.
            dy = dy > 0 ? -dy : -dy + 3;  // spread within the band
        }
        return out;
    }
};

TEST_F(VacantRows, OnlyPlayerLikeBandsOnThePitchGridInsideABlock) {
    struct Case {
        const char* what;
        std::vector<OcrLine> lines;
        std::vector<float> vacant;  // screen y
    };
    // A player's band needs at least two digit lines and no header word. Its window y plus 100
    // must fall on a whole pitch: 280 gives 380, two pitches below 300, while 296 gives 396, which
    // is 1.4 pitches below 340.
    const Case cases[] = {
        {"an unnamed player's line", band(280, {"Stranger", "12", "5", "$800"}), {380}},
        {"a line below the lower block", band(680, {"Stranger", "7", "9"}), {780}},
        {"the header", band(280, {"Kills", "12", "5"}), {}},
        {"a header word in any case", band(280, {"x", "LOSS BONUS", "12", "5"}), {}},
        {"one line", band(280, {"12"}), {}},
        {"one digit line", band(280, {"Stranger", "Tag", "5"}), {}},
        {"beside a located row", band(250, {"x", "1", "2"}), {}},
        {"off the pitch grid", band(296, {"x", "1", "2"}), {}},
        {"outside both blocks", band(760, {"x", "1", "2"}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(vacant_row_positions(c.lines, rows, kPitch, 100), c.vacant) << c.what;

    // This band is accepted in the first case above, so only the located rows can cause the empty
    // results.
    const auto line = band(280, {"Stranger", "12", "5"});
    EXPECT_TRUE(vacant_row_positions(line, rows_at({300, 340, 580}), kPitch, 100).empty()) << "three rows";
    EXPECT_TRUE(vacant_row_positions(line, rows_at({300, 340, 380, 420}), kPitch, 100).empty()) << "one block";
}

TEST(CarryOver, BringsBackASideOnlyWhenItsRowsStayedPut) {
    // b1 and n1 must not come back, since no case finds a row of their groups. a4 stands last so
    // that carry.back() is a row that does return.
    const std::vector<LocatedRow> carry = {row("a1", 302, "CT"), row("a2", 338, "CT"), row("a3", 380, "CT"),
                                           row("b1", 600, "T"),   row("n1", 700),        row("a4", 420, "CT")};
    struct Case {
        const char* what;
        std::vector<LocatedRow> rows;
        std::vector<std::string> added;
    };
    // The tolerance is half a pitch, 20 px: a1 at 322 is exactly 20 from 302 and counts, while a2
    // at 359 is 21 from 338 and does not.
    const Case cases[] = {
        {"two of side A within the tolerance", {row("a1", 300, "CT"), row("a2", 340, "CT")}, {"a3", "a4"}},
        {"at the tolerance", {row("a1", 322, "CT"), row("a2", 340, "CT")}, {"a3", "a4"}},
        {"one moved further", {row("a1", 300, "CT"), row("a2", 359, "CT")}, {}},
        {"only one found", {row("a1", 300, "CT")}, {}},
    };
    for (const auto& c : cases) {
        auto rows = c.rows;
        carry_over_rows(rows, carry, kPitch);
        std::vector<std::string> added;
        // Carried rows are appended, so whatever lies past the original size was added.
        for (std::size_t i = c.rows.size(); i < rows.size(); ++i) added.push_back(rows[i].steam_id64);
        EXPECT_EQ(added, c.added) << c.what;
        if (!added.empty()) {
            EXPECT_EQ(rows.back(), carry.back()) << "carried unchanged";
        }
    }

    // Rows without a side need three in common; a small pitch still allows 6.
    const std::vector<LocatedRow> sideless = {row("n1", 100), row("n2", 120), row("n3", 140), row("n4", 160)};
    // Both rows are 5 px off, within the 6 allowed, so it is their number that stops the carry.
    // Half of the pitch 4 would allow only 2.
    std::vector<LocatedRow> two = {row("n1", 105), row("n2", 125)};
    carry_over_rows(two, sideless, 4);
    EXPECT_EQ(two.size(), 2u);
    std::vector<LocatedRow> three = {row("n1", 106), row("n2", 120), row("n3", 140)};
    carry_over_rows(three, sideless, 4);
    ASSERT_EQ(three.size(), 4u);
    EXPECT_EQ(three.back().steam_id64, "n4");
}

TEST(InferMissing, PlacesTheOneMissingPersonaAtTheOneConfirmedPlace) {
    const auto rows = rows_at({200, 240, 280, 320, 480, 520, 560, 600}, 4, "CT", "T");
    std::vector<OcrPersona> personas;
    for (int i = 1; i <= 8; ++i) personas.push_back({std::to_string(i), "p" + std::to_string(i), i <= 4 ? "CT" : "T", false});
    personas.push_back({"c5", "Fifth", "CT", false});

    auto one = rows;
    infer_missing_rows(one, personas, {360}, kPitch);
    ASSERT_EQ(one.size(), 9u);
    // The inferred row takes its id, name and side from the persona and its y from the confirmed
    // place. The height is 0.55 * 40 = 22, and the horizontal extent stays 0.
    EXPECT_EQ(one.back(), (LocatedRow{"c5", "Fifth", "CT", 360, 22, 0, 0}));

    auto two_missing = rows;
    auto more = personas;
    more.push_back({"c6", "Sixth", "CT", false});
    infer_missing_rows(two_missing, more, {360}, kPitch);
    EXPECT_EQ(two_missing.size(), 8u) << "one place, two missing personas";

    auto two_places = rows;
    // 360 and 160 are each one pitch beyond an end of the upper block, so nothing decides between
    // them and no row is added.
    infer_missing_rows(two_places, personas, {360, 160}, kPitch);
    EXPECT_EQ(two_places.size(), 8u) << "two places, one missing persona";

    auto nothing_confirmed = rows;
    infer_missing_rows(nothing_confirmed, personas, {}, kPitch);
    EXPECT_EQ(nothing_confirmed.size(), 8u);
}

}  // namespace
}  // namespace qivo::scout
