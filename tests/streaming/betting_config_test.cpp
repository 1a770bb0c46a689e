// The betting section of the streaming configuration: its default texts and
// sections, the one-time priming, the clean-up (ranges, texts, manual ids)
// and the reader's failure texts, read inside the whole document.
#include "streaming/config/betting_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "streaming/config/streaming_config.hpp"

namespace qivo::streaming::betting {
namespace {

using config::StreamingConfig;

// The document clean-up of the two sections, in its order.
void clean(StreamingConfig& c) {
    // Priming uses the tickets switch to decide whether betting starts enabled, so the tickets are
    // cleaned first. The betting clean-up comes last, so it also covers the texts and the manual
    // bet that priming puts in.
    normalize_tickets_config(c.tickets);
    prime_betting_config(c.betting, c.tickets.enabled);
    normalize_betting_config(c.betting);
}

// The text must be valid JSON, or json::parse throws; the Result carries what the configuration
// reader refuses. Reading the whole document shows that a bad value in the betting section fails
// the document and not just the section.
Result<StreamingConfig> read_document(std::string_view text) {
    return config::streaming_config_from_json_value(json::parse(text));
}

// The keys of a JSON object text in the order written.
std::vector<std::string> written_keys(const std::string& text) {
    // ordered_json keeps the keys as they stand in the text; plain json would sort them and hide a
    // wrong order.
    const auto object = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, _] : object.items()) keys.push_back(key);
    return keys;
}

TEST(BettingDefaults, TextsAreExactAndTheDefaultSectionCarriesThem) {
    const std::vector<std::pair<std::string_view, std::size_t>> texts = {
        {kPlacedText, 75},      {kClosedText, 59},     {kVoidText, 43},       {kPoolText, 82},
        {kMybetsText, 28},      {kRoundOpenText, 86},  {kSurviveOpenText, 91}, {kMatchOpenText, 93},
        {kResultText, 82},      {kGenericOpenText, 68},
    };
    // size() counts bytes, not characters: the emoji, dash and middle dot in the pool text take 4,
    // 3 and 2 bytes. A change of wording that alters the length shows up here.
    for (const auto& [text, bytes] : texts) EXPECT_EQ(text.size(), bytes) << text;
    EXPECT_TRUE(kPoolText.starts_with("\xF0\x9F\x8E\xB2 {market} \xE2\x80\x94 {optionA}: {totalA} {currency} \xC2\xB7 "));

    // The default section is filled in but neither enabled nor primed, so the clean-up of a fresh
    // document still primes it and sets enabled from the tickets switch.
    const BettingConfig d = default_betting_config();
    EXPECT_FALSE(d.enabled);
    EXPECT_FALSE(d.primed);
    EXPECT_EQ(d.platform_scope, PlatformScope::both);
    EXPECT_EQ(d.round.start, (BetMessage{true, std::string(kRoundOpenText)}));
    EXPECT_EQ(d.survive.start, (BetMessage{true, std::string(kSurviveOpenText)}));
    EXPECT_TRUE(d.round.enabled && d.survive.enabled && d.match.enabled);
    EXPECT_EQ(d.match.payout, PayoutKind::fixed);
    EXPECT_EQ(d.match.multiplier, 150u);
    EXPECT_EQ(d.match.start.template_text, kMatchOpenText);
    EXPECT_EQ(d.void_message, (BetMessage{true, std::string(kVoidText)}));
    ASSERT_EQ(d.manual.size(), 1u);
    EXPECT_EQ(d.manual[0], default_manual_bet());
    EXPECT_EQ(d.manual[0].id, "manual-1");
    EXPECT_EQ(d.manual[0].question, "Major final \u2014 who lifts the trophy?");
    EXPECT_EQ(d.manual[0].window_seconds, 120u);

    // A market read without the window gets 60, not the example's 120.
    auto read = read_json<ManualBet>(JsonView(json::parse(R"(["m","Who?","Vitality","Spirit"])")));
    // The array form gives the fields in order. Four values cover the required ones, and what is
    // left out takes the reader's defaults: 60 seconds and the manual start text.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->window_seconds, 60u);
    EXPECT_EQ(read->start.template_text, kManualStartText);

    // A document without the section holds the default one.
    auto doc = read_document("{}");
    // A missing section reads as the default one, with its texts and example bet; an empty
    // section, as the next test shows, reads as bare fields.
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->betting, d);
}

