// The record layer's reading rules and failure texts, read from a JSON value
// and from JSON text, in object and array form, and both written forms.
#include "core/json_record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qivo::sample {

enum class Sender { streamer, bot };
constexpr auto json_enum_names(Sender) { return std::to_array<std::string_view>({"streamer", "bot"}); }

enum class Op { gt, gte, lt, lte, eq, neq };
constexpr auto json_enum_names(Op) {
    return std::to_array<std::string_view>({"gt", "gte", "lt", "lte", "eq", "neq"});
}

// No required key.
struct Outputs {
    bool twitch = true;
    bool kick = true;
    bool operator==(const Outputs&) const = default;
};
constexpr auto json_record(const Outputs*) {
    using R = Outputs;
    return record("Outputs",
        field("twitch", &R::twitch),
        field("kick", &R::kick));
}

// Every key required.
struct Check {
    std::string field;
    Op op{};
    std::string value;
    bool operator==(const Check&) const = default;
};
constexpr auto json_record(const Check*) {
    using R = Check;
    return record("Check",
        required("field", &R::field),
        required("op", &R::op),
        required("value", &R::value));
}

// Required and defaulted keys, lists, an optional value.
struct Rule {
    std::string id;
    std::vector<std::string> variants;
    std::vector<Sender> senders;
    bool enabled = false;
    std::int64_t cooldown = 0;
    std::vector<Check> checks;
    std::optional<std::string> note;
    std::uint32_t price = 5;
    bool operator==(const Rule&) const = default;
};
constexpr auto json_record(const Rule*) {
    using R = Rule;
    return record("Rule",
        required("id", &R::id),
        field("variants", &R::variants),
        required("senders", &R::senders),
        required("enabled", &R::enabled),
        field("cooldown", &R::cooldown),
        field("checks", &R::checks),
        field("note", &R::note),
        field("price", &R::price));
}

// The root: nested records, a nested record whose absent value differs from
// reading an empty object, a map, a float, a required optional.
struct Doc {
    std::vector<Rule> rules;
    Sender sender = Sender::streamer;
    std::int64_t max_posts = 10;
    bool automation = true;
    Outputs outputs{.twitch = false, .kick = true};
    std::map<std::string, std::int64_t> counts;
    float size = 100;
    std::optional<std::uint16_t> port;
    bool operator==(const Doc&) const = default;
};
constexpr auto json_record(const Doc*) {
    using R = Doc;
    return record("Doc",
        field("rules", &R::rules),
        field("senderMode", &R::sender),
        field("maxPosts", &R::max_posts),
        field("automation", &R::automation),
        field("outputs", &R::outputs),
        field("counts", &R::counts),
        field("size", &R::size),
        required("port", &R::port));
}

// A record of two keys, the second a required optional.
struct Pair {
    std::string code;
    std::optional<std::string> profile;
    bool operator==(const Pair&) const = default;
};
constexpr auto json_record(const Pair*) {
    using R = Pair;
    return record("Pair",
        field("code", &R::code),
        required("profile", &R::profile));
}

// A record of one required key.
struct Single {
    std::string config;
    bool operator==(const Single&) const = default;
};
constexpr auto json_record(const Single*) {
    using R = Single;
    return record("Single", required("config", &R::config));
}

}  // namespace qivo::sample

namespace qivo {
namespace {

using sample::Check;
using sample::Doc;
using sample::Op;
using sample::Outputs;
using sample::Pair;
using sample::Rule;
using sample::Sender;
using sample::Single;

// Reads `text` both ways: parsed into a value first, and straight from text.
template <class T>
struct BothReads {
    Result<T> from_value;
    Result<T> from_text;
};

template <class T>
BothReads<T> read_both(std::string_view text) {
    auto value = parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return {read_json<T>(*value), read_json_text<T>(text)};
}

template <class T>
std::string outcome(const Result<T>& r) {
    return r ? "ok " + write_json_text(*r) : r.error();
}

// One row: JSON text, the outcome read from a value, and from text when it
// differs ("" = the same).
struct Row {
    const char* json;
    const char* from_value;
    const char* from_text = "";
};

template <class T>
void check_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        auto both = read_both<T>(row.json);
        const std::string want_text = *row.from_text ? row.from_text : row.from_value;
        EXPECT_EQ(outcome(both.from_value), row.from_value) << "value: " << row.json;
        EXPECT_EQ(outcome(both.from_text), want_text) << "text: " << row.json;
    }
}

