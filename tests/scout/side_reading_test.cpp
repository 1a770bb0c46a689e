#include "scout/side_reading.hpp"

#include <gtest/gtest.h>

namespace qivo::scout {
namespace {

const char* const kSideNames[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo",
                              "Foxtrot", "Golf", "Hotel", "India", "Juliett"};

// Personas 1..10 named as above; `self` (1-based, 0: none) is the user.
std::vector<OcrPersona> personas(int self = 0) {
    std::vector<OcrPersona> out;
    for (int i = 0; i < 10; ++i) out.push_back(OcrPersona{std::to_string(i + 1), kSideNames[i], {}, i + 1 == self});
    return out;
}

// The name lines of persona i (0-based) at each y, in order, with a rating
// line beside each.
std::vector<OcrLine> rows(std::initializer_list<std::pair<int, float>> at) {
    std::vector<OcrLine> out;
    for (auto [i, y] : at) {
        out.push_back(OcrLine{kSideNames[i], y, 600, 18});
        out.push_back(OcrLine{"15,000", y, 1000, 18});
    }
    return out;
}

SideReading sides_of(std::vector<std::vector<OcrLine>> frames, int self = 0, std::string_view own_team = "CT",
                     std::optional<std::string_view> own_name = std::nullopt) {
    return read_side_assignment(frames, personas(self), own_team, own_name);
}

std::vector<std::string> sides(const SideReading& r) {
    std::vector<std::string> out;
    for (const auto& s : r.resolved) out.push_back(s.steam_id64 + " " + s.side);
    return out;
}

TEST(SideReading, FourNamesAroundAClearGapMakeTwoTeams) {
    EXPECT_EQ(sides_of({rows({{0, 100}, {1, 130}, {5, 220}})}), SideReading{}) << "three names are too few";

    const auto four = rows({{0, 100}, {1, 130}, {5, 220}, {6, 250}});
    auto r = sides_of({four});
    EXPECT_EQ(sides(r), (std::vector<std::string>{"1 CT", "2 CT", "6 T", "7 T"}));
    EXPECT_EQ(r.sides, 4u);
    EXPECT_EQ(r.names, 4u);

    r = sides_of({four}, /*self=*/1);
    EXPECT_EQ(sides(r), (std::vector<std::string>{"2 CT", "6 T", "7 T"})) << "the user is left out";
    EXPECT_EQ(r.names, 3u);
    EXPECT_EQ(read_side_assignment(std::vector<std::vector<OcrLine>>{four}, personas(), "T", std::nullopt).resolved.front().side, "T");
}

TEST(SideReading, TheGapMustBeClearlyWiderThanThePitch) {
    // Rows 30 apart: the median gap is 30 and a gap must reach 55.
    for (float gap : {60.0f, 54.0f}) {
        const float below = 90 + gap;
        auto r = sides_of({rows({{0, 0}, {1, 30}, {2, 60}, {3, 90}, {5, below}, {6, below + 30}, {7, below + 60}})});
        EXPECT_EQ(r.sides, gap == 60 ? 7u : 0u) << gap;
    }
    // Six rows above the gap is no scoreboard.
    auto r = sides_of({rows({{0, 0}, {1, 30}, {2, 60}, {3, 90}, {4, 120}, {5, 150}, {6, 300}})});
    EXPECT_EQ(r, SideReading{});
}

TEST(SideReading, TheUsersRowTellsWhichBlockIsTheirTeam) {
    // Matched as a roster player in the lower block.
    auto r = sides_of({rows({{0, 100}, {1, 130}, {5, 220}, {6, 250}, {7, 280}})}, /*self=*/8);
    EXPECT_EQ(sides(r), (std::vector<std::string>{"1 T", "2 T", "6 CT", "7 CT"}));

    // Not in the roster list, but the own name read on a line below the gap.
    auto lines = rows({{0, 100}, {1, 130}, {5, 220}, {6, 250}});
    lines.push_back(OcrLine{"xXSniperXx", 280, 600, 18});
    r = sides_of({lines}, 0, "CT", "xXSniperXx");
    EXPECT_EQ(sides(r), (std::vector<std::string>{"1 T", "2 T", "6 CT", "7 CT"}));
    // Found nowhere: the upper block is the user's.
    r = sides_of({rows({{0, 100}, {1, 130}, {5, 220}, {6, 250}})}, 0, "CT", "xXSniperXx");
    EXPECT_EQ(sides(r), (std::vector<std::string>{"1 CT", "2 CT", "6 T", "7 T"}));
}

TEST(SideReading, TheFrameWithMostNamesWinsTheLaterOfEqualOnes) {
    const auto early = rows({{0, 100}, {1, 130}, {2, 160}, {5, 250}, {6, 280}, {7, 310}, {8, 340}});
    const auto late = rows({{0, 100}, {1, 130}, {2, 160}, {3, 190}, {5, 280}, {6, 310}, {7, 340}});
    const auto failing = rows({{0, 100}, {1, 130}});
    auto r = sides_of({early, late, failing});
    EXPECT_EQ(r.names, 7u);
    EXPECT_EQ(sides(r), (std::vector<std::string>{"1 CT", "2 CT", "3 CT", "4 CT", "6 T", "7 T", "8 T"}));
}

}  // namespace
}  // namespace qivo::scout