TEST(BettingPriming, AnEmptySectionIsPrimedOnceAndBettingFollowsTheCurrency) {
    // Both passes read an empty section, with the tickets switch off and then on. After clean()
    // the two should differ in the enabled flag alone.
    for (const bool currency : {false, true}) {
        auto doc = read_document(currency ? R"({"betting":{},"tickets":{"enabled":true}})" : R"({"betting":{}})");
        ASSERT_TRUE(doc) << doc.error();
        EXPECT_EQ(doc->betting.round, AutoBetConfig{});
        EXPECT_TRUE(doc->betting.manual.empty());
        clean(*doc);
        const BettingConfig& b = doc->betting;
        EXPECT_EQ(b.enabled, currency);
        EXPECT_TRUE(b.primed);
        EXPECT_TRUE(b.round.enabled && b.survive.enabled && b.match.enabled);
        EXPECT_EQ(b.round.payout, PayoutKind::parimutuel);
        EXPECT_EQ(b.survive.payout, PayoutKind::parimutuel);
        EXPECT_EQ(b.round.start.template_text, kRoundOpenText);
        EXPECT_EQ(b.survive.start.template_text, kSurviveOpenText);
        EXPECT_EQ(b.match.payout, PayoutKind::fixed);
        EXPECT_EQ(b.match.multiplier, 150u);
        EXPECT_EQ(b.match.start.template_text, kMatchOpenText);
        EXPECT_EQ(b.manual, std::vector<ManualBet>{default_manual_bet()});
    }

    // Primed already: markets the streamer switched off, an emptied list and
    // betting off stay so, with the currency on.
    auto doc = read_document(
        R"({"tickets":{"enabled":true},"betting":{"primed":true,"round":{"payout":"fixed"},"match":{"multiplier":300}}})");
    ASSERT_TRUE(doc) << doc.error();
    clean(*doc);
    const BettingConfig& b = doc->betting;
    // Flags the section leaves out read as false and stay false: the primed mark keeps priming
    // from switching the markets on, and the tickets switch no longer sets enabled.
    EXPECT_FALSE(b.enabled || b.round.enabled || b.survive.enabled || b.match.enabled);
    EXPECT_EQ(b.round.payout, PayoutKind::fixed);
    EXPECT_EQ(b.match.multiplier, 300u);
    EXPECT_TRUE(b.manual.empty());

    // Priming keeps what is not its own: texts, stakes, the lock round, scope.
    BettingConfig own;
    own.match.lock_round = 9;
    own.match.max_stake = 7;
    own.platform_scope = PlatformScope::kick;
    own.round.start.template_text = "go";
    own.manual.push_back(ManualBet{.id = "mine", .question = "q", .option_a = "a", .option_b = "b"});
    // The example bet goes in when the list is empty; here it has one bet, so priming adds none.
    // The round text is likewise set already and stays "go", where an empty one would get the
    // opening text.
    prime_betting_config(own, false);
    EXPECT_EQ(own.match.lock_round, 9u);
    EXPECT_EQ(own.match.max_stake, 7u);
    EXPECT_EQ(own.platform_scope, PlatformScope::kick);
    EXPECT_EQ(own.round.start.template_text, "go");
    ASSERT_EQ(own.manual.size(), 1u);
    EXPECT_EQ(own.manual[0].id, "mine");
}

