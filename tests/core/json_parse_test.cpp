// Reading JSON text: the grammar and its failure texts, repeated keys (kept,
// last value, refused), the flat list of values and the scan of a settings
// object for repeats.
#include "core/json_parse.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/json_flat.hpp"

namespace qivo {
namespace {

// The value of a flat list, as parse_json builds it (of a repeated key the
// last value).
json value_of(const FlatJson& doc, std::size_t index = 0) {
    const FlatJsonValue& v = doc.at(index);
    switch (v.kind) {
        case JsonKind::null: return nullptr;
        case JsonKind::boolean: return v.boolean;
        case JsonKind::integer: return v.integer;
        case JsonKind::unsigned_integer: return v.unsigned_integer;
        case JsonKind::floating: return v.number;
        case JsonKind::string: return std::string(v.text);
        case JsonKind::array: {
            json out = json::array();
            doc.for_each_child(index, [&](std::size_t i) { out.push_back(value_of(doc, i)); });
            return out;
        }
        case JsonKind::object: {
            json out = json::object();
            doc.for_each_child(index, [&](std::size_t i) { out[std::string(doc.at(i).key)] = value_of(doc, i); });
            return out;
        }
    }
    return nullptr;
}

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
        EXPECT_EQ(parse_json_flat(c.text).error(), c.error) << c.text;
    }
}

TEST(JsonParse, NestingIsBoundedSoHostileTextCannotExhaustTheStack) {
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_json_node(ok).has_value());
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(parse_json_node(deep).error(), "recursion limit exceeded at line 1 column 129");
    EXPECT_EQ(parse_json_flat(deep).error(), "recursion limit exceeded at line 1 column 129");
    const std::string very_deep(1'000'000, '{');
    EXPECT_FALSE(parse_json(very_deep).has_value());
    EXPECT_FALSE(parse_json_flat(very_deep).has_value());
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
        // So does the flat list, value and all.
        auto flat = parse_json_flat(c.text);
        ASSERT_TRUE(flat.has_value());
        EXPECT_EQ(flat->at(0).kind, c.kind) << c.text;
        EXPECT_EQ(value_of(*flat).dump(), value->dump()) << c.text;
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

TEST(JsonParse, FlatListViewsTheTextAndReadsAsTheValueDoes) {
    const std::string text =
        R"({"plain":"de_mirage","utf8":"é😀","esc\u0061ped":"\"q\"\n","n":[1,-2,2.5,true,false,null,[],{}],)"
        R"("deep":{"a":{"b":[{"c":"x"}]}},"last":{"k":1},"last":{"j":2}})";
    auto flat = parse_json_flat(text);
    ASSERT_TRUE(flat.has_value()) << flat.error();
    EXPECT_EQ(value_of(*flat), *parse_json(text));

    // Strings and names without escapes are views of the text; escaped ones
    // are kept by the list, read out.
    auto in_text = [&](std::string_view v) { return v.data() >= text.data() && v.data() < text.data() + text.size(); };
    const auto plain = flat->find(0, "plain");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(in_text(flat->at(*plain).text));
    EXPECT_TRUE(in_text(flat->at(*plain).key));
    EXPECT_EQ(flat->text_at({"utf8"}), "é😀");
    EXPECT_TRUE(in_text(*flat->text_at({"utf8"})));
    const auto escaped = flat->find(0, "escaped");
    ASSERT_TRUE(escaped);
    EXPECT_FALSE(in_text(flat->at(*escaped).key));
    EXPECT_EQ(flat->at(*escaped).text, "\"q\"\n");
    EXPECT_FALSE(in_text(flat->at(*escaped).text));

    // Members in text order, repeats kept; find gives the last, as the value
    // keeps it; a path stops at a non-object or a missing member.
    std::vector<std::string_view> keys;
    flat->for_each_child(0, [&](std::size_t i) { keys.push_back(flat->at(i).key); });
    EXPECT_EQ(keys, (std::vector<std::string_view>{"plain", "utf8", "escaped", "n", "deep", "last", "last"}));
    const auto last = flat->find_path({"last", "j"});
    ASSERT_TRUE(last);
    EXPECT_EQ(flat->at(*last).unsigned_integer, 2u);
    EXPECT_FALSE(flat->find_path({"last", "k"}));
    EXPECT_FALSE(flat->find_path({"plain", "x"}));
    EXPECT_FALSE(flat->find_path({"n", "0"}));
    EXPECT_EQ(flat->text_at({"deep", "a"}), std::nullopt) << "an object is no text";
    EXPECT_EQ(flat->find_path({}), 0u);

    // Moved, the escaped texts stay where the views point.
    FlatJson moved = std::move(*flat);
    EXPECT_EQ(moved.at(*escaped).text, "\"q\"\n");
    EXPECT_FALSE(parse_json_flat("[1]")->find(0, "x"));
}

// Texts in every layout the reader meets: spaces of every kind around every
// token, empty and nested containers, and strings whose end, escape or
// multi-byte letter falls on either side of a sixteen-byte block, also at the
// very end of the text. The flat list reads each as the value does, and
// gives a name only to the members of objects.
TEST(JsonParse, FlatListReadsEveryLayoutAsTheValueDoes) {
    std::vector<std::string> texts = {
        " \t\r\n{ \t\"a\" \n: \r[ 1 ,\t{ \"k\" : [ ] , \"e\":{ } } , 2 ] ,\"b\" : null } \n",
        R"([{"a":{"b":1}},3,[{"c":[]},4],"x",{"d":[{"e":5}]},6])",
        R"({"a":[[[[[[[[[[[[[[[[[[[[{"z":"deep"}]]]]]]]]]]]]]]]]]]]],"b":[],"c":{}})",
        R"("lone")", "7", "-0.5e+3", "true", "[]", "{}",
    };
    for (std::size_t n : {1, 14, 15, 16, 17, 31, 32, 33}) {
        const std::string run(n, 'x');
        texts.push_back("\"" + run + "\"");
        texts.push_back("{\"" + run + "\":\"" + run + "\\n" + run + "\",\"k\":\"" + run + "é" + run + "\"}");
        texts.push_back("[\"" + run + "\\u00e9\",\"" + run + "😀\",\"" + run + "\"]");
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        auto flat = parse_json_flat(text);
        ASSERT_TRUE(flat.has_value()) << flat.error();
        EXPECT_EQ(value_of(*flat).dump(), parse_json(text)->dump());
        EXPECT_EQ(flat->at(0).key, "");
        for (std::size_t i = 0; i < flat->values().size(); ++i) {
            const JsonKind kind = flat->at(i).kind;
            if (kind != JsonKind::array && kind != JsonKind::object) continue;
            flat->for_each_child(i, [&](std::size_t child) {
                if (kind == JsonKind::array) EXPECT_EQ(flat->at(child).key, "") << "element " << child;
                else EXPECT_NE(flat->at(child).key, "") << "member " << child;
            });
        }
    }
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
