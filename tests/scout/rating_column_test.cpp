/*
 * Checks how a scoreboard's rating column is found, read and tied to players by id. The helpers
 * lay out recognized lines on a blank picture, so text and position alone decide the outcome.
 * Tests of the pairing go through read(), which passes the frame to read_rating_column with a
 * scripted recognizer standing in for the enlarged crop; the others call that function or its
 * steps directly.
 */
#include "scout/rating_column.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using Reads = std::vector<std::pair<std::string, RatingRead>>;

// Recognition of the enlarged column: answers the lines given (centre y in
// the enlarged picture, left x) and notes the size of each picture.
class ColumnRecognizer final : public platform::TextRecognizer {
public:
    struct Line {
        std::string text;
        float y;
    };
    // Without lines the crop adds nothing, so the result rests on the picture's own lines.
    ColumnRecognizer() = default;
    explicit ColumnRecognizer(std::vector<Line> lines) : lines_(std::move(lines)) {}
    Result<std::vector<platform::RecognizedLine>> recognize(const BgraImage& image) override {
        sizes.emplace_back(image.width, image.height);
        std::vector<platform::RecognizedLine> out;
        // The box is 20 high and starts 10 above, so its middle falls on the scripted y.
        for (const auto& l : lines_) out.push_back({l.text, {platform::WordBox{30, l.y - 10, 60, 20}}});
        return out;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;

private:
    std::vector<Line> lines_;
};

OcrLine line(std::string text, float y, float left) { return OcrLine{std::move(text), y, left, 18}; }

OcrPersona persona(std::string id, std::string name) { return OcrPersona{std::move(id), std::move(name), {}, false}; }

BgraImage blank(std::int32_t w = 1400, std::int32_t h = 900) {
    return BgraImage{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0), w, h};
}

const char* const kNames[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo",
                              "Foxtrot", "Golf", "Hotel", "India", "Juliett"};

std::vector<OcrPersona> ten_personas() {
    std::vector<OcrPersona> out;
    for (int i = 0; i < 10; ++i) out.push_back(persona(std::to_string(i + 1), kNames[i]));
    return out;
}

// With two blocks row 4 is at 260 and row 5 at 380, three pitches apart; a team split needs more
// than two.
float row_y(int i, bool two_blocks = false) { return 100.0f + 40.0f * i + (two_blocks && i >= 5 ? 80.0f : 0.0f); }

// Ratings 10000 + 100·i in the column at x 1000, one row every 40 px from
// y 100 (a gap of 120 between the fifth and sixth row when `two_blocks`).
std::vector<OcrLine> column(int rows, bool two_blocks = false) {
    std::vector<OcrLine> out;
    for (int i = 0; i < rows; ++i)
        out.push_back(line(std::to_string(10000 + 100 * i), row_y(i, two_blocks), 1000));
    return out;
}

// The recognizer is a copy, so sizes it notes do not reach the caller; tests that need them, or
// the debug flag, call read_rating_column themselves.
Reads read(const std::vector<OcrLine>& lines, const std::vector<OcrPersona>& personas, bool has_session = false,
           std::optional<std::set<std::string>> team = std::nullopt, ColumnRecognizer recognizer = ColumnRecognizer()) {
    bool debug = false;
    return read_rating_column(recognizer, ReadFrame{blank(), lines}, personas, has_session, team, debug);
}

// Each source pixel becomes a 3 by 3 block. The weights are in thousandths: grey 140 gives 140000,
// and one step less in the first byte, blue, takes off 114. The threshold itself still counts as
// light.
TEST(RatingColumn, EnlargesThreeTimesAndTurnsLightTextBlack) {
    BgraImage crop{{140, 140, 140, 255, 139, 140, 140, 255}, 2, 1};
    const auto big = enlarge_binarise(crop);
    ASSERT_EQ(big.width, 6);
    ASSERT_EQ(big.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            const auto* px = big.pixels.data() + (y * 6 + x) * 4;
            const std::uint8_t v = x < 3 ? 0 : 255;  // 140000 exactly is black; 114 less is white
            EXPECT_EQ((std::array{px[0], px[1], px[2], px[3]}), (std::array<std::uint8_t, 4>{v, v, v, 255}))
                << x << "," << y;
        }
}

