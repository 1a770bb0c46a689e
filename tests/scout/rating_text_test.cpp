/*
 * Checks the text rules beneath the rating column: which recognized strings are ratings, which
 * stand for an unranked player, and where the lefts of the rating lines place the column. The
 * anchor counts only lines that parse as ratings, so it depends on the parsing rules tested first.
 */
#include <gtest/gtest.h>

#include "scout/rating_text.hpp"

namespace qivo::scout {
namespace {

// The upper limit of 40000 is inclusive. Look-alikes fold to digits, so "l2 345" becomes 12345,
// but capital L is no look-alike and "1L000" fails.
TEST(RatingText, ReadsRatingsThroughLookAlikeLettersAndRejectsTheRest) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> rating;
    };
    const Case cases[] = {
        {"12,345", 12345},  {"l2 345", 12345},  {"1O 5OO", 10500}, {"I OOO", 1000},   {"1,000", 1000},
        {"40000", 40000},   {"  9.999\t", 9999},
        // One word needs two real digits; several words do not.
        {"1,OOO", {}},      {"IOOO", {}},
        // Out of range, too short, too long, money, unknown letters.
        {"40001", {}},      {"OO12", {}},       {"54321", {}},     {"$12,345", {}},   {"12,345$", {}},
        {"123", {}},        {"123456", {}},     {"12 3456", {}},   {"1L000", {}},     {"12 3x5", {}},
        {"", {}},           {" \t ", {}},       {"１２３４", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_rating_text(c.text), c.rating) << '"' << c.text << '"';

    // The second field counts real digits, none here, as all three are folded letters. An empty
    // token folds to an empty result, while a character that cannot be folded gives no result at
    // all.
    EXPECT_EQ(normalise_rating_token("sB.g"), (FoldedToken{"586", 0}));
    EXPECT_EQ(normalise_rating_token(""), (FoldedToken{"", 0}));
    EXPECT_EQ(normalise_rating_token("1$"), std::nullopt);
}

TEST(RatingText, UnrankedPlaceholderIsOnlyDashes) {
    // "_" and "__": the dashes of a 1600 x 900 scoreboard as Tesseract reads them.
    for (const char* text : {"---", "\u2013 \u2013", "~", " \u2014\u2212- ", "_", "__", "\u2010\u2011", "\u2015"})
        EXPECT_TRUE(is_unranked_placeholder(text)) << text;
    // Blank text is not a placeholder, one foreign character spoils the dashes, and a stray byte
    // that is not valid UTF-8 is rejected too.
    for (const char* text : {"-5-", "", "  ", "--a", "_a", "\xff-", "\u2016"}) EXPECT_FALSE(is_unranked_placeholder(text)) << text;
}

TEST(RatingText, ColumnAnchorIsTheUpperMedianOfTheFirstRunOfTwo) {
    const auto lines = [](std::initializer_list<float> lefts) {
        std::vector<OcrLine> out;
        for (float left : lefts) out.push_back(OcrLine{"12,345", 10, left, 12});
        return out;
    };
    EXPECT_EQ(rating_column_anchor(lines({100, 400, 405})), 405.0f);
    EXPECT_EQ(rating_column_anchor(lines({100, 300, 500})), std::nullopt);
    // Sorted, the lefts are 10, 60, 95, 101, 500. The run is measured from its first member, so
    // 101 stays out although it is only 6 from 95; with it the median would be 95.
    EXPECT_EQ(rating_column_anchor(lines({500, 10, 60, 95, 101})), 60.0f);  // run 10, 60, 95
    EXPECT_EQ(rating_column_anchor(lines({100})), std::nullopt);

    // Lines that are not ratings do not count.
    auto mixed = lines({100, 400});
    // At 402 this line would form a run with 400 if it counted.
    mixed.push_back(OcrLine{"KorTanvil", 10, 402, 12});
    EXPECT_EQ(rating_column_anchor(mixed), std::nullopt);
}

}  // namespace
}  // namespace qivo::scout