TEST(JsonRecord, FlatRecordsInObjectAndArrayForm) {
    check_rows<Outputs>({
        {R"({})", R"(ok {"twitch":true,"kick":true})"},
        {R"({"twitch":false})", R"(ok {"twitch":false,"kick":true})"},
        // Keys match exactly: "Twitch" is unknown and skipped unread.
        {R"({"Twitch":false,"kick":false,"other":[1,{"x":null}]})", R"(ok {"twitch":true,"kick":false})"},
        {R"([])", R"(ok {"twitch":true,"kick":true})"},
        {R"([false])", R"(ok {"twitch":false,"kick":true})"},
        {R"([true,true,true])", "invalid length 3, expected fewer elements in array"},
        {R"([null])", "invalid type: null, expected a boolean"},
        {R"({"kick":"true"})", R"(invalid type: string "true", expected a boolean)"},
        {R"({"kick":null})", "invalid type: null, expected a boolean"},
        {R"(null)", "invalid type: null, expected struct Outputs"},
        {R"(true)", "invalid type: boolean `true`, expected struct Outputs"},
        {R"(5)", "invalid type: integer `5`, expected struct Outputs"},
        {R"(-5)", "invalid type: integer `-5`, expected struct Outputs"},
        {R"(2.5)", "invalid type: floating point `2.5`, expected struct Outputs"},
        {R"("x")", R"(invalid type: string "x", expected struct Outputs)"},
    });
    check_rows<Check>({
        {R"({"field":"kills","op":"gte","value":"3"})", R"(ok {"field":"kills","op":"gte","value":"3"})"},
        {R"(["kills","lt","3"])", R"(ok {"field":"kills","op":"lt","value":"3"})"},
        {R"([])", "invalid length 0, expected struct Check with 3 elements"},
        {R"(["kills"])", "invalid length 1, expected struct Check with 3 elements"},
        {R"(["kills","lt","3",4])", "invalid length 4, expected fewer elements in array"},
        {R"({"op":"gt"})", "missing field `field`"},
        {R"({"field":"k","op":"gt"})", "missing field `value`"},
        {R"({"field":"k","op":"gt","value":5})", "invalid type: integer `5`, expected a string"},
        // A wrong value is met before the absent required keys.
        {R"({"op":"bogus"})", "unknown variant `bogus`, expected one of `gt`, `gte`, `lt`, `lte`, `eq`, `neq`"},
    });
}

