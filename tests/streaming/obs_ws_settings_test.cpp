// The stored obs-websocket settings: the two commands, the load for other
// code, the sealed password and the stored forms that read or do not.
#include "streaming/obs/obs_ws_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/obs_ws_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;

using ObsWsSettingsTest = ObsWsFixture;

// The answer of a command is "ok " followed by its JSON. Here `saved` is false because no stored
// settings could be read, which tells these values apart from the same ones saved by the user.
constexpr const char* kDefaults = R"(ok {"host":"127.0.0.1","port":4455,"password":"","saved":false})";

TEST_F(ObsWsSettingsTest, FreshInstallationAnswersTheDefaults) {
    EXPECT_EQ(call("obs_get_ws_settings"), kDefaults);
    // The two loads differ when nothing is stored: this one reports that there are no settings,
    // while the lenient one fills in the default host and port.
    EXPECT_EQ(load_obs_ws_settings(app_), std::nullopt);
    EXPECT_EQ(read_obs_ws_lenient(app_), (ObsWsLogin{"127.0.0.1", 4455, std::nullopt}));
}

TEST_F(ObsWsSettingsTest, SavedSettingsReadBackWithTheirPasswordSealedOnDisk) {
    EXPECT_EQ(call("obs_set_ws_settings", R"({"host":"192.168.1.20","port":4455,"password":""})"), "ok null");
    EXPECT_EQ(call("obs_get_ws_settings"), R"(ok {"host":"192.168.1.20","port":4455,"password":"","saved":true})");
    // An empty password is loaded as no password at all, although the command above shows it as an
    // empty text.
    EXPECT_EQ(load_obs_ws_settings(app_), (ObsWsLogin{"192.168.1.20", 4455, std::nullopt}));

    EXPECT_EQ(call("obs_set_ws_settings", R"({"host":"192.168.1.20","port":4460,"password":"pw"})"), "ok null");
    const json stored = on_disk();
    ASSERT_TRUE(stored.is_object());
    // Host, port and password are all that is stored; `saved` is worked out when the settings are
    // read.
    EXPECT_EQ(stored.size(), 3u) << stored.dump();
    EXPECT_EQ(stored["host"], "192.168.1.20");
    EXPECT_EQ(stored["port"], 4460);
    EXPECT_TRUE(stored["password"].get<std::string>().starts_with("qvs1:")) << stored.dump();
    // The quotes are part of the search because the letters pw could turn up by chance in the
    // sealed text. With them, only the whole plain value matches.
    EXPECT_EQ(testing::read_file(store()->path())->find("\"pw\""), std::string::npos);
    EXPECT_EQ(call("obs_get_ws_settings"), R"(ok {"host":"192.168.1.20","port":4460,"password":"pw","saved":true})");
    EXPECT_EQ(load_obs_ws_settings(app_), (ObsWsLogin{"192.168.1.20", 4460, "pw"}));
    EXPECT_EQ(read_obs_ws_lenient(app_), (ObsWsLogin{"192.168.1.20", 4460, "pw"}));
}

TEST_F(ObsWsSettingsTest, StoredFormsThatReadAndThatDoNot) {
    struct Case {
        const char* stored;
        std::optional<ObsWsLogin> loaded;
    };
    // Objects are read by name, with `saved` and unknown fields ignored; arrays are read by
    // position and may have three or four elements, not five. One bad field rejects the whole
    // form: a missing password, or a port that is not an integer from 0 to 65535, such as 70000,
    // -1, 4455.5 or "4455".
    const Case cases[] = {
        {R"({"host":"h","port":4455,"password":"pw","saved":false})", ObsWsLogin{"h", 4455, "pw"}},
        {R"({"host":"h","port":4455,"password":"pw","other":1})", ObsWsLogin{"h", 4455, "pw"}},
        {R"(["h",4455,"pw"])", ObsWsLogin{"h", 4455, "pw"}},
        {R"(["h",4455,"pw",false])", ObsWsLogin{"h", 4455, "pw"}},
        {R"(["h",4455,"pw",false,1])", std::nullopt},
        {R"({"host":"h","port":4455})", std::nullopt},
        {R"({"host":"h","port":70000,"password":""})", std::nullopt},
        {R"({"host":"h","port":-1,"password":""})", std::nullopt},
        {R"({"host":"h","port":4455.5,"password":""})", std::nullopt},
        {R"({"host":"h","port":"4455","password":""})", std::nullopt},
        {R"("h:4455")", std::nullopt},
    };
    for (const auto& c : cases) {
        // Writing to the store directly goes round the set command, which would neither accept
        // these forms nor leave the password unsealed.
        store()->set(kObsWsKey, json::parse(c.stored));
        EXPECT_EQ(load_obs_ws_settings(app_), c.loaded) << c.stored;
        // Drops the three characters of "ok " so that the rest parses as JSON.
        const json got = json::parse(call("obs_get_ws_settings").substr(3));
        EXPECT_EQ(got["saved"], c.loaded.has_value()) << c.stored;
        if (c.loaded) {
            EXPECT_EQ(got["password"], "pw") << c.stored;
        }
    }
}

