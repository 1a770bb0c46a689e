// The argument records of the lens OBS commands: both forms, absent and null
// values, the refusals and their texts, and the list answers.
#include "lens/lens_obs_args.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/record_forms.hpp"

namespace qivo::lens {
namespace {

using nlohmann::json;
using testing::record_outcome;

template <class R>
Result<R> read(std::string_view text) {
    return read_json<R>(JsonView(json::parse(text)));
}

TEST(LensObsArgs, TheTargetFieldsInBothForms) {
    const LensWsScenesArgs plain{"127.0.0.1", 4455, std::nullopt};
    for (const char* text : {R"({"host":"127.0.0.1","port":4455})", R"(["127.0.0.1",4455])",
                             R"(["127.0.0.1",4455,null])", R"({"host":"127.0.0.1","port":4455,"password":null,"mode":"x"})"}) {
        auto args = read<LensWsScenesArgs>(text);
        ASSERT_TRUE(args) << text << ": " << args.error();
        EXPECT_EQ(*args, plain) << text;
    }
    auto empty = read<LensWsScenesArgs>(R"({"host":"","port":0,"password":""})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->password, std::optional<std::string>(""));
    EXPECT_EQ(empty->host, "");
    EXPECT_EQ(read<LensWsScenesArgs>(R"({"host":"h","port":65535})")->port, 65535);
}

TEST(LensObsArgs, Refusals) {
    struct Case {
        const char* text;
        const char* reason;
    };
    for (const Case& c : {
             Case{R"({"host":"h","port":65536})", "invalid value: integer `65536`, expected u16"},
             Case{R"({"host":"h","port":-1})", "invalid value: integer `-1`, expected u16"},
             Case{R"({"host":"h","port":4455.5})", "invalid type: floating point `4455.5`, expected u16"},
             Case{R"({"host":"h","port":"4455"})", "invalid type: string \"4455\", expected u16"},
             Case{R"({"port":4455})", "missing field `host`"},
             Case{R"({"host":null,"port":4455})", "invalid type: null, expected a string"},
             Case{R"(["h",4455,null,null])", "invalid length 4, expected fewer elements in array"},
             Case{R"("x")", "invalid type: string \"x\", expected struct LensWsScenesArgs"},
             Case{R"(["h"])", "invalid length 1, expected struct LensWsScenesArgs with 3 elements"},
         })
        EXPECT_EQ(record_outcome<LensWsScenesArgs>(c.text), c.reason) << c.text;
    EXPECT_EQ(record_outcome<LensWsApplyScenesArgs>(R"({"host":"h","port":1})"), "missing field `scenes`");
    EXPECT_EQ(record_outcome<LensWsApplyScenesArgs>(R"(["h",4455])"),
              "invalid length 3, expected struct LensWsApplyScenesArgs with 4 elements");
    EXPECT_EQ(record_outcome<LensWsApplyScenesArgs>(R"({"host":"h","port":1,"scenes":[null]})"),
              "invalid type: null, expected a string");
    EXPECT_EQ(record_outcome<LensWsApplyScenesArgs>(R"({"host":"h","port":1,"scenes":[]})"),
              R"({"host":"h","port":1,"password":null,"scenes":[]})");
    EXPECT_EQ(record_outcome<LensWsApplyTakeoverArgs>(R"({"host":"h","port":1,"scenes":["A"],"cameraInput":null})"),
              "invalid type: null, expected a string");
    EXPECT_EQ(record_outcome<LensWsApplyTakeoverArgs>(R"(["h",1,null,["A"]])"),
              "invalid length 4, expected struct LensWsApplyTakeoverArgs with 5 elements");
}

TEST(LensObsArgs, RevertAndPlacementOptionalFields) {
    auto revert = read<LensWsRevertTakeoverArgs>(R"({"host":"h","port":1,"takeovers":[]})");
    ASSERT_TRUE(revert) << revert.error();
    EXPECT_EQ(revert->camera_input, "");
    EXPECT_EQ(revert->restore_deactivate, std::nullopt);
    EXPECT_TRUE(revert->device_guards.empty());
    auto null_restore = read<LensWsRevertTakeoverArgs>(R"(["h",1,null,[],"",null])");
    ASSERT_TRUE(null_restore) << null_restore.error();
    EXPECT_EQ(*null_restore, *revert);
    EXPECT_EQ(record_outcome<LensWsRevertTakeoverArgs>(R"({"host":"h","port":1,"takeovers":[],"cameraInput":null})"),
              "invalid type: null, expected a string");
    EXPECT_EQ(record_outcome<LensWsRevertTakeoverArgs>(R"(["h",1,null])"),
              "invalid length 3, expected struct LensWsRevertTakeoverArgs with 7 elements");
    auto full = read<LensWsRevertTakeoverArgs>(
        R"({"host":"h","port":1,"takeovers":[{"scene":"S","cameraOwner":null,"cameraItemId":3,"lensItemId":4}],)"
        R"("restoreDeactivate":true,"deviceGuards":[{"inputName":"Cam 2","priorDeactivate":true}]})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->takeovers.at(0).camera_item_id, 3);
    EXPECT_EQ(full->restore_deactivate, true);
    EXPECT_EQ(full->device_guards.at(0).input_name, "Cam 2");

    auto placement = read<LensWsApplyPlacementArgs>(R"(["h",1,null,["A"],"dev"])");
    ASSERT_TRUE(placement) << placement.error();
    EXPECT_EQ(placement->device_name, "");
    EXPECT_EQ(placement->device_id, "dev");
    EXPECT_EQ(record_outcome<LensWsApplyPlacementArgs>(R"({"host":"h","port":1,"scenes":[],"deviceId":"d","deviceName":null})"),
              "invalid type: null, expected a string");
    EXPECT_EQ(record_outcome<LensWsApplyPlacementArgs>(R"({"host":"h","port":1,"scenes":[]})"),
              "missing field `deviceId`");
}

TEST(LensObsArgs, ListAnswersAreArraysOfTheRecordsWriters) {
    EXPECT_EQ(write_lens_video_devices({}), "[]");
    EXPECT_EQ(write_lens_video_devices({{"Cam:\\\\?\\usb", "Cam"}}), R"([{"deviceId":"Cam:\\\\?\\usb","name":"Cam"}])");
    EXPECT_EQ(write_lens_takeover_plan({}), "[]");
    streaming::obs::TakeoverPlanScene scene;
    scene.scene = "S";
    EXPECT_EQ(write_lens_takeover_plan({scene}), "[" + streaming::obs::write_takeover_plan_scene(scene) + "]");
}

}  // namespace
}  // namespace qivo::lens