TEST(JsonRecord, ValueTypesAndTheirTexts) {
    // Each row sets one key of an otherwise valid rule.
    const auto rule_with = [](const std::string& member) {
        const bool has_senders = member.starts_with(R"("senders")");
        return R"({"id":"r","enabled":true,)" + member + (has_senders ? "" : R"(,"senders":[])") + "}";
    };
    struct Case {
        std::string member;
        std::string want;
    };
    const std::vector<Case> cases = {
        {R"("cooldown":-3)", "cooldown -3"},
        {R"("cooldown":9223372036854775807)", "cooldown 9223372036854775807"},
        {R"("cooldown":-9223372036854775808)", "cooldown -9223372036854775808"},
        {R"("cooldown":10.0)", "invalid type: floating point `10.0`, expected i64"},
        {R"("cooldown":1e2)", "invalid type: floating point `100.0`, expected i64"},
        {R"("cooldown":9223372036854775808)", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"("cooldown":18446744073709551615)", "invalid value: integer `18446744073709551615`, expected i64"},
        {R"("cooldown":18446744073709551616)", "invalid type: floating point `1.8446744073709552e19`, expected i64"},
        {R"("cooldown":-9223372036854775809)", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
        {R"("cooldown":"10")", R"(invalid type: string "10", expected i64)"},
        {R"("cooldown":null)", "invalid type: null, expected i64"},
        {R"("cooldown":false)", "invalid type: boolean `false`, expected i64"},
        {R"("cooldown":[])", "invalid type: sequence, expected i64"},
        {R"("cooldown":{})", "invalid type: map, expected i64"},
        {R"("price":4294967295)", "price 4294967295"},
        {R"("price":4294967296)", "invalid value: integer `4294967296`, expected u32"},
        {R"("price":-1)", "invalid value: integer `-1`, expected u32"},
        {R"("price":1.5)", "invalid type: floating point `1.5`, expected u32"},
        {R"("note":null)", "note none"},
        {R"("note":"hi")", "note hi"},
        {R"("note":7)", "invalid type: integer `7`, expected a string"},
        {R"("variants":null)", "invalid type: null, expected a sequence"},
        {R"("variants":"a")", R"(invalid type: string "a", expected a sequence)"},
        {R"("variants":["a",null])", "invalid type: null, expected a string"},
        {R"("senders":[{"bot":null},"streamer"])", "senders 1,0"},
        {R"("senders":["Bot"])", "unknown variant `Bot`, expected `streamer` or `bot`"},
        {R"("senders":[{"bot":1}])", "invalid type: integer `1`, expected unit"},
        {R"("senders":[{"bot":"x"}])", R"(invalid type: string "x", expected unit)"},
        {R"("senders":[{}])", "invalid value: map, expected map with a single key"},
        {R"("senders":[{"bot":null,"streamer":null}])", "invalid value: map, expected map with a single key"},
        {R"("senders":[{"nobody":null}])", "unknown variant `nobody`, expected `streamer` or `bot`"},
        {R"("senders":[1])", "invalid type: integer `1`, expected string or map"},
        {R"("senders":[null])", "invalid type: null, expected string or map"},
        {R"("senders":[["bot"]])", "invalid type: sequence, expected string or map"},
        {R"("checks":[{"field":"k","op":"eq","value":"1"},{"field":"k","op":"x","value":"1"}])",
         "unknown variant `x`, expected one of `gt`, `gte`, `lt`, `lte`, `eq`, `neq`"},
        {R"("checks":[{"field":"k","op":"eq"}])", "missing field `value`"},
        {R"("checks":[["k","eq"]])", "invalid length 2, expected struct Check with 3 elements"},
        {R"("checks":[null])", "invalid type: null, expected struct Check"},
    };
    const auto describe = [](const Rule& r) -> std::string {
        std::string out = "|cooldown ";
        out += std::to_string(r.cooldown);
        out += "|price ";
        out += std::to_string(r.price);
        out += "|note ";
        out += r.note.value_or("none");
        out += "|senders ";
        for (std::size_t i = 0; i < r.senders.size(); ++i) {
            if (i > 0) out += ',';
            out += std::to_string(static_cast<int>(r.senders[i]));
        }
        out += '|';
        return out;
    };
    for (const Case& c : cases) {
        const std::string text = rule_with(c.member);
        auto both = read_both<Rule>(text);
        for (const Result<Rule>* r : {&both.from_value, &both.from_text}) {
            if (r->has_value()) {
                // The row names the one value it checks.
                const std::string got = describe(**r);
                EXPECT_NE(got.find("|" + c.want + "|"), std::string::npos) << text << " gave " << got;
            } else {
                EXPECT_EQ(r->error(), c.want) << text;
            }
        }
    }
}

TEST(JsonRecord, NestedRecordsDefaultsAndFailureOrder) {
    check_rows<Doc>({
        // Absent keys take the struct's absent values; a record absent as a
        // whole takes the root's value for it, not the one read from {}.
        {R"({"port":null})",
         R"(ok {"rules":[],"senderMode":"streamer","maxPosts":10,"automation":true,"outputs":{"twitch":false,"kick":true},"counts":{},"size":100.0,"port":null})"},
        {R"({"outputs":{}})",
         R"(ok {"rules":[],"senderMode":"streamer","maxPosts":10,"automation":true,"outputs":{"twitch":true,"kick":true},"counts":{},"size":100.0,"port":null})"},
        // A required optional: none when its key is absent from an object,
        // a failure when an array form ends before it.
        {R"([[],"bot",3,false,[true],{"a":-1},80,8080])",
         R"(ok {"rules":[],"senderMode":"bot","maxPosts":3,"automation":false,"outputs":{"twitch":true,"kick":true},"counts":{"a":-1},"size":80.0,"port":8080})"},
        // The position named is that of the first required key past the end.
        {R"([[],"bot"])", "invalid length 7, expected struct Doc with 8 elements"},
        {R"({"port":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"size":"big"})", R"(invalid type: string "big", expected f32)"},
        {R"({"counts":[]})", "invalid type: sequence, expected a map"},
        {R"({"counts":{"a":1.5}})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"automation":null})", "invalid type: null, expected a boolean"},
        {R"({"senderMode":"Bot"})", "unknown variant `Bot`, expected `streamer` or `bot`"},
        {R"({"senderMode":{"bot":null}})",
         R"(ok {"rules":[],"senderMode":"bot","maxPosts":10,"automation":true,"outputs":{"twitch":false,"kick":true},"counts":{},"size":100.0,"port":null})"},
        {R"({"rules":null})", "invalid type: null, expected a sequence"},
        // A rule's failure fails the whole document, at any depth.
        {R"({"rules":[{"id":"a","enabled":true}]})", "missing field `senders`"},
        {R"({"rules":[{"id":"a","senders":[],"enabled":true,"checks":[{"field":"f","op":"gt","value":5}]}]})",
         "invalid type: integer `5`, expected a string"},
        // The keys of a value are visited in byte order, those of a text in
        // text order: the first failure met differs.
        {R"({"size":"x","automation":1})", "invalid type: integer `1`, expected a boolean",
         R"(invalid type: string "x", expected f32)"},
    });
}

TEST(JsonRecord, RepeatedKeysCountOnlyInText) {
    check_rows<Check>({
        // A value keeps the last of a repeated key; text refuses a known one.
        {R"({"field":"a","field":"b","op":"gt","value":"1"})", R"(ok {"field":"b","op":"gt","value":"1"})",
         "duplicate field `field`"},
        // A repeated unknown key is skipped like any unknown key.
        {R"({"x":1,"x":2,"field":"a","op":"gt","value":"1"})", R"(ok {"field":"a","op":"gt","value":"1"})"},
        // In text order a bad first value fails before the repeat is seen.
        {R"({"value":5,"value":"1","field":"a","op":"gt"})", R"(ok {"field":"a","op":"gt","value":"1"})",
         "invalid type: integer `5`, expected a string"},
        // The same key in two different objects is no repeat.
        {R"(["a","gt","1"])", R"(ok {"field":"a","op":"gt","value":"1"})"},
    });
    check_rows<Doc>({
        // A repeat deep inside names the inner key and fails the document.
        {R"({"rules":[{"id":"a","senders":[],"enabled":true,"checks":[{"field":"f","op":"gt","op":"lt","value":"1"}]}]})",
         R"(ok {"rules":[{"id":"a","variants":[],"senders":[],"enabled":true,"cooldown":0,"checks":[{"field":"f","op":"lt","value":"1"}],"note":null,"price":5}],"senderMode":"streamer","maxPosts":10,"automation":true,"outputs":{"twitch":false,"kick":true},"counts":{},"size":100.0,"port":null})",
         "duplicate field `op`"},
        // A map keeps the last value of a repeated key either way.
        {R"({"counts":{"a":1,"a":2}})",
         R"(ok {"rules":[],"senderMode":"streamer","maxPosts":10,"automation":true,"outputs":{"twitch":false,"kick":true},"counts":{"a":2},"size":100.0,"port":null})"},
    });
    // Text that is not JSON fails with its place.
    EXPECT_EQ(read_json_text<Check>(R"({"field":"a",)").error(), "EOF while parsing an object at line 1 column 13");
}

TEST(JsonRecord, RequiredOptionalInArrayForm) {
    check_rows<Pair>({
        {R"({})", R"(ok {"code":"","profile":null})"},
        {R"({"profile":"p"})", R"(ok {"code":"","profile":"p"})"},
        {R"([])", "invalid length 1, expected struct Pair with 2 elements"},
        {R"(["c"])", "invalid length 1, expected struct Pair with 2 elements"},
        {R"(["c",null])", R"(ok {"code":"c","profile":null})"},
    });
    // One key: the length text says "element".
    check_rows<Single>({
        {R"([])", "invalid length 0, expected struct Single with 1 element"},
        {R"(["a"])", R"(ok {"config":"a"})"},
        {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
    });
}

Doc sample_doc() {
    Doc d;
    d.rules.push_back(Rule{.id = "r1",
                           .variants = {"a \"quoted\" line", "tab\there"},
                           .senders = {Sender::bot, Sender::streamer},
                           .enabled = true,
                           .cooldown = -30,
                           .checks = {Check{"kills", Op::gte, "3"}, Check{"map", Op::neq, "de_dust2"}},
                           .note = "é ✓",
                           .price = 4294967295u});
    Rule plain;
    plain.id = "r2";
    d.rules.push_back(plain);
    d.sender = Sender::bot;
    d.max_posts = -9223372036854775807 - 1;
    d.automation = false;
    d.outputs = {.twitch = true, .kick = false};
    d.counts = {{"b", 2}, {"a", -1}};
    d.size = 0.1f;
    d.port = 65535;
    return d;
}

TEST(JsonRecord, BothWrittenFormsReadBackUnchanged) {
    const Doc doc = sample_doc();

    const std::string text = write_json_text(doc);
    // Compact, keys in declaration order, enums by name, none as null.
    EXPECT_EQ(text,
              R"({"rules":[{"id":"r1","variants":["a \"quoted\" line","tab\there"],"senders":["bot","streamer"],)"
              R"("enabled":true,"cooldown":-30,"checks":[{"field":"kills","op":"gte","value":"3"},)"
              R"({"field":"map","op":"neq","value":"de_dust2"}],"note":"é ✓","price":4294967295},)"
              R"({"id":"r2","variants":[],"senders":[],"enabled":false,"cooldown":0,"checks":[],"note":null,"price":5}],)"
              R"("senderMode":"bot","maxPosts":-9223372036854775808,"automation":false,)"
              R"("outputs":{"twitch":true,"kick":false},"counts":{"a":-1,"b":2},"size":0.1,"port":65535})");

    const json value = to_json_value(doc);
    // The value form orders keys by bytes, whatever the declaration order.
    std::vector<std::string> keys;
    for (const auto& [k, v] : value.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"automation", "counts", "maxPosts", "outputs", "port", "rules",
                                              "senderMode", "size"}));
    EXPECT_EQ(value["rules"][0]["checks"][1]["op"], "neq");
    EXPECT_TRUE(value["rules"][1]["note"].is_null());
    EXPECT_EQ(value["size"].dump(), "0.1");

    auto from_text = read_json_text<Doc>(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(*from_text, doc);
    auto from_value = read_json<Doc>(value);
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, doc);
    // The value form dumped and read back as text is the same record again.
    EXPECT_EQ(read_json_text<Doc>(value.dump()).value(), doc);
}

