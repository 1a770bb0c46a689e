/*
 * Checks lower-casing and white-space splitting on UTF-8 text beyond ASCII.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace qivo {
namespace {

TEST(Unicode, FullLowerCaseMappingIsLocaleFree) {
    EXPECT_EQ(to_lower_full("CS2.EXE"), "cs2.exe");
    EXPECT_EQ(to_lower_full("\u0130stanbul.EXE"), "i\u0307stanbul.exe");  // İ maps to two scalars
    // The last sigma ends the word, so it becomes ς, not σ.
    EXPECT_EQ(to_lower_full("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");  // final sigma
    // The lone FF and the cut E2 82 each become one U+FFFD.
    EXPECT_EQ(to_lower_full("\xff" "A\xe2\x82" "B"), "\uFFFDa\uFFFDb");
}

TEST(Text, WhiteSpaceSplittingUsesUnicodeWhiteSpace) {
    EXPECT_EQ(split_ws("  a\u00a0bc\u3000\td  "), (std::vector<std::string_view>{"a", "bc", "d"}));
    EXPECT_TRUE(split_ws(" \u2003 ").empty());
    EXPECT_EQ(trim_start_ws("\u2003 x y "), "x y ");
}

}  // namespace
}  // namespace qivo
