// Reading JSON text: the grammar and its failure texts, repeated keys (kept,
// last value, refused) and the scan of a settings object for repeats.
#include "core/json_parse.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qivo {
namespace {

TEST(JsonParse, SyntaxFailuresNameWhatAndWhere) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 1"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},  // overlong '/'
        {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 2"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 2"},
        {R"("\udc00")", "invalid unicode code point at line 1 column 2"},
        {"{\n  \"a\": [1,\n    tru3]\n}", "expected ident at line 3 column 8"},
        {"// comment\n1", "expected value at line 1 column 1"},
    };
    for (const Case& c : cases) {
        auto node = parse_json_node(c.text);
        ASSERT_FALSE(node.has_value()) << c.text;
        EXPECT_EQ(node.error(), c.error) << c.text;
        // The three results share the grammar and its texts.
        EXPECT_EQ(parse_json(c.text).error(), c.error) << c.text;
        EXPECT_EQ(parse_json_strict(c.text).error(), c.error) << c.text;
    }
}

TEST(JsonParse, NestingIsBoundedSoHostileTextCannotExhaustTheStack) {
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_json_node(ok).has_value());
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(parse_json_node(deep).error(), "recursion limit exceeded at line 1 column 129");
    const std::string very_deep(1'000'000, '{');
    EXPECT_FALSE(parse_json(very_deep).has_value());
}

TEST(JsonParse, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        JsonKind kind;
        std::string dumped;
    };
    const std::vector<Case> cases = {
        {"0", JsonKind::unsigned_integer, "0"},
        {"-0", JsonKind::integer, "0"},
        {"18446744073709551615", JsonKind::unsigned_integer, "18446744073709551615"},
        {"18446744073709551616", JsonKind::floating, "1.8446744073709552e19"},
        {"-9223372036854775808", JsonKind::integer, "-9223372036854775808"},
        {"-9223372036854775809", JsonKind::floating, "-9.223372036854776e18"},
        {"10.0", JsonKind::floating, "10.0"},
        {"1E2", JsonKind::floating, "100.0"},
        {"-2.5e-3", JsonKind::floating, "-0.0025"},
        {"1e-400", JsonKind::floating, "0.0"},
        {"0.0000000000000000000000000000000000000000000000000000000000000000001e-300", JsonKind::floating, "0.0"},
    };
    for (const Case& c : cases) {
        auto node = parse_json_node(c.text);
        ASSERT_TRUE(node.has_value()) << c.text << ": " << node.error();
        EXPECT_EQ(node->kind, c.kind) << c.text;
        EXPECT_EQ(JsonView(*node).dump(), c.dumped) << c.text;
        // The value form agrees on the kind.
        auto value = parse_json(c.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(JsonView(*value).kind(), c.kind) << c.text;
    }
}

TEST(JsonParse, StringsDecodeEscapesAndKeepUtf8) {
    auto v = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀", "\u0000"])");
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ((*v)[0], "\"\\/\b\f\n\r\t");
    EXPECT_EQ((*v)[1], "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ((*v)[2], (*v)[1]);
    EXPECT_EQ((*v)[3].get<std::string>(), std::string(1, '\0'));
}

TEST(JsonParse, RepeatedKeysKeptLastOrRefused) {
    const std::string text = R"({"b":1,"a":{"k":1,"k":2},"b":[{"x":true},{"x":false}]})";

    // As written: text order, repeats kept.
    auto node = parse_json_node(text);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->keys, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(node->items[1].keys, (std::vector<std::string>{"k", "k"}));
    EXPECT_EQ(JsonView(*node).dump(), text);
    // find() gives the last of a repeated key, as the value keeps it.
    EXPECT_EQ(JsonView(*node).find("b")->dump(), R"([{"x":true},{"x":false}])");

    // As a value: the last counts, keys in byte order.
    auto value = parse_json(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), R"({"a":{"k":2},"b":[{"x":true},{"x":false}]})");
    json copied;
    JsonView(*node).copy_to(copied);
    EXPECT_EQ(copied, *value);

    // Strict: the first repeat in text order fails, naming its own key.
    EXPECT_EQ(parse_json_strict(text).error(), "duplicate field `k`");
    EXPECT_EQ(parse_json_strict(R"({"a":1,"b":2,"a":1})").error(), "duplicate field `a`");
    EXPECT_EQ(parse_json_strict(R"([{"t":"applied","payload":{"nonce":"n","ok":true,"ok":false}}])").error(),
              "duplicate field `ok`");
    // The same key in sibling objects is no repeat.
    auto fine = parse_json_strict(R"({"a":{"k":1},"b":{"k":1},"c":[{"k":1},{"k":2}]})");
    EXPECT_TRUE(fine.has_value());
}

TEST(JsonParse, TopLevelKeysHoldingARepeat) {
    struct Case {
        std::string text;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {R"({"steam":{"apiKey":"a","apiKey":"b"},"network":{"proxyMode":"off"},)"
         R"("deck":[{"x":1,"x":2}],"hud":{"a":{"b":1,"b":2}},"gsi":{"token":"t"}})",
         {"deck", "hud", "steam"}},
        // A repeated top-level key is not itself a repeat inside; its last
        // value is the one kept and the one that counts.
        {R"({"a":1,"a":2})", {}},
        {R"({"a":{"k":1,"k":1},"a":{}})", {}},
        {R"({"a":{},"a":{"k":1,"k":2}})", {"a"}},
        {R"({})", {}},
        {R"([{"k":1,"k":2}])", {}},
        {R"("text")", {}},
    };
    for (const Case& c : cases) {
        auto keys = top_level_keys_with_repeats(c.text);
        ASSERT_TRUE(keys.has_value()) << c.text;
        EXPECT_EQ(*keys, c.keys) << c.text;
    }
    EXPECT_EQ(top_level_keys_with_repeats(R"({"a":)").error(), "EOF while parsing a value at line 1 column 5");
}

}  // namespace
}  // namespace qivo
