/*
 * Pins down the text helpers by exact input and output: white-space trimming and splitting over
 * UTF-8 bytes, strict integer parsing, HTML escaping, and the text made from an operating system
 * error. The white-space helpers judge bytes by the whole character they form, so a fragment of a
 * space counts as content and comes through unchanged.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "core/result.hpp"

namespace qivo {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_ws("  a b \t\r\n"), "a b");
    EXPECT_EQ(trim_ws("\u00a0\u3000x\u2003"), "x");
    EXPECT_EQ(trim_ws("\u200bx"), "\u200bx");  // zero-width space is not white space
    EXPECT_EQ(trim_ws(" \n "), "");
    EXPECT_EQ(trim_ws("é "), "é");
}

TEST(Text, IllFormedBytesAreNeverWhiteSpace) {
    // An overlong form of U+0020, a lone continuation byte, a cut U+3000.
    EXPECT_EQ(trim_ws("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");
    EXPECT_EQ(trim_ws(" \xA0 x \x80 "), "\xA0 x \x80");
    EXPECT_EQ(trim_ws("x\xE3\x80 "), "x\xE3\x80");
    // U+3000 is E3 80 80. The whole one is removed from the start here and from the end below, and
    // the cut one, E3 80, stays.
    EXPECT_EQ(trim_start_ws("\u3000\xE3\x80"), "\xE3\x80");
    EXPECT_EQ(trim_end_ws("\xE3\x80\u3000"), "\xE3\x80");
    EXPECT_EQ(white_space_length_at("a\u2028", 1), 3u);
    EXPECT_EQ(white_space_length_at("a\xC0\xA0", 1), 0u);
    EXPECT_EQ(white_space_length_at("a", 1), 0u);
    // U+3000 and U+00A0 separate, while E3 80 and C0 A0 stay inside their pieces. The literal is
    // broken before c because the compiler would take that letter as part of the hex escape.
    EXPECT_EQ(split_ws("\u3000a\xE3\x80\u00a0b\xC0\xA0" "c  "),
              (std::vector<std::string_view>{"a\xE3\x80", "b\xC0\xA0" "c"}));
    EXPECT_EQ(split_ws(" \t "), std::vector<std::string_view>{});
}

TEST(Text, IntegerParsingTable) {
    EXPECT_EQ(parse_integer_trimmed<std::uint64_t>(" +5 "), 5u);
    EXPECT_EQ(parse_integer_trimmed<std::uint64_t>("abc"), std::nullopt);
    EXPECT_EQ(parse_integer_trimmed<std::uint64_t>("-1"), std::nullopt);
    EXPECT_EQ(parse_integer_trimmed<std::uint64_t>("+"), std::nullopt);
    EXPECT_EQ(parse_integer_trimmed<std::uint64_t>("5 5"), std::nullopt);
    EXPECT_EQ(parse_integer_trimmed<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
    // One past the largest 64-bit value, then one past the largest 32-bit value: overflow gives
    // nullopt, not a wrapped number.
    EXPECT_EQ(parse_integer_trimmed<std::uint64_t>("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_integer_trimmed<std::uint32_t>("4294967296"), std::nullopt);
    EXPECT_EQ(parse_integer_trimmed<std::int64_t>("-42"), -42);
    // Only one sign is taken. The smallest value below must parse although its magnitude does not
    // fit a positive int64.
    EXPECT_EQ(parse_integer_trimmed<std::int64_t>("+-42"), std::nullopt);
    EXPECT_EQ(parse_integer_trimmed<std::int64_t>("-9223372036854775808"), INT64_MIN);
}

// Every character that ends element text or a quoted attribute is an entity;
// the rest (letters, other punctuation, any UTF-8 sequence) passes as it is.
TEST(Text, HtmlEscapeHoldsInTextAndInEitherAttributeQuote) {
    // Input that already looks escaped is escaped again: only its ampersand changes, and the
    // letters after it stay.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"\"", "&quot;"},
        {"'", "&#39;"},
        {"&lt;", "&amp;lt;"},
        {"&amp;", "&amp;amp;"},
        {"a\" onload=\"x", "a&quot; onload=&quot;x"},
        {"' onclick='y", "&#39; onclick=&#39;y"},
        {"</b><script>", "&lt;/b&gt;&lt;script&gt;"},
        {"de_dust2 = 100% `ok` /\\ ; é 🎉", "de_dust2 = 100% `ok` /\\ ; é 🎉"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(html_escape(in), out) << in;
}

TEST(Result, OsErrorTextCarriesTheCode) {
    // The number is the errno value, 2 for ENOENT and 13 for EACCES, whether it came as an int or
    // an error_code.
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace qivo