// The crop runs from 30 left of the anchor to 170 right of it, cut at the picture's edges, then
// grows threefold. Anchor 700 gives 670 to 870, so 200; anchor 1350 would end at 1520 and is cut
// to 1400, leaving 80.
TEST(RatingColumn, TheCropStaysInsideThePicture) {
    struct Case {
        float anchor;
        std::pair<std::int32_t, std::int32_t> size;
    } cases[] = {
        {20, {3 * 190, 3 * 120}},            // from x 0 to 20 + 170, rows 100..140 padded by 40
        {1400 - 50, {3 * 80, 3 * 120}},      // from anchor − 30 to the right edge
        {700, {3 * 200, 3 * 120}},
    };
    for (const auto& c : cases) {
        ColumnRecognizer recognizer;
        bool debug = false;
        // Two ratings share the anchor because a single one makes no column, and then nothing
        // would be cropped.
        read_rating_column(recognizer,
                           ReadFrame{blank(), {line("12000", 100, c.anchor), line("13000", 140, c.anchor)}},
                           ten_personas(), false, std::nullopt, debug);
        ASSERT_EQ(recognizer.sizes.size(), 1u) << c.anchor;
        EXPECT_EQ(recognizer.sizes[0], c.size) << c.anchor;
    }
}

// A crop cell within the tolerance of a picture cell is the same row read twice and is dropped.
// The tolerance follows the row pitch within limits: half of 60 is 30, but a pitch of 10 gives 8,
// not 5. It is inclusive: with 17, the cell at 117 is dropped beside 100 and 118 stays.
TEST(RatingColumn, CropCellsFillOnlyRowsThePictureMissed) {
    auto cells = [](std::initializer_list<float> ys) {
        std::vector<ColumnCell> out;
        for (float y : ys) out.push_back({y, RatingRead::of(static_cast<std::int64_t>(y))});
        return out;
    };
    auto ys = [](const std::vector<ColumnCell>& merged) {
        std::vector<float> out;
        for (const auto& c : merged) out.push_back(c.y);
        return out;
    };
    // Rows 10 apart: tolerance 8.
    EXPECT_EQ(ys(merge_column_cells(cells({100, 110, 120}), cells({122, 129}))),
              (std::vector<float>{100, 110, 120, 129}));
    // Rows 60 apart: tolerance 30.
    EXPECT_EQ(ys(merge_column_cells(cells({100, 160, 220}), cells({240, 251, 40}))),
              (std::vector<float>{40, 100, 160, 220, 251}));
    // One row: tolerance 17.
    EXPECT_EQ(ys(merge_column_cells(cells({100}), cells({117, 118}))), (std::vector<float>{100, 118}));
    // With no picture cells to compare against, both crop cells stay although only 4 apart, and
    // come out sorted.
    EXPECT_EQ(ys(merge_column_cells({}, cells({5, 1}))), (std::vector<float>{1, 5}));
}

// The helper's rating for the erased row is 10200, so Charlie's 14000 can only come from the crop:
// its line at (180 − 60) · 3 = 360 maps back to 360 / 3 + 60 = 180. The crop's 10000 falls on a
// row already read.
TEST(RatingColumn, TheEnlargedColumnReadsARowThePictureMissed) {
    auto lines = column(5);
    lines.erase(lines.begin() + 2);  // the row at y 180 is not read in the picture
    lines.push_back(line("Charlie", row_y(2), 700));
    lines.push_back(line("Alpha", row_y(0), 700));
    // The crop starts at y 60; its lines are three times as far down.
    ColumnRecognizer recognizer(std::vector<ColumnRecognizer::Line>{{"14,000", (row_y(2) - 60) * 3},
                                                                    {"10000", (row_y(0) - 60) * 3}});
    EXPECT_EQ(read(lines, ten_personas(), false, std::nullopt, recognizer),
              (Reads{{"1", RatingRead::of(10000)}, {"3", RatingRead::of(14000)}}));
}

// The column stands at 1000, so the limit for a name lies about 100 px to its left.
TEST(RatingColumn, NameLinesMustStandWellLeftOfTheColumn) {
    for (float left : {901.0f, 899.0f}) {
        auto lines = column(3);
        lines.push_back(line("Bravo", row_y(1), left));
        const auto reads = read(lines, ten_personas());
        EXPECT_EQ(reads.empty(), left > 900) << left;
        if (!reads.empty()) {
            EXPECT_EQ(reads, (Reads{{"2", RatingRead::of(10100)}}));
        }
    }
}

// The dash sits 10 px off the ratings and still counts as a cell. It yields an explicit unranked
// entry, unlike the three rated rows, which have no name beside them and yield no entry.
TEST(RatingColumn, ADashIsAPlayerWithoutRating) {
    auto lines = column(3);
    lines.push_back(line("\u2014", row_y(3), 1010));
    lines.push_back(line("Delta", row_y(3), 700));
    EXPECT_EQ(read(lines, ten_personas()), (Reads{{"4", RatingRead::unranked()}}));
}

