#include <gtest/gtest.h>

#include "scout/name_match.hpp"

namespace qivo::scout {
namespace {

TEST(NameMatch, SimilarityIsTheCommonSubsequenceOverTheLongerName) {
    EXPECT_EQ(name_similarity("Kor Tanvil", "KorTanvil"), (NameSimilarity{false, 1.0f}));
    EXPECT_EQ(name_similarity("Kor Tanvil", "Tanvil"), (NameSimilarity{true, 6.0f / 9.0f}));
    EXPECT_EQ(name_similarity("Kor Tanvil", "[TAG] KorTanvil"), (NameSimilarity{false, 0.75f}));
    EXPECT_EQ(name_similarity("Kor Tanvil", "!!"), (NameSimilarity{false, 0}));
    EXPECT_EQ(name_similarity("", "Kor"), (NameSimilarity{false, 0}));
}

TEST(NameMatch, FoldsLookAlikeLettersCaseAndAccentsButNotEveryMathStyle) {
    // Fullwidth "Ｋｏｒ９" and sans-serif bold "𝗞𝗼𝗿" read as ASCII.
    EXPECT_EQ(normalise_name("\uFF2B\uFF4F\uFF52\uFF19"), "kor9");
    EXPECT_EQ(name_similarity("\U0001D5DE\U0001D5FC\U0001D5FF", "Kor").score, 1.0f);
    // Mathematical digits of every style fold to their digit.
    EXPECT_EQ(normalise_name("\U0001D7CE\U0001D7DB\U0001D7FF"), "039");
    // Script letters stay what they are.
    EXPECT_LT(name_similarity("\U0001D4A6\U0001D4B6\U0001D4C9", "Kat").score, 0.55f);
    // Both cases of an accented letter meet; punctuation and spaces never count.
    EXPECT_EQ(normalise_name("\u00C9l-\u00E9 x!"), "\u00E9l\u00E9x");
    // The full lower-case mapping may grow a character.
    EXPECT_EQ(normalise_name("\u0130"), "i\u0307");
}

OcrLine line(const char* text, float y) { return OcrLine{text, y, 100, 12}; }

OcrPersona persona(const char* name) { return OcrPersona{"7656119800000000" + std::string(1, name[0]), name, {}, false}; }

// Ten names: five at 100..180 and five at 400..480.
struct TwoTeams {
    std::vector<OcrPersona> personas;
    std::vector<OcrLine> lines;
    TwoTeams() {
        const char* names[] = {"Alderwick", "Brimstone", "Calloway", "Dunmore", "Everglade",
                               "Fairhaven", "Glenrock",  "Hollister", "Ironside", "Juniper"};
        for (int i = 0; i < 10; ++i) {
            personas.push_back(persona(names[i]));
            lines.push_back(line(names[i], static_cast<float>(i < 5 ? 100 + 20 * i : 400 + 20 * (i - 5))));
        }
    }
};

TEST(NameMatch, AssignsTwoTeamsTopDownInLineOrder) {
    TwoTeams t;
    // Lines in another order than the personas, with a rating and noise.
    std::swap(t.lines[0], t.lines[7]);
    t.lines.push_back(line("12,345", 300));
    auto got = match_lines_to_personas(t.lines, t.personas);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 10u);
    float last_y = -1;
    for (auto [p, l] : *got) {
        EXPECT_EQ(t.lines[l].text, t.personas[p].persona);
        EXPECT_GT(t.lines[l].center_y, last_y);
        last_y = t.lines[l].center_y;
    }
}

TEST(NameMatch, RejectsShapesThatAreNotTwoTeams) {
    {  // six above the space
        TwoTeams t;
        t.lines[5].center_y = 200;
        EXPECT_EQ(match_lines_to_personas(t.lines, t.personas), std::nullopt);
    }
    {  // evenly spaced
        TwoTeams t;
        for (std::size_t i = 0; i < t.lines.size(); ++i) t.lines[i].center_y = 100.0f + 20.0f * static_cast<float>(i);
        EXPECT_EQ(match_lines_to_personas(t.lines, t.personas), std::nullopt);
    }
    {  // three matches, however good
        TwoTeams t;
        t.lines.resize(3);
        EXPECT_EQ(match_lines_to_personas(t.lines, t.personas), std::nullopt);
    }
}

TEST(NameMatch, RatingsAndSharedFragmentsAreNoCandidates) {
    // A rating line never matches, even a persona of that number.
    EXPECT_EQ(persona_line_scores({line("12,345", 10)}, persona("12345")).front(), (NameSimilarity{false, 0}));

    // "Tanvil" is inside two names: no candidate for either; "KorTanvil"
    // still is for the first.
    std::vector<OcrPersona> personas = {persona("KorTanvil"), persona("TanvilRoe"), persona("Brimstone"),
                                        persona("Calloway"),  persona("Dunmore")};
    std::vector<OcrLine> lines = {line("Tanvil", 100), line("Brimstone", 120), line("Calloway", 140),
                                  line("Dunmore", 400)};
    EXPECT_EQ(match_lines_to_personas(lines, personas), std::nullopt);  // only three pairs
    lines.push_back(line("KorTanvil", 420));
    auto got = match_lines_to_personas(lines, personas);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (NameAssignment{{2, 1}, {3, 2}, {4, 3}, {0, 4}}));
}

}  // namespace
}  // namespace qivo::scout
