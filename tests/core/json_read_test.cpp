// The free-standing readers and writers: what command arguments are read
// with, one value at a time, and how values are described and written.
#include "core/json_read.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json_parse.hpp"
#include "core/json_record.hpp"

namespace qivo {

enum class Tier { g, pg, pg13, r };
constexpr auto json_enum_names(Tier) { return std::to_array<std::string_view>({"g", "pg", "pg-13", "r"}); }

enum class Solo { only };
constexpr auto json_enum_names(Solo) { return std::to_array<std::string_view>({"only"}); }

namespace {

json parsed(std::string_view text) { return parse_json(text).value(); }

template <class T>
std::string read_outcome(std::string_view text) {
    auto r = read_json<T>(parsed(text));
    if (!r) return r.error();
    return "ok " + write_json_text(*r);
}

TEST(JsonRead, DescriptionsOfFoundValues) {
    struct Case {
        const char* json;
        const char* found;
    };
    const std::vector<Case> cases = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"0", "integer `0`"},
        {"-42", "integer `-42`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"10.0", "floating point `10.0`"},
        {"0.1", "floating point `0.1`"},
        {"-1.5e-7", "floating point `-1.5e-7`"},
        {"1e300", "floating point `1e300`"},
        {"[]", "sequence"},
        {"{}", "map"},
        {R"("plain")", R"(string "plain")"},
        {R"("q\"b\\n\nt\tr\r0\u0000c\u0001d\u007fé")", R"(string "q\"b\\n\nt\tr\r0\0c\u{1}d\u{7f}é")"},
    };
    for (const Case& c : cases) {
        const json v = parsed(c.json);
        EXPECT_EQ(describe_json(v), c.found) << c.json;
        EXPECT_EQ(invalid_type(v, "unit"), std::string("invalid type: ") + c.found + ", expected unit");
    }
}

TEST(JsonRead, IntegerWidthsAndFloats) {
    struct Case {
        std::string outcome;
        std::string want;
    };
    const std::vector<Case> cases = {
        {read_outcome<std::int8_t>("-128"), "ok -128"},
        {read_outcome<std::int8_t>("128"), "invalid value: integer `128`, expected i8"},
        {read_outcome<std::int16_t>("-32769"), "invalid value: integer `-32769`, expected i16"},
        {read_outcome<std::int32_t>("2147483648"), "invalid value: integer `2147483648`, expected i32"},
        {read_outcome<std::int64_t>("9223372036854775808"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {read_outcome<std::uint8_t>("256"), "invalid value: integer `256`, expected u8"},
        {read_outcome<std::uint16_t>("65535"), "ok 65535"},
        {read_outcome<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16"},
        {read_outcome<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
        {read_outcome<std::uint64_t>("18446744073709551615"), "ok 18446744073709551615"},
        {read_outcome<std::uint64_t>("-9223372036854775808"),
         "invalid value: integer `-9223372036854775808`, expected u64"},
        {read_outcome<std::uint64_t>("5.0"), "invalid type: floating point `5.0`, expected u64"},
        {read_outcome<std::uint64_t>(R"("10")"), R"(invalid type: string "10", expected u64)"},
        {read_outcome<double>("12"), "ok 12.0"},
        {read_outcome<double>("-3"), "ok -3.0"},
        {read_outcome<double>("12.5"), "ok 12.5"},
        {read_outcome<double>("18446744073709551615"), "ok 1.8446744073709552e19"},
        {read_outcome<double>(R"("12")"), R"(invalid type: string "12", expected f64)"},
        {read_outcome<double>("null"), "invalid type: null, expected f64"},
        {read_outcome<float>("80"), "ok 80.0"},
        {read_outcome<float>("0.1"), "ok 0.1"},
        {read_outcome<float>("1e300"), "ok null"},  // beyond a float: infinite, written as null
        {read_outcome<float>("true"), "invalid type: boolean `true`, expected f32"},
        {read_outcome<bool>("1"), "invalid type: integer `1`, expected a boolean"},
        {read_outcome<std::string>("{}"), "invalid type: map, expected a string"},
        {read_outcome<std::optional<std::int64_t>>("null"), "ok null"},
        {read_outcome<std::optional<std::int64_t>>("1.5"), "invalid type: floating point `1.5`, expected i64"},
        {read_outcome<std::vector<std::int64_t>>("[1,-2]"), "ok [1,-2]"},
        {read_outcome<std::vector<std::int64_t>>("{}"), "invalid type: map, expected a sequence"},
        {read_outcome<std::map<std::string, bool>>(R"({"b":true,"a":false})"), R"(ok {"a":false,"b":true})"},
        {read_outcome<std::map<std::string, bool>>("[]"), "invalid type: sequence, expected a map"},
        {read_outcome<std::map<std::string, bool>>(R"({"a":0})"), "invalid type: integer `0`, expected a boolean"},
        {read_outcome<json>(R"({"any":[1,"x",null]})"), R"(ok {"any":[1,"x",null]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.outcome, c.want);
    // The named readers are the same readers.
    EXPECT_EQ(read_i64(parsed("10.0")).error(), "invalid type: floating point `10.0`, expected i64");
    EXPECT_EQ(read_u32(parsed("4294967296")).error(), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read_u16(parsed("-1")).error(), "invalid value: integer `-1`, expected u16");
    EXPECT_EQ(read_string(parsed("10")).error(), "invalid type: integer `10`, expected a string");
    EXPECT_EQ(read_i64(json(std::int64_t{-3})).value(), -3);
    EXPECT_EQ(read_u32(json(7)).value(), 7u);  // a json built from int holds a signed integer
}

TEST(JsonRead, EnumerationNamesAndTheirListing) {
    EXPECT_EQ(read_outcome<Tier>(R"("pg-13")"), R"(ok "pg-13")");
    EXPECT_EQ(read_outcome<Tier>(R"({"r":null})"), R"(ok "r")");
    EXPECT_EQ(read_outcome<Tier>(R"("PG")"), "unknown variant `PG`, expected one of `g`, `pg`, `pg-13`, `r`");
    EXPECT_EQ(read_outcome<Tier>(R"({"R":null})"), "unknown variant `R`, expected one of `g`, `pg`, `pg-13`, `r`");
    EXPECT_EQ(read_outcome<Solo>(R"("x")"), "unknown variant `x`, expected `only`");
    EXPECT_EQ(read_outcome<Tier>("1.5"), "invalid type: floating point `1.5`, expected string or map");
    EXPECT_EQ(enum_name(Tier::pg13), "pg-13");
    EXPECT_EQ(enum_from_name<Tier>("pg-13"), Tier::pg13);
    EXPECT_EQ(enum_from_name<Tier>("PG-13"), std::nullopt);
    EXPECT_EQ(unknown_variant("x", {}), "unknown variant `x`, there are no variants");
}

TEST(JsonRead, NumbersAsWritten) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> doubles = {
        {0.0, "0.0"},         {-0.0, "-0.0"},          {1.0, "1.0"},       {10.0, "10.0"},
        {-3.25, "-3.25"},     {0.1, "0.1"},            {1e15, "1000000000000000.0"},
        {1e16, "1e16"},       {1.5e16, "1.5e16"},      {123456789012.345, "123456789012.345"},
        {0.0001, "0.0001"},   {0.00001, "0.00001"},   {0.000001, "1e-6"},       {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const Case& c : doubles) EXPECT_EQ(format_json_number(c.value), c.text) << c.text;
    EXPECT_EQ(format_json_number(0.1f), "0.1");
    EXPECT_EQ(format_json_number(100.0f), "100.0");
    EXPECT_EQ(format_json_number(16777216.0f), "16777216.0");
    EXPECT_EQ(format_json_number(3.4028235e38f), "3.4028235e38");

    // Whatever is written reads back as the same value.
    for (double d : {0.1, 1e16, 1.5e-7, 5e-324, 123456789012.345, -1e-5})
        EXPECT_EQ(parsed(format_json_number(d)).get<double>(), d);
}

TEST(JsonRead, TextWriterEscapesAndMendsText) {
    // Control characters escaped, non-ASCII kept, bytes that are not UTF-8
    // replaced so that the text stays valid JSON.
    const std::string raw = std::string("a\"\\\b\f\n\r\t\x01\x1f\x7f é") + "\xff" + "z";
    const std::string text = write_json_text(raw);
    EXPECT_EQ(text, "\"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é\xEF\xBF\xBDz\"");
    EXPECT_EQ(parsed(text).get<std::string>(), "a\"\\\b\f\n\r\t\x01\x1f\x7f é\xEF\xBF\xBDz");
    // The value form holds the same mended text, so it can be written out.
    EXPECT_EQ(to_json_value(raw).dump(), text);
    EXPECT_EQ(write_json_text(std::numeric_limits<double>::quiet_NaN()), "null");
}

}  // namespace
}  // namespace qivo
