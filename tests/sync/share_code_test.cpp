#include "sync/share_code.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qivo::sync {
namespace {

TEST(ShareCode, DecodesTheThreeNumbersWhereverTheHyphensStand) {
    struct Case {
        const char* code;
        ShareCodeParts expected;
    };
    const ShareCodeParts first{3230642215713767580ull, 3230647599455273103ull, 55788};
    const Case cases[] = {
        {"CSGO-GADqf-jjyJ8-cSP2r-smZRo-TO2xK", first},
        {"CSGOGADqfjjyJ8cSP2rsmZRoTO2xK", first},
        {"C-SGOGADqf-jjyJ8cSP2rsmZRoTO2xK--", first},
        {"CSGO-L9spZ-ihuov-cyhtE-kxbqa-FkBAA", {3400360672356205056ull, 3400367402569957763ull, 9725}},
        // 25 × the highest symbol is above 144 bits: only the low 144 are kept.
        {"CSGO9999999999999999999999999", {16594086201682775177ull, 9739945583464059339ull, 30792}},
        {"CSGOAAAAAAAAAAAAAAAAAAAAAAAAA", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto parts = decode_share_code(c.code);
        ASSERT_TRUE(parts) << c.code << ": " << parts.error();
        EXPECT_EQ(*parts, c.expected) << c.code;
    }
    EXPECT_EQ(first.text(), "3230642215713767580-3230647599455273103-55788");
    EXPECT_EQ((ShareCodeParts{0, 7, 0}).text(), "0-7-0");
}

TEST(ShareCode, RejectsWithTheFirstFailingCheck) {
    struct Case {
        std::string code;
        const char* error;
    };
    const Case cases[] = {
        {"csgo-GADqf-jjyJ8-cSP2r-smZRo-TO2xK", "share code must start with CSGO"},
        {" CSGO-GADqf-jjyJ8-cSP2r-smZRo-TO2xK", "share code must start with CSGO"},
        {"", "share code must start with CSGO"},
        {"CSGO-GADqf-jjyJ8-cSP2r-smZRo-TO2xK ", "share code must have 25 characters, got 26"},
        {"CSGO-GADqf-jjyJ8-cSP2r-smZRo", "share code must have 25 characters, got 20"},
        {"CSGO-GADqf-jjyJ8-cSP2r-smZRo-TO2x\xC3\xA9", "invalid share-code character: \xC3\xA9"},
        {"CSGO-GADqf-jjyJ8-cSP2r-smZRo-TO2xK\xC3\xA9", "share code must have 25 characters, got 26"},
        {"CSGO-GIDqf-jjyJ8-cSP2r-smZ0o-TO2xK", "invalid share-code character: 0"},
        {"CSGO-GADqf-jjyJ8-cSP2r-smZRo-TO2xl", "invalid share-code character: l"},
        {"CSGO-gADqf-jjyJ8-cSP2r-smZRo-TO2xK", "invalid share-code character: g"},
        {"CSGO-GADqf-jjyJ8-cSP2r-smZRo-TO2x\xFF", "invalid share-code character: \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto parts = decode_share_code(c.code);
        ASSERT_FALSE(parts) << c.code;
        EXPECT_EQ(parts.error(), c.error) << c.code;
    }
}

}  // namespace
}  // namespace qivo::sync