// At 100.5 Bravo shares Alpha's row, and neither gets the rating although Alpha is nearer. At 140
// each has a row and both are read.
TEST(RatingColumn, TwoPersonasOnOneRowAreBothLeftOut) {
    for (float bravo_y : {row_y(0) + 0.5f, row_y(1)}) {
        auto lines = column(3);
        lines.push_back(line("Alpha", row_y(0), 700));
        lines.push_back(line("Bravo", bravo_y, 500));
        const auto reads = read(lines, ten_personas());
        EXPECT_EQ(reads.size(), bravo_y == row_y(1) ? 2u : 0u) << bravo_y;
    }
}

// Nine names take nine rows, leaving Juliett and the row at 460 for each other. A name line for
// Juliett anywhere rules that out, since the player was then seen and not merely unread.
TEST(RatingColumn, TheLastPlayerTakesTheLastRowOnlyWithASessionAndNoNameLine) {
    struct Case {
        const char* what;
        bool has_session;
        bool juliett_named_elsewhere;
        bool placed;
    } cases[] = {
        {"session, no name line", true, false, true},
        {"no session", false, false, false},
        {"a name line that lost its row", true, true, false},
    };
    for (const auto& c : cases) {
        auto lines = column(10);
        for (int i = 0; i < 9; ++i) lines.push_back(line(kNames[i], row_y(i), 600));
        // Closer to Alpha's row than anything else, but Alpha's own name sits on it.
        if (c.juliett_named_elsewhere) lines.push_back(line("Juliett", row_y(0) + 5, 400));
        const auto reads = read(lines, ten_personas(), c.has_session);
        ASSERT_EQ(reads.size(), c.placed ? 10u : 9u) << c.what;
        if (c.placed) {
            EXPECT_EQ(reads.back(), (std::pair<std::string, RatingRead>{"10", RatingRead::of(10900)}));
        }
    }
}

// Echo and Juliett both lack a name line and the rows at 260 and 540 are both free. The team set
// leaves one candidate per block: id 5 above, id 10 below.
TEST(RatingColumn, TheTeamSetPlacesOneMissingPlayerPerBlock) {
    auto lines = column(10, /*two_blocks=*/true);
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) lines.push_back(line(kNames[i], row_y(i, true), 600));
    const std::set<std::string> own_team = {"1", "2", "3", "4", "5"};
    const auto reads = read(lines, ten_personas(), true, own_team);
    ASSERT_EQ(reads.size(), 10u);
    // Index 4 shows that a placed player is not appended behind the eight named ones.
    EXPECT_EQ(reads[4], (std::pair<std::string, RatingRead>{"5", RatingRead::of(10400)}));
    EXPECT_EQ(reads[9], (std::pair<std::string, RatingRead>{"10", RatingRead::of(10900)}));
}

// The limit is strict: at pitch 30 a gap of 60 does not split, while 61 does, at the middle, (90 +
// 151) / 2 = 120.5. Three rows give no split even with gaps of ten pitches.
TEST(RatingColumn, TeamsPartOnlyAtAGapOfMoreThanTwoPitches) {
    const std::vector<float> even = {0, 30, 60, 90, 150, 180};
    EXPECT_EQ(team_split_y(even, 30), std::nullopt);
    const std::vector<float> wide = {0, 30, 60, 90, 151, 181};
    EXPECT_EQ(team_split_y(wide, 30), 120.5f);
    const std::vector<float> three = {0, 100, 200};
    EXPECT_EQ(team_split_y(three, 10), std::nullopt);
}

// The debug flag is passed by reference and used up by the pass that writes the picture; a pass
// that finds no column leaves it set for the next one.
TEST(RatingColumn, OnePassWritesOneColumnPicture) {
    qivo::testing::TempDir tmp;
    qivo::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.path().c_str());
    const auto picture = tmp / "qivo" / "qivo_scoreboard_col.jpg";
    ColumnRecognizer recognizer;
    bool debug = true;

    read_rating_column(recognizer, ReadFrame{blank(), {line("Alpha", 100, 600)}}, ten_personas(), false,
                       std::nullopt, debug);
    EXPECT_TRUE(debug) << "no column, the flag is kept";
    EXPECT_FALSE(std::filesystem::exists(picture));

    read_rating_column(recognizer, ReadFrame{blank(), column(3)}, ten_personas(), false, std::nullopt, debug);
    EXPECT_FALSE(debug);
    EXPECT_TRUE(std::filesystem::exists(picture));
    // Removed so that a second write by the third pass would show.
    std::filesystem::remove(picture);
    read_rating_column(recognizer, ReadFrame{blank(), column(3)}, ten_personas(), false, std::nullopt, debug);
    EXPECT_FALSE(std::filesystem::exists(picture));
}

}  // namespace
}  // namespace qivo::scout
