// The GIF alert settings as the `giphy` section of the streaming document:
// defaults, reading with the exact failure texts, the normalisation, and a
// normalised document stored in a real settings file and read back.
#include "streaming/config/giphy_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"
#include "streaming/config/streaming_config.hpp"
#include "support/temp_dir.hpp"

namespace qivo::streaming::alerts {
namespace {

using config::StreamingConfig;

// The text becomes a JSON value before the settings are read from it. Malformed JSON makes
// json::parse throw instead of giving a failed Result, so the rows in these tests are all
// well-formed.
Result<StreamingConfig> read_document(std::string_view text) {
    return config::streaming_config_from_json_value(json::parse(text));
}

// The `giphy` section of a document holding `giphy` under that key, read and
// then normalised.
GiphyConfig normalised(std::string_view giphy) {
    // The argument is pasted in unquoted, so it must itself be JSON text: an object, or an array
    // that lists the members by position.
    auto doc = read_document(R"({"giphy":)" + std::string(giphy) + "}");
    EXPECT_TRUE(doc) << giphy << ": " << doc.error();
    // The expectation above does not stop the function, and a fatal one is not possible where a
    // value is returned. This return keeps a failed read from being dereferenced.
    if (!doc) return {};
    normalize_giphy_config(doc->giphy);
    return doc->giphy;
}

TEST(GiphyConfigRecord, AbsentOrEmptyReadsAsTheDefaultSettings) {
    const GiphyConfig def = giphy_config_default();
    EXPECT_EQ(def.announce, giphy_announce_default());
    EXPECT_EQ(def.announce.message_template, "\xF0\x9F\x8E\xAC Drop a GIF on stream! {gif-commands}");
    // The size counts bytes, not characters: 4 for the emoji, 23 for the words with their spaces
    // and 14 for the placeholder.
    EXPECT_EQ(def.announce.message_template.size(), 41u);
    // Comparing text pins the order of the keys as well as the values. The last piece is an
    // ordinary literal because \x escapes are not processed in a raw string.
    EXPECT_EQ(write_json_text(def),
              R"({"enabled":false,"apiKey":"","globalBannedTerms":[],"globalCooldownSeconds":0,)"
              R"("globalUserCooldownSeconds":0,"library":[],"groups":[],"commands":[],"cs2Triggers":[],)"
              R"("manualTriggers":[],"announce":{"enabled":true,"intervalMinutes":15,"twitch":true,"kick":true,)"
              "\"messageTemplate\":\"\xF0\x9F\x8E\xAC Drop a GIF on stream! {gif-commands}\"}}");

    // An empty array is valid as well: members are read by position, and those left out take their
    // defaults, as with missing keys.
    for (const char* text : {"{}", R"({"giphy":{}})", R"({"giphy":[]})", R"({"giphy":{"announce":{}}})"}) {
        auto doc = read_document(text);
        ASSERT_TRUE(doc) << text << ": " << doc.error();
        EXPECT_EQ(doc->giphy, def) << text;
    }
    auto quiet = read_document(R"({"giphy":{"announce":{"enabled":false}}})");
    ASSERT_TRUE(quiet);
    // Naming one member of announce must leave its siblings at the announce defaults, such as 15
    // minutes and both platforms on, not at zero or false.
    GiphyAnnounce want = giphy_announce_default();
    want.enabled = false;
    EXPECT_EQ(quiet->giphy.announce, want);

    // The section in the document's two written forms.
    const std::string text = config::serialize_streaming_config(StreamingConfig{});
    EXPECT_NE(text.find(R"(,"giphy":{"enabled":false,"apiKey":"",)"), std::string::npos) << text;
    const json value = config::streaming_config_to_json_value(StreamingConfig{});
    EXPECT_EQ(value["giphy"]["announce"]["intervalMinutes"], 15);
}

TEST(GiphyConfigRecord, AValueThatDoesNotReadFailsTheWholeDocument) {
    // A missing key takes its default, but null is an error for a string and for the section
    // itself. The long array fails by count: the section has 11 members and the row gives 12
    // values.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"giphy":{"globalCooldownSeconds":-5}})", "invalid value: integer `-5`, expected u32"},
        {R"({"giphy":{"globalCooldownSeconds":2.5}})", "invalid type: floating point `2.5`, expected u32"},
        {R"({"giphy":{"commands":[{"id":"a","price":-1}]}})", "invalid value: integer `-1`, expected u32"},
        {R"({"giphy":{"commands":[{"id":"a"},{"id":"b","price":2.5}]}})",
         "invalid type: floating point `2.5`, expected u32"},
        {R"({"giphy":{"commands":[{"permission":"VIP"}]}})",
         "unknown variant `VIP`, expected one of `everyone`, `subscriber`, `vip`, `moderator`, `broadcaster`"},
        {R"({"giphy":{"library":[{"id":"a","url":"u","hasSound":1}]}})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"giphy":{"manualTriggers":[{"visual":{"placement":{"anchor":5}}}]}})",
         "invalid type: integer `5`, expected a string"},
        {R"({"giphy":{"announce":{"messageTemplate":null}}})", "invalid type: null, expected a string"},
        {R"({"giphy":[false,"",[],0,0,[],[],[],[],[],{},0]})", "invalid length 12, expected fewer elements in array"},
        {R"({"giphy":null})", "invalid type: null, expected struct GiphyConfig"},
        {R"({"giphy":{"announce":"on"}})", R"(invalid type: string "on", expected struct GiphyAnnounce)"},
    };
    for (const auto& [text, want] : rows) {
        auto doc = read_document(text);
        EXPECT_FALSE(doc) << text;
        // error() is read only after a failed read; a document that reads by mistake has already
        // been reported by the expectation above.
        if (!doc) {
            EXPECT_EQ(doc.error(), want) << text;
        }
    }

