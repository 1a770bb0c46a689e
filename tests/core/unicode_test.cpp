#include <gtest/gtest.h>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace qivo {
namespace {

TEST(Unicode, LossyDecodingReplacesEachMaximalBadSubpart) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xff" "b", "a\uFFFDb"},
        {"\xe2\x82" "x", "\uFFFDx"},            // truncated three-byte sequence: one replacement
        {"\xe0\x80\x80", "\uFFFD\uFFFD\uFFFD"},  // overlong: each byte on its own
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"end\xf0\x9f\x98", "end\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Unicode, FullLowerCaseMappingIsLocaleFree) {
    EXPECT_EQ(to_lower_full("CS2.EXE"), "cs2.exe");
    EXPECT_EQ(to_lower_full("\u0130stanbul.EXE"), "i\u0307stanbul.exe");  // İ maps to two scalars
    EXPECT_EQ(to_lower_full("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");  // final sigma
    EXPECT_EQ(to_lower_full("\xff" "A"), "\uFFFDa");
}

TEST(Text, WhiteSpaceSplittingUsesUnicodeWhiteSpace) {
    EXPECT_EQ(split_ws("  a\u00a0bc\u3000\td  "), (std::vector<std::string_view>{"a", "bc", "d"}));
    EXPECT_TRUE(split_ws(" \u2003 ").empty());
    EXPECT_EQ(trim_start_ws("\u2003 x y "), "x y ");
}

}  // namespace
}  // namespace qivo