// Reads `section` as the betting section, cleans it up and gives the value
// at `pointer` of its value form.
json cleaned_at(const json& section, const std::string& pointer) {
    auto b = read_json<BettingConfig>(JsonView(section));
    // A failed read comes back as a JSON string, which matches no wanted value and shows the
    // reason in the test's output.
    if (!b) return "read failed: " + b.error();
    // Priming is left out, so the result shows the clean-up alone, with no example bet or opening
    // text put in.
    normalize_betting_config(*b);
    return to_json_value(*b).at(json::json_pointer(pointer));
}

TEST(BettingCleanUp, NumbersAndTextsAreBroughtIntoRange) {
    const json market = json::parse(R"({"id":"m","question":"q","optionA":"a","optionB":"b"})");
    const std::string t300(300, 'x');
    const std::string t240(240, 'x');
    std::string emoji240;
    // 240 characters but 960 bytes: the row that uses it expects it back whole, which shows that
    // the template limit counts characters.
    for (int i = 0; i < 240; ++i) emoji240 += "\U0001F3B2";
    const std::string generic(kGenericOpenText);
    std::string changed = generic;
    changed.back() = '?';
    struct Row {
        std::string pointer;
        json given;
        json want;
    };
    // Multipliers are held to 110 to 100000, stakes to at most 10000000 with 0 left as 0, lock
    // rounds to 1 to 60 and windows to 0 to 3600. Texts are trimmed, of Unicode white space too,
    // before they are compared: the generic text with spaces in front becomes the round market's
    // own opening text, while on the match market the generic text stays. A blank option gets
    // "Option 1" or "Option 2", but a blank question stays empty.
    const std::vector<Row> rows = {
        {"/round/multiplier", 0, 110},
        {"/round/multiplier", 110, 110},
        {"/survive/multiplier", 111, 111},
        {"/match/multiplier", 100, 110},
        {"/match/multiplier", 100001, 100000},
        {"/manual/0/multiplier", 4294967295u, 100000},
        {"/manual/0/multiplier", 100000, 100000},
        {"/round/maxStake", 10000001, 10000000},
        {"/match/maxStake", 0, 0},
        {"/manual/0/maxStake", 20000000, 10000000},
        {"/match/lockRound", 0, 1},
        {"/match/lockRound", 1, 1},
        {"/match/lockRound", 60, 60},
        {"/match/lockRound", 61, 60},
        {"/manual/0/windowSeconds", 0, 0},
        {"/manual/0/windowSeconds", 3600, 3600},
        {"/manual/0/windowSeconds", 3601, 3600},
        {"/manual/0/optionA", "   ", "Option 1"},
        {"/manual/0/optionB", "", "Option 2"},
        {"/manual/0/question", "  who wins?  ", "who wins?"},
        {"/manual/0/question", "", ""},
        {"/manual/0/optionA", std::string(41, 'a'), std::string(40, 'a')},
        {"/pool/template", t300, t240},
        {"/pool/template", emoji240, emoji240},
        {"/placed/template", " \t\u3000 ", ""},
        {"/survive/settle/template", "\u00A0done\u2029", "done"},
        {"/match/start/template", generic, generic},
        {"/round/start/template", "  " + generic, std::string(kRoundOpenText)},
        {"/survive/start/template", generic + "\n", std::string(kSurviveOpenText)},
        {"/round/start/template", changed, changed},
    };
    for (const Row& row : rows) {
        json section = {{"manual", json::array({market})}};
        // Writing through the pointer creates the objects on its path, so /round/multiplier gives
        // a round section with that one key, while /manual/0 reaches into the market set above.
        section[json::json_pointer(row.pointer)] = row.given;
        EXPECT_EQ(cleaned_at(section, row.pointer), row.want) << row.pointer << " = " << row.given.dump();
    }

    // 130 emoji in a question keep 120 (480 bytes); the blank template keeps
    // its switch; no switch, the scope or the mark changes.
    std::string emoji130;
    for (int i = 0; i < 130; ++i) emoji130 += "\U0001F3B2";
    json section = {{"enabled", true},        {"platformScope", "kick"}, {"includeBroadcaster", true},
                    {"primed", true},         {"manual", json::array({market})}};
    section["manual"][0]["question"] = emoji130;
    section["manual"][0]["start"] = {{"enabled", false}, {"template", "  "}};
    auto b = read_json<BettingConfig>(JsonView(section));
    ASSERT_TRUE(b) << b.error();
    normalize_betting_config(*b);
    EXPECT_EQ(b->manual[0].question.size(), 480u);
    EXPECT_EQ(b->manual[0].start, (BetMessage{false, ""}));
    EXPECT_TRUE(b->enabled && b->include_broadcaster && b->primed);
    EXPECT_EQ(b->platform_scope, PlatformScope::kick);
}

