// The lens settings records: defaults of the empty forms, the exact failure
// texts in object and array form, nesting (one bad element fails the
// document), and the two written forms read back through a real settings
// file.
#include "streaming/config/lenses_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_store.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/config/streaming_config.hpp"
#include "support/temp_dir.hpp"

namespace qivo::lens {
namespace {

using streaming::config::StreamingConfig;

// "ok <text form>" of the record read from a stored value, or the failure.
template <class R>
std::string outcome(std::string_view text) {
    // json::parse builds a whole value first, so this takes the stored-value path, where a
    // repeated key has already been reduced to one. The parsed value is a temporary that ends with
    // this statement, so the record read from the view has to own its strings.
    auto r = read_json<R>(JsonView(json::parse(text)));
    // The "ok " prefix keeps the two outcomes apart: a failure text can never match a row that
    // expects a record, nor the other way round.
    return r ? "ok " + write_json_text(*r) : r.error();
}

using Reader = std::string (*)(std::string_view);

// One table case. The reader is a plain function pointer to an instance of outcome, which lets
// cases for different record types share one table. The wanted string is compared whole, so key
// order, number form and punctuation all count.
struct Row {
    Reader read;
    std::string input;
    std::string want;
};

// These pieces are the written defaults of nested records, shared by the larger expected texts
// below. Their keys stand in the order the writer emits them, so moving a field in the written
// form means changing the matching piece here.
const std::string kPick = R"({"kind":"random_category","lensId":"","groupId":""})";
const std::string kAnnounce = "{\"enabled\":true,\"intervalMinutes\":15,\"twitch\":true,\"kick\":true,"
                              "\"messageTemplate\":\"\xF0\x9F\x8E\xAD Put an AR lens on my face! {lens-commands}\"}";
// This is an open prefix without a closing brace. The two users add their own tail from "price"
// on, because the generic command has different defaults as a record of its own and inside the
// whole lens settings.
const std::string kGenericOf = R"({"enabled":true,"trigger":"lens","permission":"everyone",)";
const std::string kCamera = R"({"deviceId":"","deviceLabel":"","mirror":true,"incognito":false})";
const std::string kVirtualCam = R"({"enabled":false,"quality":"original","fps":30})";
const std::string kBrowserSource = R"({"quality":"original","fps":30})";
const std::string kRelay = R"({"enabled":false,"cameraSide":"gamingPc"})";

// The text form of a LensesConfig with every key absent, `folders` as given.
std::string lenses_text(std::string_view enabled, std::string_view folders) {
    return "{\"enabled\":" + std::string(enabled) + R"(,"pinnedLensId":"","pinnedGroupId":"","camera":)" + kCamera +
           R"(,"categories":[],"overrides":[],"folders":)" + std::string(folders) +
           R"(,"commands":[],"generic":)" + kGenericOf +
           R"("price":1,"cooldownSeconds":0,"userCooldownSeconds":0,"spendReplyTemplate":null,"durationMs":60000})" +
           R"(,"help":{"enabled":true,"announce":)" + kAnnounce +
           R"(},"cs2Triggers":[],"manualTriggers":[],"setupApp":null,"setupMethod":null,"lastTakeover":null,)"
           R"("takeovers":[],"deviceGuards":[],"virtualCam":)" +
           kVirtualCam + ",\"browserSource\":" + kBrowserSource + ",\"remoteRelay\":" + kRelay +
           R"(,"cameraPaused":false,"faceSeeded":false,"hubDefaultsSeeded":false})";
}

TEST(LensRecords, EmptyFormsGiveEachRecordsOwnDefaults) {
    // Each pair holds a reader and the text its record gives when nothing is supplied. A new field
    // with a default has to be added to the record's own entry and to the entries that nest that
    // record.
    const std::vector<std::pair<Reader, std::string>> defaults = {
        {&outcome<LensPick>, kPick},
        {&outcome<LensCommand>,
         R"({"id":"","enabled":false,"trigger":"","permission":"everyone","price":0,"cooldownSeconds":0,)"
         R"("userCooldownSeconds":0,"spendReplyTemplate":null,"pick":)" +
             kPick + R"(,"durationMs":8000,"builtin":false})"},
        {&outcome<LensGenericCommand>,
         kGenericOf +
             R"("price":0,"cooldownSeconds":0,"userCooldownSeconds":0,"spendReplyTemplate":null,"durationMs":8000})"},
        {&outcome<LensAnnounce>, kAnnounce},
        {&outcome<LensHelp>, R"({"enabled":true,"announce":)" + kAnnounce + "}"},
        {&outcome<LensCs2Trigger>,
         R"({"id":"","enabled":false,"event":"round_win","conditions":[],"cooldownSeconds":0,"pick":)" + kPick +
             R"(,"durationMs":8000})"},
        {&outcome<LensManualTrigger>,
         R"({"id":"","enabled":false,"name":"","hotkey":"","cooldownSeconds":0,"pick":)" + kPick +
             R"(,"durationMs":8000})"},
        {&outcome<LensCategory>, R"({"groupId":"","name":"","defaultPrice":null,"hidden":false,"custom":false})"},
        {&outcome<LensOverride>, R"({"lensId":"","groupId":"","price":null,"hidden":false,"displayName":null})"},
        {&outcome<LensFolder>, R"({"id":"","name":"","lensIds":[],"builtin":false})"},
        {&outcome<LensCatalogEntry>, R"({"id":"","groupId":"","name":"","iconUrl":"","previewImageUrl":""})"},
        {&outcome<CatalogCache>, R"({"entries":[],"syncedAt":0})"},
        {&outcome<LensCamera>, kCamera},
        {&outcome<LensTakeoverRecord>,
         R"({"scene":"","cameraOwner":null,"cameraItemId":0,"cameraName":"","lensItemId":0,"createdInput":false,)"
         R"("cameraPriorDeactivate":false,"method":null})"},
        {&outcome<LensDeviceGuard>, R"({"method":null,"inputName":"","priorDeactivate":false})"},
        {&outcome<VirtualCamConfig>, kVirtualCam},
        {&outcome<BrowserSourceConfig>, kBrowserSource},
        {&outcome<RemoteRelayConfig>, kRelay},
        // The whole record: no folders, and the generic command of a missing
        // "generic" (1 point, 60000 ms), unlike an empty generic record.
        {&outcome<LensesConfig>, lenses_text("true", "[]")},
    };
    for (const auto& [read, want] : defaults) {
        // An object without keys and an array without elements both mean that every field is
        // absent, so they must lead to the same text.
        EXPECT_EQ(read("{}"), "ok " + want);
        EXPECT_EQ(read("[]"), "ok " + want);
    }
    // The size is in bytes, not characters: 4 for the emoji and 43 for the ASCII text after it.
    EXPECT_EQ(kDefaultLensAnnounceTemplate.size(), 47u);
    // One element fills just the first field, which is enabled. The other fields keep the values
    // they have for "{}".
    EXPECT_EQ(outcome<LensesConfig>("[false]"), "ok " + lenses_text("false", "[]"));
    // The default config is not the same as an empty record: it also carries the built-in
    // favorites folder, while reading "{}" leaves the folder list empty.
    EXPECT_EQ(write_json_text(default_lenses_config()),
              lenses_text("true", R"([{"id":"fld_favorites","name":"Favorites","lensIds":[],"builtin":true}])"));

    // Short arrays fill the rest with the field defaults, enumerations included.
    const std::vector<Row> short_arrays = {
        {&outcome<LensPick>, R"(["specific","abc"])", R"(ok {"kind":"specific","lensId":"abc","groupId":""})"},
        {&outcome<LensCs2Trigger>, R"(["t1",true])",
         R"(ok {"id":"t1","enabled":true,"event":"round_win","conditions":[],"cooldownSeconds":0,"pick":)" + kPick +
             R"(,"durationMs":8000})"},
        {&outcome<VirtualCamConfig>, "[true]", R"(ok {"enabled":true,"quality":"original","fps":30})"},
        {&outcome<RemoteRelayConfig>, R"({"enabled":true})", R"(ok {"enabled":true,"cameraSide":"gamingPc"})"},
        {&outcome<LensCamera>, R"(["cam-1"])", R"(ok {"deviceId":"cam-1","deviceLabel":"","mirror":true,"incognito":false})"},
        {&outcome<LensCategory>, R"(["g1","Starter"])",
         R"(ok {"groupId":"g1","name":"Starter","defaultPrice":null,"hidden":false,"custom":false})"},
        {&outcome<CatalogCache>, "[[], -5]", R"(ok {"entries":[],"syncedAt":-5})"},
        {&outcome<LensTakeoverRecord>, R"(["s",null,-5,"cam",9223372036854775807])",
         R"(ok {"scene":"s","cameraOwner":null,"cameraItemId":-5,"cameraName":"cam",)"
         R"("lensItemId":9223372036854775807,"createdInput":false,"cameraPriorDeactivate":false,"method":null})"},
        // Null means none only for the optional members; an enum object of its one name.
        {&outcome<LensOverride>, R"(["l1","g1",null,false,null])",
         R"(ok {"lensId":"l1","groupId":"g1","price":null,"hidden":false,"displayName":null})"},
        {&outcome<LensCommand>, R"({"permission":{"moderator":null},"pick":[],"spendReplyTemplate":""})",
         R"(ok {"id":"","enabled":false,"trigger":"","permission":"moderator","price":0,"cooldownSeconds":0,)"
         R"("userCooldownSeconds":0,"spendReplyTemplate":"","pick":)" +
             kPick + R"(,"durationMs":8000,"builtin":false})"},
        {&outcome<LensFolder>, R"({"Id":"x","lensIds":["a","a"]})",
         R"(ok {"id":"","name":"","lensIds":["a","a"],"builtin":false})"},
    };
    // Array elements fill fields by position. The takeover row supplies five of eight, so the last
    // three stay false, false and null, and its 9223372036854775807 is the largest i64 and must
    // come through exactly. Keys are matched by case: "Id" in the folder row is ignored as unknown
    // and id stays empty. Repeated list items such as "a","a" are kept.
    for (const auto& row : short_arrays) EXPECT_EQ(row.read(row.input), row.want) << row.input;
}

TEST(LensRecords, EveryBadValueFailsWithItsExactText) {
    // An enumeration with two names is reported as "`a` or `b`", a longer one as "one of" with the
    // full list. The names follow a fixed order, so a new permission changes this text.
    const std::string five_permissions =
        "one of `everyone`, `subscriber`, `vip`, `moderator`, `broadcaster`";
    // Two kinds of number failure are told apart. A number of the right kind but out of range is
    // an "invalid value": 4294967296 is one more than a u32 holds, and -1 is below it. Another
    // JSON type is an "invalid type", and that includes 5.0, which is refused although it is
    // whole. Null is refused as well for fields that are not optional.
    const std::vector<Row> rows = {
        // Surplus elements are not looked at; a bad element before them is.
        {&outcome<LensPick>, R"(["specific","a","b","c"])", "invalid length 4, expected fewer elements in array"},
        {&outcome<LensPick>, R"(["specific","a","b",{"x":null}])",
         "invalid length 4, expected fewer elements in array"},
        {&outcome<LensPick>, R"([5,"a","b","c"])", "invalid type: integer `5`, expected string or map"},
        {&outcome<LensPick>, R"({"kind":"Specific"})", "unknown variant `Specific`, expected `specific` or `random_category`"},
        {&outcome<LensPick>, R"({"kind":{}})", "invalid value: map, expected map with a single key"},
        {&outcome<LensPick>, R"({"lensId":null})", "invalid type: null, expected a string"},
        {&outcome<LensCamera>, "[null]", "invalid type: null, expected a string"},
        {&outcome<LensCamera>, R"(["a","b",true,false,0])", "invalid length 5, expected fewer elements in array"},
        {&outcome<LensCamera>, R"({"mirror":null})", "invalid type: null, expected a boolean"},
        {&outcome<LensCommand>, "[null]", "invalid type: null, expected a string"},
        {&outcome<LensCommand>, R"(["id",null])", "invalid type: null, expected a boolean"},
        {&outcome<LensCommand>, R"(["a",true,"t","everyone",0,0,0,null,[],8000,false,1])",
         "invalid length 12, expected fewer elements in array"},
        {&outcome<LensCommand>, R"({"price":-1})", "invalid value: integer `-1`, expected u32"},
        {&outcome<LensCommand>, R"({"price":5.0})", "invalid type: floating point `5.0`, expected u32"},
        {&outcome<LensCommand>, R"({"price":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {&outcome<LensCommand>, R"({"price":"5"})", R"(invalid type: string "5", expected u32)"},
        {&outcome<LensCommand>, R"({"price":null})", "invalid type: null, expected u32"},
        {&outcome<LensCommand>, R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
        {&outcome<LensCommand>, R"({"permission":{"moderator":1}})", "invalid type: integer `1`, expected unit"},
        {&outcome<LensCommand>, R"({"permission":"Moderator"})", "unknown variant `Moderator`, expected " + five_permissions},
        {&outcome<LensCommand>, R"({"pick":"abc"})", R"(invalid type: string "abc", expected struct LensPick)"},
        {&outcome<LensCommand>, R"({"spendReplyTemplate":5})", "invalid type: integer `5`, expected a string"},
        // A surplus element of a nested array fails the outer read with its own count.
        {&outcome<LensCommand>, R"({"pick":["specific","a","b",null]})",
         "invalid length 4, expected fewer elements in array"},
        {&outcome<LensGenericCommand>, "5", "invalid type: integer `5`, expected struct LensGenericCommand"},
        {&outcome<LensHelp>, R"({"announce":{"intervalMinutes":1.5}})",
         "invalid type: floating point `1.5`, expected u32"},
        {&outcome<LensCs2Trigger>, R"({"conditions":null})", "invalid type: null, expected a sequence"},
        {&outcome<LensCs2Trigger>, R"({"pick":null})", "invalid type: null, expected struct LensPick"},
        {&outcome<LensCs2Trigger>, R"({"durationMs":2.5})", "invalid type: floating point `2.5`, expected u32"},
        {&outcome<LensCs2Trigger>, R"(["a",true,"ace",[],0,[],8000,0])",
         "invalid length 8, expected fewer elements in array"},
        {&outcome<LensManualTrigger>, R"({"hotkey":null})", "invalid type: null, expected a string"},
        {&outcome<LensCategory>, R"({"defaultPrice":50.0})", "invalid type: floating point `50.0`, expected u32"},
        {&outcome<LensCategory>, R"(["a","b",null,false,false,0])", "invalid length 6, expected fewer elements in array"},
        {&outcome<LensOverride>, R"(["l","g",-1])", "invalid value: integer `-1`, expected u32"},
        {&outcome<LensFolder>, R"({"lensIds":["a",5]})", "invalid type: integer `5`, expected a string"},
        {&outcome<LensFolder>, R"({"lensIds":null})", "invalid type: null, expected a sequence"},
        {&outcome<LensCatalogEntry>, R"(["a","b","c","d","e","f"])", "invalid length 6, expected fewer elements in array"},
        {&outcome<CatalogCache>, R"([{"id":"a"},{"id":"b"}])", "invalid type: map, expected a sequence"},
        {&outcome<CatalogCache>, R"([[],null])", "invalid type: null, expected i64"},
        {&outcome<CatalogCache>, R"([[],0,0])", "invalid length 3, expected fewer elements in array"},
        {&outcome<CatalogCache>, R"({"syncedAt":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {&outcome<CatalogCache>, R"({"entries":[{"id":"a"},"b"]})",
         R"(invalid type: string "b", expected struct LensCatalogEntry)"},
        {&outcome<LensTakeoverRecord>, R"({"cameraItemId":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {&outcome<LensTakeoverRecord>, R"({"lensItemId":12.0})", "invalid type: floating point `12.0`, expected i64"},
        {&outcome<LensTakeoverRecord>, R"(["s",null,0,"c",0,false,false,null,0])",
         "invalid length 9, expected fewer elements in array"},
        {&outcome<LensDeviceGuard>, R"([null,"in",false,true])", "invalid length 4, expected fewer elements in array"},
        {&outcome<VirtualCamConfig>, R"({"quality":"Standard"})",
         "unknown variant `Standard`, expected `original` or `standard`"},
        {&outcome<VirtualCamConfig>, R"({"quality":1})", "invalid type: integer `1`, expected string or map"},
        {&outcome<VirtualCamConfig>, R"({"fps":-1})", "invalid value: integer `-1`, expected u32"},
        {&outcome<RemoteRelayConfig>, R"({"cameraSide":{"gamingPc":null,"streamingPc":null}})",
         "invalid value: map, expected map with a single key"},
        {&outcome<RemoteRelayConfig>, R"([false,"gamingpc"])",
         "unknown variant `gamingpc`, expected `gamingPc` or `streamingPc`"},
        // The whole record fails with the first bad value, however deep.
        {&outcome<LensesConfig>, "5", "invalid type: integer `5`, expected struct LensesConfig"},
        {&outcome<LensesConfig>, R"({"enabled":"true"})", R"(invalid type: string "true", expected a boolean)"},
        {&outcome<LensesConfig>, R"({"pinnedLensId":null})", "invalid type: null, expected a string"},
        {&outcome<LensesConfig>, R"({"commands":{}})", "invalid type: map, expected a sequence"},
        {&outcome<LensesConfig>, R"({"camera":5})", "invalid type: integer `5`, expected struct LensCamera"},
        {&outcome<LensesConfig>, R"({"commands":[{"id":"a"},{"pick":{"lensId":null}}]})",
         "invalid type: null, expected a string"},
        {&outcome<LensesConfig>, R"({"takeovers":[{},{"lensItemId":"5"}]})",
         R"(invalid type: string "5", expected i64)"},
        {&outcome<LensesConfig>, R"({"lastTakeover":true})", "invalid type: boolean `true`, expected struct LensTakeoverRecord"},
        {&outcome<LensesConfig>, "[true,\"\",\"\",{},[],[],[],[],{},{},[],[],null,null,null,[],[],{},{},{},false,false,"
                                 "false,0]",
         "invalid length 24, expected fewer elements in array"},
    };
    // The text names no path, so a bad value deep inside reads the same as one at the top. A bare
    // list of entries given to CatalogCache is taken as the record's own array form, so its first
    // map lands in the entries field and fails as "expected a sequence". The last row has 24
    // elements for 23 fields; a field added to LensesConfig would take the final 0 as its value,
    // so that row must grow with the record.
    for (const auto& row : rows) EXPECT_EQ(row.read(row.input), row.want) << row.input;
}

TEST(LensRecords, StoredValuesKeepTheLastOfARepeatedKeyWhileTextRefusesIt) {
    constexpr std::string_view text = R"({"groupId":"a","name":"x","groupId":"b"})";
    // The JSON library keeps the later of two equal keys while parsing, so the reader sees a
    // single groupId, "b", and has nothing to refuse.
    auto stored = read_json<LensCategory>(JsonView(json::parse(text)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->group_id, "b");
    // This reader works on the text itself and meets both keys, so the second one is an error.
    EXPECT_EQ(read_json_text<LensCategory>(text).error(), "duplicate field `groupId`");
    // Equal values make no difference: the repeated key alone is refused.
    EXPECT_EQ(read_json_text<LensCategory>(R"({"custom":true,"custom":true})").error(), "duplicate field `custom`");
}

TEST(LensRecords, TheDocumentTakesTheRecordDefaultOnlyWhenLensesIsMissingAndFailsWithIt) {
    // Reads go through the whole streaming document here, which shows what a lens failure does to
    // the settings around it.
    const auto read = [](std::string_view text) {
        return streaming::config::streaming_config_from_json_value(json::parse(text));
    };
    auto absent = read("{}");
    ASSERT_TRUE(absent);
    // With no "lenses" key the document uses the full default, including the one built-in folder.
    EXPECT_EQ(absent->lenses, default_lenses_config());
    EXPECT_EQ(absent->lenses.folders.size(), 1u);
    auto empty = read(R"({"lenses":{}})");
    ASSERT_TRUE(empty);
    // A "lenses" object that is present but empty takes the field defaults instead, so it has no
    // folders. The two cases must not be merged.
    EXPECT_EQ(empty->lenses, LensesConfig{});

    // The first command is good and the second is not, yet the whole read fails. Nothing falls
    // back to a default and no partial list is returned.
    EXPECT_EQ(read(R"({"lenses":{"commands":[{"id":"a"},{"price":-1}]}})").error(),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read(R"({"lenses":{"pinnedLensId":null}})").error(), "invalid type: null, expected a string");
    // A null "lenses" does not count as missing; it fails like any other wrong type.
    EXPECT_EQ(read(R"({"lenses":null})").error(), "invalid type: null, expected struct LensesConfig");

    // The catalogue argument of the sync command reads entries in both forms.
    auto args = read_json<streaming::commands::LensSyncCatalogArgs>(
        JsonView(json::parse(R"({"entries":[{"id":"a","name":"A"},["b","g"]]})")));
    ASSERT_TRUE(args);
    // The first entry sets id and name by key. The second is read by position, where the second
    // place is the group id, so "g" does not become the name.
    EXPECT_EQ(args->entries, (std::vector<LensCatalogEntry>{{"a", "", "A", "", ""}, {"b", "g", "", "", ""}}));
    EXPECT_EQ(read_json<streaming::commands::LensSyncCatalogArgs>(JsonView(json::parse(R"({"entries":[5]})")))
                  .error(),
              "invalid type: integer `5`, expected struct LensCatalogEntry");
}

// Builds a record that moves most fields off their defaults and uses edge values, so that a field
// lost in writing or reading shows up as a difference. pinned_group_id, setup_method and
// hub_defaults_seeded keep their defaults, so the equality checks would not notice if one of those
// were dropped.
LensesConfig sample_lenses() {
    LensesConfig c;
    c.enabled = false;
    // The inner quotes have to be escaped in the text form and restored on reading.
    c.pinned_lens_id = "lens \"1\"";
    c.camera = {.device_id = "d", .device_label = "Cam \xC3\xA9", .mirror = false, .incognito = true};
    c.categories = {{.group_id = "g1", .name = "Starter", .default_price = 50, .hidden = false, .custom = true}};
    // A price of 0 is a set value and must not come back as an absent one.
    c.overrides = {{.lens_id = "l1", .group_id = "g1", .price = 0, .hidden = true, .display_name = "Shiny"}};
    c.folders = {default_favorites_folder(), {.id = "fld_x", .name = "X", .lens_ids = {"l1", "l2"}}};
    LensCommand cmd = default_face_lens_command();
    cmd.permission = CommandPermission::broadcaster;
    // An empty template differs from the null default, so it must be written as "" and not as
    // null.
    cmd.spend_reply_template = "";
    cmd.pick = {.kind = LensPickKind::specific, .lens_id = "l1", .group_id = ""};
    // The second command is all defaults, so the list holds a filled and an untouched element side
    // by side.
    c.commands = {cmd, LensCommand{}};
    c.generic.spend_reply_template = "thanks {user}";
    // This is the largest u32; one more would be refused on reading.
    c.help.announce.interval_minutes = 4294967295u;
    // The trigger is filled by position, so these values depend on the order in which the fields
    // are declared: after the condition list come a cooldown of 7, the pick and a duration of 900.
    c.cs2_triggers = {{"t", true, TriggerEvent::bomb_planted, {{"kills", streaming::config::CondOp::gte, "3"}}, 7,
                       LensPick{}, 900}};
    c.manual_triggers = {{"m", false, "Boom", "Ctrl+1", 0, LensPick{}, 8000}};
    c.setup_app = "obs";
    // The smallest i64 is written as a subtraction because its digits without the sign do not fit
    // a signed 64-bit literal. Both optional members are empty here, while the takeover in the
    // list below sets both.
    c.last_takeover = LensTakeoverRecord{"old", std::nullopt, -9223372036854775807 - 1, "", 0, false, false, std::nullopt};
    c.takeovers = {{.scene = "s", .camera_owner = "group", .camera_item_id = 3, .camera_name = "cam",
                    .lens_item_id = 4, .created_input = true, .camera_prior_deactivate = true, .method = "vcam"}};
    c.device_guards = {{.method = std::nullopt, .input_name = "cam", .prior_deactivate = true}};
    c.virtual_cam = {.enabled = true, .quality = VcamQuality::standard, .fps = 60};
    c.browser_source = {.quality = VcamQuality::standard, .fps = 4294967295u};
    c.remote_relay = {.enabled = true, .camera_side = RelayCameraSide::streaming_pc};
    c.camera_paused = true;
    c.face_seeded = true;
    return c;
}

TEST(LensRecords, BothWrittenFormsReadBackEqualThroughASettingsFile) {
    const LensesConfig c = sample_lenses();

    const std::string text = write_json_text(c);
    // The text form keeps the record's own field order, with enabled first, and escapes the quotes
    // in the id.
    EXPECT_TRUE(text.starts_with(R"({"enabled":false,"pinnedLensId":"lens \"1\"","pinnedGroupId":"","camera":)"))
        << text;
    EXPECT_NE(text.find(R"(,"setupApp":"obs","setupMethod":null,"lastTakeover":{"scene":"old",)"), std::string::npos)
        << text;
    auto from_text = read_json_text<LensesConfig>(text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a good result.
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, c);

    // The value form is an nlohmann::json object, which sorts its keys, so it is checked apart
    // from the text form.
    const json value = to_json_value(c);
    std::vector<std::string> keys;
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    // All 23 keys are listed in sorted order. A field that the value writer leaves out, or a new
    // one, fails here even if it holds its default and the equality checks could not tell.
    EXPECT_EQ(keys, (std::vector<std::string>{"browserSource", "camera", "cameraPaused", "categories", "commands",
                                              "cs2Triggers", "deviceGuards", "enabled", "faceSeeded", "folders",
                                              "generic", "help", "hubDefaultsSeeded", "lastTakeover",
                                              "manualTriggers", "overrides", "pinnedGroupId", "pinnedLensId",
                                              "remoteRelay", "setupApp", "setupMethod", "takeovers", "virtualCam"}));
    // Nested objects are sorted too, so fps comes before quality, the reverse of the text form.
    // The number must stay 4294967295 and not turn negative.
    EXPECT_TRUE(value.dump().starts_with(R"({"browserSource":{"fps":4294967295,"quality":"standard"},)"))
        << value.dump();

    StreamingConfig doc;
    doc.lenses = c;
    testing::TempDir tmp;
    const auto path = tmp.path() / "qivo.json";
    {
        // The first store lives only in this block, so it is gone before the file is loaded again
        // below.
        auto store = platform::SettingsStore::load(path);
        store->set(streaming::config::kStreamingConfigKey, streaming::config::streaming_config_to_json_value(doc));
        ASSERT_TRUE(store->save());
    }
    // A second store is loaded from the path, so the value compared has been through the saved
    // file.
    auto stored = platform::SettingsStore::load(path)->get(streaming::config::kStreamingConfigKey);
    ASSERT_TRUE(stored);
    auto reloaded = streaming::config::streaming_config_from_json_value(*stored);
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ(reloaded->lenses, c);
    // The other written form skips the file: the document is serialized straight to text and read
    // by the text reader, which would also refuse a key written twice.
    auto from_doc_text = read_json_text<StreamingConfig>(streaming::config::serialize_streaming_config(doc));
    ASSERT_TRUE(from_doc_text) << from_doc_text.error();
    EXPECT_EQ(from_doc_text->lenses, c);
}

}  // namespace
}  // namespace qivo::lens