TEST(JsonRecord, UnknownKeysAreNotWrittenBack) {
    auto r = read_json_text<Outputs>(R"({"kick":false,"Enabled":true,"extra":{"deep":[1,2]}})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(write_json_text(*r), R"({"twitch":true,"kick":false})");
    EXPECT_EQ(to_json_value(*r).dump(), R"({"kick":false,"twitch":true})");
}

TEST(JsonRecord, LenientReaderTakesAbsentValuesForBadFields) {
    const json bad = json::parse(R"({"rules":5,"senderMode":"bot","maxPosts":"many","outputs":{"kick":false},"port":1})");
    const Doc d = read_json_lenient<Doc>(bad);
    EXPECT_TRUE(d.rules.empty());
    EXPECT_EQ(d.sender, Sender::bot);
    EXPECT_EQ(d.max_posts, 10);
    EXPECT_EQ(d.outputs, (Outputs{.twitch = true, .kick = false}));
    EXPECT_EQ(d.port, std::optional<std::uint16_t>(1));

    // Array form, element by element; of a repeated key in text the last counts.
    EXPECT_EQ(read_json_lenient<Doc>(json::parse(R"([null,"nobody",7])")).max_posts, 7);
    auto node = parse_json_node(R"({"maxPosts":1,"maxPosts":"x"})");
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(read_json_lenient<Doc>(*node).max_posts, 10);
    EXPECT_EQ(read_json_lenient<Doc>(json("text")), Doc{});
}

TEST(JsonRecord, PutJsonFieldReplacesAndConverts) {
    json obj = json::object();
    put_json_field(obj, "outputs", Outputs{.twitch = false, .kick = true});
    put_json_field(obj, "sender", Sender::bot);
    put_json_field(obj, "list", std::vector<std::int64_t>{-1, 2});
    put_json_field(obj, "sender", Sender::streamer);
    put_json_field(obj, "none", std::optional<std::string>());
    EXPECT_EQ(obj.dump(),
              R"({"list":[-1,2],"none":null,"outputs":{"kick":true,"twitch":false},"sender":"streamer"})");
}

}  // namespace
}  // namespace qivo