// The opening texts of earlier versions, which did not say where the stake
// goes, become the current ones; a text the streamer wrote stays.
TEST(BettingCleanUp, FormerOpeningTextsBecomeTheCurrentOnes) {
    // The section is marked primed, so the current texts must come from the clean-up and not from
    // priming.
    const json former = {
        {"enabled", true},
        {"primed", true},
        {"round", {{"start", {{"template", kFormerRoundOpenText}}}}},
        {"survive", {{"start", {{"template", kFormerSurviveOpenText}}}}},
        {"match", {{"start", {{"template", kFormerMatchOpenText}}}}},
        {"manual",
         {{{"id", "a"}, {"question", "Q?"}, {"optionA", "A"}, {"optionB", "B"},
           {"start", {{"template", kFormerManualStartText}}}},
          {{"id", "b"}, {"question", "Q?"}, {"optionA", "A"}, {"optionB", "B"},
           {"start", {{"template", "!bet 1 or !bet 2, my own words"}}}}}}};
    auto doc = read_document(json{{"betting", former}}.dump());
    ASSERT_TRUE(doc) << doc.error();
    clean(*doc);
    const BettingConfig& b = doc->betting;
    EXPECT_EQ(b.round.start.template_text, kRoundOpenText);
    EXPECT_EQ(b.survive.start.template_text, kSurviveOpenText);
    EXPECT_EQ(b.match.start.template_text, kMatchOpenText);
    ASSERT_EQ(b.manual.size(), 2u);
    EXPECT_EQ(b.manual[0].start.template_text, kManualStartText);
    EXPECT_EQ(b.manual[1].start.template_text, "!bet 1 or !bet 2, my own words");
}

