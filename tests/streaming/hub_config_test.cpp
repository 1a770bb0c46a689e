// The hub page section of the streaming configuration: its default text,
// the nested records in object and array form, the exact failure texts,
// and both written forms read back.
#include "streaming/config/hub_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "streaming/config/streaming_config.hpp"
#include "support/record_forms.hpp"

namespace qivo::streaming::config {
namespace {

using testing::expect_both_forms_read_back;
using testing::record_outcome;

// The hub section of a document, or the document's failure text.
std::string hub_of(std::string_view hub) {
    // The text is spliced into a document whose one key is hub, so the section is read through the
    // whole-document reader. Success and failure both come back as a string, which lets the tables
    // below compare either with plain equality.
    auto r = streaming_config_from_json_value(json::parse(R"({"hub":)" + std::string(hub) + "}"));
    return r ? write_json_text(r->hub) : r.error();
}

// Compared byte for byte, so it fixes the key order, the nine sections with orders 0 to 8, and
// that an unset accentHue is written as null and not left out. The {link} in the message is stored
// as it stands.
constexpr std::string_view kDefaultHubText =
    R"({"enabled":false,"tagline":"","accent":"","delaySeconds":0,"theme":{"variant":"default","accentHue":null},)"
    R"("sections":[{"id":"live_match","enabled":true,"order":0},{"id":"betting","enabled":true,"order":1},)"
    R"({"id":"commands","enabled":true,"order":2},{"id":"lenses","enabled":true,"order":3},)"
    R"({"id":"wallet","enabled":true,"order":4},{"id":"earn","enabled":true,"order":5},)"
    R"({"id":"leaderboard","enabled":true,"order":6},{"id":"activity","enabled":true,"order":7},)"
    R"({"id":"bio","enabled":true,"order":8}],"commandWebOverrides":{},"customModules":[],)"
    R"("announce":{"enabled":false,"intervalMinutes":15,)"
    R"("message":"📺 Watch my live CS2 match + stats and join in → {link}","twitch":true,"kick":true,)"
    R"("scope":"live_match","onMatchStart":false,"commandEnabled":true},"statusLine":"","offlineMessage":"",)"
    R"("announcePrimed":false,"reactions":{"enabled":true,"hype":true,)"
    R"("emotes":["fire","shock","clap","laugh","skull","heart"]},"momentum":{"enabled":true},)"
    R"("recap":{"enabled":true},"lenses":{"enabled":true}})";

TEST(HubConfigRecords, TheDefaultsInBothReadingForms) {
    // The size counts UTF-8 bytes, not characters: 52 ASCII bytes, 4 for the television sign and 3
    // for the arrow make 59. A source file saved in another encoding would show up here.
    EXPECT_EQ(kHubAnnounceText.size(), 59u);
    EXPECT_EQ(write_json_text(default_hub_config()), kDefaultHubText);
    // No field of the hub section is required, so an empty object and an empty array both give the
    // full defaults.
    EXPECT_EQ(hub_of("{}"), kDefaultHubText);
    EXPECT_EQ(hub_of("[]"), kDefaultHubText);
    // The member initialisers and the default functions are two routes to the same values; these
    // checks keep them from drifting apart.
    EXPECT_EQ(StreamingConfig{}.hub, default_hub_config());
    EXPECT_EQ(default_hub_config().announce, default_hub_announce());
    EXPECT_EQ(default_hub_config().theme, default_hub_theme());
    EXPECT_EQ(record_outcome<HubTheme>("[]"), R"({"variant":"default","accentHue":null})");
}

TEST(HubConfigRecords, NestedRecordsReadInBothForms) {
    // In array form the elements fill the fields in written order and missing ones take their
    // defaults, so ["betting"] sets the id alone and [true,30] the first two announce fields. Keys
    // match by exact case: "Enabled" is an unknown key and enabled stays true. A whole accentHue
    // such as 210 is accepted and written as 210.0. Emotes keep their order, their duplicates and
    // names outside the default list.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {record_outcome<HubSection>(R"(["betting"])"), R"({"id":"betting","enabled":true,"order":0})"},
        {record_outcome<HubSection>(R"({"id":"bio","order":20,"Enabled":false})"), R"({"id":"bio","enabled":true,"order":20})"},
        {record_outcome<HubCustomModule>(R"({"id":"m"})"),
         R"({"id":"m","kind":"text","title":"","text":"","url":"","color":"","enabled":true,"order":0})"},
        {record_outcome<HubMomentum>("[]"), R"({"enabled":true})"},
        {record_outcome<HubMomentum>("[false]"), R"({"enabled":false})"},
        {record_outcome<HubLenses>(R"({"enabled":false})"), R"({"enabled":false})"},
        {record_outcome<HubTheme>(R"({"accentHue":null})"), R"({"variant":"default","accentHue":null})"},
        {record_outcome<HubTheme>(R"({"accentHue":210})"), R"({"variant":"default","accentHue":210.0})"},
        {record_outcome<HubTheme>(R"({"accentHue":-12.5})"), R"({"variant":"default","accentHue":-12.5})"},
        {record_outcome<HubTheme>(R"(["neon"])"), R"({"variant":"neon","accentHue":null})"},
        {record_outcome<HubAnnounce>("[true,30]"),
         R"({"enabled":true,"intervalMinutes":30,"message":"📺 Watch my live CS2 match + stats and join in → {link}",)"
         R"("twitch":true,"kick":true,"scope":"live_match","onMatchStart":false,"commandEnabled":true})"},
        {record_outcome<HubReactions>(R"({"emotes":["heart","fire","heart","rocket"]})"),
         R"({"enabled":true,"hype":true,"emotes":["heart","fire","heart","rocket"]})"},
        {record_outcome<HubReactions>(R"({"emotes":[]})"), R"({"enabled":true,"hype":true,"emotes":[]})"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);

    // No bounds while reading; overrides as one entry; sections as given.
    auto hub = read_json<HubConfig>(JsonView(json::parse(
        R"({"delaySeconds":4294967295,"announce":{"intervalMinutes":-3,"scope":"ALWAYS"},"sections":[],)"
        R"("commandWebOverrides":{"clip":false,"rank":true},"customModules":[["m1","Link"]]})")));
    ASSERT_TRUE(hub) << hub.error();
    // This is 2^32 - 1, the largest value the field takes; one more is refused in the failure
    // table below.
    EXPECT_EQ(hub->delay_seconds, 4294967295u);
    EXPECT_EQ(hub->announce.interval_minutes, -3);
    EXPECT_EQ(hub->announce.scope, "ALWAYS");
    // A list given as empty stays empty. The nine default sections stand in for an absent key, not
    // for an empty list.
    EXPECT_TRUE(hub->sections.empty());
    EXPECT_EQ(hub->command_web_overrides, (std::map<std::string, bool>{{"clip", false}, {"rank", true}}));
    ASSERT_EQ(hub->custom_modules.size(), 1u);
    // The module came as an array, so its second element is the kind, and reading does not change
    // its case.
    EXPECT_EQ(hub->custom_modules[0].kind, "Link");
}

TEST(HubConfigRecords, AValueThatDoesNotReadFailsWithItsText) {
    // The failure text is that of the innermost value and carries no path to it. A section or
    // module needs its id, so an empty array fails there, while momentum reads one as its default.
    // Unknown object keys are skipped, but surplus array elements are refused: momentum has one
    // field and gets two, the hub has 16 and gets 17. An integer field refuses 5.0 although the
    // value is whole.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {hub_of(R"({"sections":[[]]})"), "invalid length 0, expected struct HubSection with 3 elements"},
        {hub_of(R"({"sections":[{"enabled":true}]})"), "missing field `id`"},
        {hub_of(R"({"customModules":[[]]})"), "invalid length 0, expected struct HubCustomModule with 8 elements"},
        {hub_of(R"({"customModules":[{"kind":"link"}]})"), "missing field `id`"},
        {hub_of(R"({"momentum":[true,true]})"), "invalid length 2, expected fewer elements in array"},
        {hub_of(R"({"momentum":"x"})"), R"(invalid type: string "x", expected struct HubMomentum)"},
        {hub_of(R"({"recap":null})"), "invalid type: null, expected struct HubRecap"},
        {hub_of(R"({"lenses":1})"), "invalid type: integer `1`, expected struct HubLenses"},
        {hub_of(R"({"delaySeconds":-1})"), "invalid value: integer `-1`, expected u32"},
        {hub_of(R"({"delaySeconds":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
        {hub_of(R"({"delaySeconds":2.5})"), "invalid type: floating point `2.5`, expected u32"},
        {hub_of(R"({"delaySeconds":5.0})"), "invalid type: floating point `5.0`, expected u32"},
        {hub_of(R"({"announce":{"intervalMinutes":1.5}})"), "invalid type: floating point `1.5`, expected i64"},
        {hub_of(R"({"commandWebOverrides":{"clip":0}})"), "invalid type: integer `0`, expected a boolean"},
        {hub_of(R"({"commandWebOverrides":{"clip":"false"}})"), R"(invalid type: string "false", expected a boolean)"},
        {hub_of(R"({"commandWebOverrides":[]})"), "invalid type: sequence, expected a map"},
        {hub_of(R"({"theme":{"accentHue":"210"}})"), R"(invalid type: string "210", expected f64)"},
        {hub_of(R"({"tagline":null})"), "invalid type: null, expected a string"},
        {hub_of(R"({"reactions":{"emotes":["fire",1]}})"), "invalid type: integer `1`, expected a string"},
        {hub_of("null"), "invalid type: null, expected struct HubConfig"},
        {hub_of("[false,\"\",\"\",0,{},[],{},[],{},\"\",\"\",false,{},{},{},{},0]"),
         "invalid length 17, expected fewer elements in array"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

TEST(HubConfigRecords, BothWrittenFormsReadBackEqual) {
    // The values sit at the edges of what the writer must carry: quotes inside a string, the
    // largest u32, the smallest i64, a negative interval and a map key with a space.
    HubConfig c;
    c.enabled = true;
    c.tagline = "GG \"all\"";
    c.delay_seconds = 4294967295u;
    // 210.25 is exact in binary, so comparing it for equality after the round trip is sound.
    c.theme = {.variant = "neon", .accent_hue = 210.25};
    // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 does not
    // fit a signed literal before the minus sign applies.
    c.sections = {{.id = "bio", .enabled = false, .order = -9223372036854775807 - 1},
                  {.id = "own", .enabled = true, .order = 0}};
    c.command_web_overrides = {{"clip", false}, {"x y", true}};
    HubCustomModule module;
    module.id = "m";
    module.kind = "banner";
    module.url = "https://a/b";
    module.enabled = false;
    module.order = 3;
    c.custom_modules = {module};
    c.announce.on_match_start = true;
    c.announce.interval_minutes = -3;
    c.announce_primed = true;
    // An empty list must come back empty; a reader that took it for an absent key would bring back
    // the six default emotes.
    c.reactions.emotes = {};
    c.momentum.enabled = false;
    c.lenses.enabled = false;
    // The default record goes through as well, which covers the null accentHue that the changed
    // record replaces with a number.
    for (const HubConfig& value : {c, default_hub_config()}) {
        expect_both_forms_read_back(value);
    }
    // An unknown key at any depth is gone after writing.
    auto read = read_json<HubConfig>(JsonView(json::parse(R"({"x":1,"theme":{"y":2},"sections":[{"id":"a","z":3}]})")));
    ASSERT_TRUE(read);
    const std::string text = write_json_text(*read);
    // The search includes the quotes, so a letter inside another key or value does not count as a
    // match.
    for (const char* key : {R"("x")", R"("y")", R"("z")"}) EXPECT_EQ(text.find(key), std::string::npos) << text;
}

}  // namespace
}  // namespace qivo::streaming::config