    // A parsed document keeps the last of a repeated key.
    auto last = read_document(R"({"giphy":{"commands":[{"visual":{"placement":{"anchor":"a","anchor":"b"}}}]}})");
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(last->giphy.commands.at(0).visual.placement.anchor, "b");
}

TEST(GiphyConfigNormalise, CapsTheGlobalsTidiesTheListsAndDropsWhatCannotBeKept) {
    struct Row {
        std::string giphy;
        std::string key;   // the member of the normalised section to compare
        std::string want;  // its text form
    };
    // The cooldown cap is inclusive: 900 becomes 600 and 600 stays. The announce interval is held
    // between 1 and 1440 minutes, so 0 becomes 1 and 5000 becomes 1440. Banned terms are trimmed
    // and blank ones dropped, while "Foo" and "foo" both stay. Ids are trimmed before they are
    // compared, so " a " and "a" are the same group and the first one wins.
    const std::vector<Row> rows = {
        {R"({"globalCooldownSeconds":900,"globalUserCooldownSeconds":600})", "globalCooldownSeconds", "600"},
        {R"({"globalCooldownSeconds":900,"globalUserCooldownSeconds":600})", "globalUserCooldownSeconds", "600"},
        {R"({"announce":{"intervalMinutes":0}})", "announce",
         R"({"enabled":true,"intervalMinutes":1,"twitch":true,"kick":true,"messageTemplate":)"
         "\"\xF0\x9F\x8E\xAC Drop a GIF on stream! {gif-commands}\"}"},
        {R"({"announce":[false,5000,false,true,""]})", "announce",
         R"({"enabled":false,"intervalMinutes":1440,"twitch":false,"kick":true,"messageTemplate":""})"},
        {R"({"announce":{"intervalMinutes":1440}})", "announce",
         R"({"enabled":true,"intervalMinutes":1440,"twitch":true,"kick":true,"messageTemplate":)"
         "\"\xF0\x9F\x8E\xAC Drop a GIF on stream! {gif-commands}\"}"},
        {R"({"globalBannedTerms":[" "," Foo ","foo",""]})", "globalBannedTerms", R"(["Foo","foo"])"},
        {R"({"groups":[{"id":" a ","name":" A "},{"id":"a","name":"B"},{"id":"","name":"C"},[" "]]})", "groups",
         R"([{"id":"a","name":"A"}])"},
        {R"({"library":[{"id":"i1","url":"  "},{"id":"i1","url":"u1","title":" T "},{"id":" i1 ","url":"u2"},)"
         R"({"id":"","url":"u3"},{"id":"i2","url":" u4 ","giphyId":" g ","thumbUrl":" t ","groupIds":["x"]}]})",
         "library",
         R"([{"id":"i1","media":"gif","url":"u1","giphyId":"","thumbUrl":"","title":"T","hasSound":false,)"
         R"("groupIds":[],"addedAt":0},{"id":"i2","media":"gif","url":"u4","giphyId":"g","thumbUrl":"t",)"
         R"("title":"","hasSound":false,"groupIds":[],"addedAt":0}])"},
        {R"({"groups":[{"id":"g1"},{"id":"g2"}],"library":[{"id":"i","url":"u",)"
         R"("groupIds":["g1","g1","zz","g2","g1"," g2"]}]})",
         "library",
         R"([{"id":"i","media":"gif","url":"u","giphyId":"","thumbUrl":"","title":"","hasSound":false,)"
         R"("groupIds":["g1","g2","g1"],"addedAt":0}])"},
    };
    // In the library row, the first i1 has a blank URL and goes without claiming its id, so the
    // second i1 is kept and the third dropped as a duplicate. In the last row, zz and the
    // untrimmed " g2" match no group, and only neighbouring repeats are merged, which leaves g1,
    // g2, g1.
    for (const Row& row : rows) {
        const json got = to_json_value(normalised(row.giphy));
        // Comparing the dumped text tells 1 from 1.0, which JSON equality would treat as the same
        // number. Key order plays no part, because this JSON type sorts its keys.
        EXPECT_EQ(got[row.key].dump(), json::parse(row.want).dump()) << row.giphy;
    }

    // Ids a, b, b: the first b repeats a's word, and the second b its id.
    const GiphyConfig commands = normalised(
        R"({"commands":[{"id":"a","trigger":"Dance"},{"id":"b","trigger":"dance!"},{"id":"b","trigger":"x"},)"
        R"({"id":"c","trigger":"!Dance-2","cooldownSeconds":900}]})");
    // Unlike a library item without a URL, a command dropped for its trigger still uses up its id,
    // so the second b goes although its own word is free. Triggers lose case and punctuation
    // before they are compared: "dance!" collides with "Dance", while "!Dance-2" becomes dance2
    // and stays.
    ASSERT_EQ(commands.commands.size(), 2u);
    EXPECT_EQ(commands.commands[0].id + ":" + commands.commands[0].trigger, "a:dance");
    EXPECT_EQ(commands.commands[1].id + ":" + commands.commands[1].trigger, "c:dance2");
    EXPECT_EQ(commands.commands[1].cooldown_seconds, 600u);

    const GiphyConfig cs2 = normalised(
        R"({"cs2Triggers":[{"id":"x","cooldownSeconds":900},{"id":" x "},{"id":""},{"id":"y","cooldownSeconds":5000}]})");
    // Game triggers have a higher cap than chat commands: 900 s is kept here and 5000 becomes
    // 3600. The id " x " is trimmed, repeats x and is dropped, as is the empty id.
    ASSERT_EQ(cs2.cs2_triggers.size(), 2u);
    EXPECT_EQ(cs2.cs2_triggers[0].id, "x");
    EXPECT_EQ(cs2.cs2_triggers[0].cooldown_seconds, 900u);
    EXPECT_EQ(cs2.cs2_triggers[0].pick.kind, GiphyPickKind::collection);
    EXPECT_EQ(cs2.cs2_triggers[1].id, "y");
    EXPECT_EQ(cs2.cs2_triggers[1].cooldown_seconds, 3600u);

    const GiphyConfig manual = normalised(
        R"({"manualTriggers":[{"id":" m ","schedule":["daily",0]},{"id":"m"},{"id":"n","schedule":["interval"]}]})");
    ASSERT_EQ(manual.manual_triggers.size(), 2u);
    EXPECT_EQ(manual.manual_triggers[0].id, "m");
    // An unknown schedule mode reads as off instead of failing the document, unlike an unknown
    // permission. The interval 0 is raised to 1, and a schedule that gives no interval gets 10.
    EXPECT_EQ(manual.manual_triggers[0].schedule,
              (GiphySchedule{.mode = GiphyScheduleMode::off, .interval_minutes = 1}));
    EXPECT_EQ(manual.manual_triggers[1].schedule,
              (GiphySchedule{.mode = GiphyScheduleMode::interval, .interval_minutes = 10}));

    // Normalising twice changes nothing more.
    GiphyConfig again = commands;
    normalize_giphy_config(again);
    EXPECT_EQ(again, commands);
}

// A hue beyond the float range, normalised before the save, is stored as 0:
// the document in the settings file reads back whole instead of failing at
// the next load.
TEST(GiphyConfigNormalise, ANormalisedDocumentSurvivesTheSettingsFile) {
    // The largest float is about 3.4e38, so 1e39 and -1e39 become infinities when read into the
    // hue. JSON has no way to write those.
    auto doc = read_document(
        R"({"automationEnabled":false,"giphy":{"enabled":true,"apiKey":"k","commands":[{"id":"c","trigger":"Hype",)"
        R"("spendReplyTemplate":"{user} paid","visual":{"filters":{"hueRotate":1e39}}}],)"
        R"("cs2Triggers":[{"id":"t","event":"ace","conditions":[{"field":"kills","op":"gte","value":"3"}]}],)"
        R"("manualTriggers":[{"id":"m","hotkey":"Control+H","visual":{"filters":{"hueRotate":-1e39}}}],)"
        R"("library":[{"id":"i","url":"u","addedAt":-5}]}})");
    ASSERT_TRUE(doc) << doc.error();
    // Not normalised, the infinite hue is written as null and does not read.
    EXPECT_FALSE(config::streaming_config_from_json_value(config::streaming_config_to_json_value(*doc)));

    normalize_giphy_config(doc->giphy);
    EXPECT_EQ(doc->giphy.commands.at(0).visual.filters.hue_rotate, 0.0f);
    EXPECT_EQ(doc->giphy.manual_triggers.at(0).visual.filters.hue_rotate, 0.0f);

    testing::TempDir tmp;
    const auto path = tmp.path() / "data" / "qivo.json";
    // The data folder does not exist yet in the new temporary directory, so it is made before
    // anything is saved there.
    std::filesystem::create_directories(path.parent_path());
    {
        // The block ends this store's life before the second load, so what is checked below comes
        // from the file and not from memory.
        auto store = platform::SettingsStore::load(path);
        store->set(config::kStreamingConfigKey, config::streaming_config_to_json_value(*doc));
        ASSERT_TRUE(store->save());
    }
    auto stored = platform::SettingsStore::load(path)->get(config::kStreamingConfigKey);
    ASSERT_TRUE(stored);
    auto reloaded = config::streaming_config_from_json_value(*stored);
    ASSERT_TRUE(reloaded) << reloaded.error();
    // The save sealed the GIF search key, as every save seals a plain secret.
    EXPECT_TRUE(platform::is_sealed(reloaded->giphy.api_key));
    // The sealed text differs from the plain "k". The key has to be unsealed first, or the
    // comparison of the whole documents would fail on this one member.
    reloaded->giphy.api_key = platform::secret_sealer()->unseal(reloaded->giphy.api_key, "streamingConfig.giphy.apiKey");
    EXPECT_EQ(*reloaded, *doc);
    // Serialising directly does not go through the settings store, so the key stays plain and the
    // documents compare equal without unsealing.
    auto from_text = read_document(config::serialize_streaming_config(*doc));
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, *doc);
}

}  // namespace
}  // namespace qivo::streaming::alerts