TEST(BettingCleanUp, BlankManualIdsCountUpAndRepeatedIdsKeepTheFirst) {
    struct Row {
        std::vector<std::string> ids;
        std::vector<std::string> want;
    };
    // Blank ids are numbered by a count of the blanks, not by their place in the list: in the
    // first row the third entry gets manual-2. The count goes on even if a name is taken: in the
    // fourth row the blanks become manual-1, manual-2 and manual-3, and the second of them is
    // dropped as a repeat of the written manual-2. The first holder of an id stays, whether its id
    // was written or given.
    const std::vector<Row> rows = {
        {{"", "x", " "}, {"manual-1", "x", "manual-2"}},
        // The blank id counts to an id already kept: that market goes.
        {{"manual-1", ""}, {"manual-1"}},
        {{"", "manual-1"}, {"manual-1"}},
        {{"manual-2", "", "\t", ""}, {"manual-2", "manual-1", "manual-3"}},
        // Ids compare byte for byte and are kept untrimmed.
        {{"a", "a", " a", "A"}, {"a", " a", "A"}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        BettingConfig b;
        // The question carries the index, which tells two markets with the same id apart.
        for (std::size_t i = 0; i < row.ids.size(); ++i)
            b.manual.push_back(ManualBet{.id = row.ids[i], .question = "q" + std::to_string(i), .option_a = "a",
                                         .option_b = "b"});
        normalize_betting_config(b);
        std::vector<std::string> ids;
        for (const ManualBet& m : b.manual) ids.push_back(m.id);
        EXPECT_EQ(ids, row.want) << ::testing::PrintToString(row.ids);
        if (row.ids == std::vector<std::string>{"a", "a", " a", "A"}) {
            EXPECT_EQ(b.manual[0].question, "q0");  // the later "a" is the one dropped
            EXPECT_EQ(b.manual[1].question, "q2");
        }
    }
}

TEST(BettingReader, ValuesThatDoNotReadFailTheWholeDocumentWithTheirText) {
    // The closing brace is left off so that a row can add another key. With a repeated key
    // json::parse keeps the last value, so the id 7 replaces "m" and is what the reader refuses.
    const std::string market = R"({"id":"m","question":"q","optionA":"a","optionB":"b")";
    // A scope or payout is read from its name, or from a map with that name as the single key and
    // null as its value; a map with no key, two keys or another value fails. 1e3 is refused for an
    // integer although it is whole, since a number with an exponent parses as floating point.
    // Array forms fail when too long, like 14 values for the section's 13 fields, or when they
    // stop short of a required field, like 3 of a manual bet's 4.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"platformScope":"Twitch"})", "unknown variant `Twitch`, expected one of `both`, `twitch`, `kick`"},
        {R"({"platformScope":"all"})", "unknown variant `all`, expected one of `both`, `twitch`, `kick`"},
        {R"({"platformScope":{"kick":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"platformScope":{}})", "invalid value: map, expected map with a single key"},
        {R"({"platformScope":{"kick":null,"both":null}})", "invalid value: map, expected map with a single key"},
        {R"({"platformScope":null})", "invalid type: null, expected string or map"},
        {R"({"round":{"payout":1}})", "invalid type: integer `1`, expected string or map"},
        {R"({"match":{"payout":"Fixed"}})", "unknown variant `Fixed`, expected `parimutuel` or `fixed`"},
        {R"({"round":{"multiplier":-1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"survive":{"maxStake":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"match":{"lockRound":2.5}})", "invalid type: floating point `2.5`, expected u32"},
        {R"({"match":{"lockRound":1e3}})", "invalid type: floating point `1000.0`, expected u32"},
        {R"({"round":null})", "invalid type: null, expected struct AutoBetConfig"},
        {R"({"match":"x"})", R"(invalid type: string "x", expected struct MatchBetConfig)"},
        {R"({"placed":null})", "invalid type: null, expected struct BetMessage"},
        {R"({"placed":[true,"x",1]})", "invalid length 3, expected fewer elements in array"},
        {R"({"placed":{"template":null}})", "invalid type: null, expected a string"},
        {R"({"enabled":null})", "invalid type: null, expected a boolean"},
        {R"([true,{},{},{},[],"both",false,{},{},{},{},{},false,0])",
         "invalid length 14, expected fewer elements in array"},
        {R"({"manual":[{"id":"m","optionA":"a","optionB":"b"}]})", "missing field `question`"},
        {R"({"manual":[["a","b","c"]]})", "invalid length 3, expected struct ManualBet with 10 elements"},
        {R"({"manual":[)" + market + R"(,"windowSeconds":-5}]})", "invalid value: integer `-5`, expected u32"},
        {R"({"manual":[)" + market + R"(,"id":7}]})", "invalid type: integer `7`, expected a string"},
        {R"({"manual":{}})", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected struct BettingConfig"},
    };
    for (const auto& [section, want] : rows) {
        auto r = read_document(R"({"rules":[],"betting":)" + section + "}");
        // A row that reads after all gives "read", which no row wants, so it fails with its
        // section in the message.
        EXPECT_EQ(r ? std::string("read") : r.error(), want) << section;
    }

    // Forms that read.
    auto doc = read_document(
        R"({"betting":{"platformScope":{"kick":null},"placed":[false],"round":{"payout":{"fixed":null}},)"
        R"("Enabled":true,"foo":1,"manual":[["m","q","a","b","fixed",150]]}})");
    ASSERT_TRUE(doc) << doc.error();
    // The array [false] sets the switch and leaves the template empty, and the six-value manual
    // bet stops after the multiplier, so its stake limit takes the default 1000. Keys match by
    // case and unknown ones are passed over: "Enabled" and "foo" change nothing, and enabled stays
    // false.
    const BettingConfig& b = doc->betting;
    EXPECT_EQ(b.platform_scope, PlatformScope::kick);
    EXPECT_EQ(b.placed, (BetMessage{false, ""}));
    EXPECT_EQ(b.round.payout, PayoutKind::fixed);
    EXPECT_FALSE(b.enabled);
    ASSERT_EQ(b.manual.size(), 1u);
    EXPECT_EQ(b.manual[0].payout, PayoutKind::fixed);
    EXPECT_EQ(b.manual[0].multiplier, 150u);
    EXPECT_EQ(b.manual[0].max_stake, 1000u);

    auto short_array = read_document(R"({"betting":[true]})");
    ASSERT_TRUE(short_array) << short_array.error();
    // Just the first field is given; the rest have a plain BettingConfig's values, not those of
    // default_betting_config().
    BettingConfig want;
    want.enabled = true;
    EXPECT_EQ(short_array->betting, want);
}

TEST(BettingForms, KeysAreWrittenInOrderAndACleanedSectionReadsBackEqual) {
    StreamingConfig doc;
    doc.tickets.enabled = true;
    doc.betting.platform_scope = PlatformScope::twitch;
    // The default section already holds the example bet, so this one becomes manual[1]. Its quotes
    // exercise the escaping, and its empty first option is filled in by clean().
    doc.betting.manual.push_back(
        ManualBet{.id = "final", .question = "Q \"quoted\"", .option_a = "", .option_b = "B"});
    clean(doc);
    const BettingConfig& b = doc.betting;

    const std::string text = write_json_text(b);
    EXPECT_EQ(written_keys(text),
              (std::vector<std::string>{"enabled", "round", "survive", "match", "manual", "platformScope",
                                        "includeBroadcaster", "placed", "closed", "void", "pool", "mybets",
                                        "primed"}));
    const auto ordered = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(written_keys(ordered["match"].dump()),
              (std::vector<std::string>{"enabled", "payout", "multiplier", "maxStake", "lockRound", "start",
                                        "settle"}));
    EXPECT_EQ(written_keys(ordered["manual"][1].dump()),
              (std::vector<std::string>{"id", "question", "optionA", "optionB", "payout", "multiplier", "maxStake",
                                        "windowSeconds", "start", "settle"}));
    EXPECT_EQ(ordered["placed"].dump(), R"({"enabled":true,"template":")" + std::string(kPlacedText) + "\"}");
    EXPECT_EQ(ordered["platformScope"], "twitch");
    EXPECT_EQ(ordered["match"]["payout"], "fixed");

    const json value = to_json_value(b);
    EXPECT_EQ(value.begin().key(), "closed");  // byte order: "closed" < "enabled" < ... < "void"
    // The section is read back from its written text and from its value form, since the two are
    // made by different functions and differ in key order.
    auto from_text = read_json<BettingConfig>(JsonView(json::parse(text)));
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, b);
    auto from_value = read_json<BettingConfig>(JsonView(value));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, b);

    // A second clean-up changes nothing.
    StreamingConfig again = doc;
    // The first pass set the primed mark and filled in the texts, so this one must find nothing
    // left to do; the whole document is compared, tickets included.
    clean(again);
    EXPECT_EQ(again, doc);
}

}  // namespace
}  // namespace qivo::streaming::betting