TEST_F(ObsWsSettingsTest, TheLenientReadTakesEachFieldOnItsOwn) {
    // The sealed text is tied to the key path given here, so it has to be the one the settings are
    // read with.
    const std::string sealed = *sealer_->seal("secret", kObsWsPasswordKeyPath);
    struct Case {
        json stored;
        ObsWsLogin expected;
    };
    const Case cases[] = {
        {json{{"host", ""}, {"port", 4460}}, {"127.0.0.1", 4460, std::nullopt}},
        {json{{"host", "h"}, {"port", -1}, {"password", ""}}, {"h", 4455, std::nullopt}},
        {json{{"host", "h"}, {"port", 70000}}, {"h", 4455, std::nullopt}},
        {json{{"host", 5}, {"port", 4455.5}, {"password", sealed}}, {"127.0.0.1", 4455, "secret"}},
        {json{{"port", 1}, {"password", "plain"}}, {"127.0.0.1", 1, "plain"}},
        {json::array({"h", 1, "p"}), {"127.0.0.1", 4455, std::nullopt}},
    };
    for (const auto& c : cases) {
        store()->set(kObsWsKey, c.stored);
        EXPECT_EQ(read_obs_ws_lenient(app_), c.expected) << c.stored.dump();
    }
}

TEST_F(ObsWsSettingsTest, APasswordSealedUnderAnotherKeyReadsAsEmpty) {
    // Sealed by the same sealer but for another setting, so it cannot be opened as this password.
    // That costs the password only: host and port still load and `saved` stays true.
    const std::string elsewhere = *sealer_->seal("pw", "network.proxyPassword");
    store()->set(kObsWsKey, json{{"host", "h"}, {"port", 4455}, {"password", elsewhere}});
    EXPECT_EQ(call("obs_get_ws_settings"), R"(ok {"host":"h","port":4455,"password":"","saved":true})");
    EXPECT_EQ(load_obs_ws_settings(app_), (ObsWsLogin{"h", 4455, std::nullopt}));
}

TEST_F(ObsWsSettingsTest, BadArgumentsAndFailedSavesChangeNothing) {
    ASSERT_EQ(call("obs_set_ws_settings", R"({"host":"h","port":4455,"password":"pw"})"), "ok null");
    const json before = on_disk();
    // 70000 is above 65535, the largest u16, so the command fails while reading its arguments and
    // the settings saved before stay on disk.
    EXPECT_EQ(call("obs_set_ws_settings", R"({"host":"x","port":70000,"password":""})"),
              "invalid args `port` for command `obs_set_ws_settings`: invalid value: integer `70000`, expected u16");
    EXPECT_EQ(on_disk(), before);

}

TEST_F(ObsWsSettingsTest, AFailedSaveIsReportedAndLeavesNothingBehind) {
    // A folder in the settings file's place: the store lives in memory and
    // every save fails.
    std::filesystem::create_directories(tmp_ / "data" / "app.qivo" / "qivo.json");
    const std::string answer = call("obs_set_ws_settings", R"({"host":"x","port":1,"password":"pw"})");
    EXPECT_FALSE(answer.starts_with("ok")) << answer;
    // The error text may be shown or logged, so it must not repeat the password it was given.
    EXPECT_EQ(answer.find("pw"), std::string::npos) << answer;
    // The store keeps its values in memory, so the failed save has to take the new ones back as
    // well; otherwise this load would return host x and port 1.
    EXPECT_EQ(load_obs_ws_settings(app_), std::nullopt);
    EXPECT_EQ(call("obs_get_ws_settings"), kDefaults);
}

}  // namespace
}  // namespace qivo::streaming::obs
