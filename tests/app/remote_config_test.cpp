#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "lens/lens_hub.hpp"
#include "program/service_wiring.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "streaming/clients/kick_proxy.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/temp_dir.hpp"

namespace qivo {
namespace {

using app::RemoteMaps;
using nlohmann::json;

std::string key_or_none(const RemoteMaps& m, std::string_view name, std::optional<std::string_view> fallback = {}) {
    auto v = m.runtime_key(name, fallback);
    return v ? std::string(*v) : "<none>";
}

TEST(RuntimeKeys, LookupsFallBackToTheCallersDefault) {
    RemoteMaps m;
    EXPECT_EQ(key_or_none(m, "premier_coin_overrides", "{}"), "{}");
    EXPECT_EQ(key_or_none(m, "premier_coin_overrides"), "<none>");
    EXPECT_EQ(key_or_none(m, "premier_coin_overrides", ""), "<none>");
    m.load_runtime_keys(json::parse(R"({"runtime_keys": {"QIVO_HUB_URL": "https://hub.example"}})"));
    EXPECT_EQ(key_or_none(m, "QIVO_HUB_URL", "https://default.example"), "https://hub.example");
    EXPECT_EQ(key_or_none(m, "qivo_hub_url"), "<none>");  // names are case-sensitive
}

TEST(RuntimeKeys, BlocksMergeTrimmedTexts) {
    RemoteMaps m;
    m.load_runtime_keys(json::parse(R"({"runtime_keys": {
        "spaced": "  v1  ", "unicode": "\u00a0v\u3000", "blank": "   ", "number": 5, "kept": "k", "gone": "g"}})"));
    EXPECT_EQ(key_or_none(m, "spaced"), "v1");
    EXPECT_EQ(key_or_none(m, "unicode"), "v");
    EXPECT_EQ(key_or_none(m, "blank"), "<none>");
    EXPECT_EQ(key_or_none(m, "number"), "<none>");

    std::string_view held = *m.runtime_key("spaced");
    m.load_runtime_keys(json::parse(R"({"runtime_keys": {"spaced": "v2", "gone": " ", "kept": 7, "new": ["x"]}})"));
    EXPECT_EQ(key_or_none(m, "spaced"), "v2");
    EXPECT_EQ(held, "v1");  // a value handed out stays valid after it is replaced
    EXPECT_EQ(key_or_none(m, "gone"), "<none>");
    EXPECT_EQ(key_or_none(m, "kept"), "k");  // a number leaves the key as it was
    EXPECT_EQ(key_or_none(m, "new"), "<none>");

    // A later block that does not name a key leaves it in force.
    m.load_runtime_keys(json::parse(R"({"runtime_keys": {}})"));
    EXPECT_EQ(key_or_none(m, "spaced"), "v2");
}

TEST(FeatureFlags, ValuesCoerceToBooleansOrAreSkipped) {
    struct Case {
        const char* value;  // JSON
        const char* expected;
    } cases[] = {
        {"true", "true"},
        {"false", "false"},
        {"2", "true"},
        {"0", "false"},
        {"-3", "true"},
        {"9223372036854775807", "true"},
        {"9223372036854775808", "skip"},
        {"0.5", "skip"},
        {"1.0", "skip"},
        {"1e3", "skip"},
        {R"("YES")", "true"},
        {R"("  On ")", "true"},
        {R"("\u00a0enabled\u2003")", "true"},
        {R"("1")", "true"},
        {R"("Disabled")", "false"},
        {R"("off")", "false"},
        {R"("0")", "false"},
        {R"("2")", "skip"},
        {R"("")", "skip"},
        {R"("truthy")", "skip"},
        {"null", "skip"},
        {"[]", "skip"},
        {"{}", "skip"},
    };
    for (const auto& c : cases) {
        auto v = app::coerce_flag(json::parse(c.value));
        std::string got = !v ? "skip" : (*v ? "true" : "false");
        EXPECT_EQ(got, c.expected) << c.value;
    }
}

TEST(FeatureFlags, SkippedValuesKeepTheEarlierFlag) {
    RemoteMaps m;
    m.load_feature_flags(json::parse(R"({"feature_flags": {"lenses": false, "live_scout": 0}})"));
    EXPECT_FALSE(m.feature_flag("lenses", true));
    EXPECT_FALSE(m.feature_flag("live_scout", true));
    EXPECT_TRUE(m.feature_flag("streamer_hub", true));
    m.load_feature_flags(json::parse(R"({"feature_flags": {"lenses": "maybe", "live_scout": "on", "hub_recap": null}})"));
    EXPECT_FALSE(m.feature_flag("lenses", true));
    EXPECT_TRUE(m.feature_flag("live_scout", false));
    EXPECT_TRUE(m.feature_flag("hub_recap", true));
}

TEST(RemoteConfigBlock, MembersOfTheWrongShapeAreSkippedAlone) {
    RemoteMaps m;
    for (const char* block : {"[1, 2]", "null", R"({"runtime_keys": ["a"], "feature_flags": 3})"}) {
        m.load_runtime_keys(json::parse(block));
        m.load_feature_flags(json::parse(block));
    }
    m.load_runtime_keys(json::parse(R"({"runtime_keys": "nope", "feature_flags": {"lenses": false}})"));
    m.load_feature_flags(json::parse(R"({"runtime_keys": "nope", "feature_flags": {"lenses": false}})"));
    EXPECT_FALSE(m.feature_flag("lenses", true));
}

TEST(RemoteMaps, ReadersKeepWholeValuesWhileAWriterReplacesThem) {
    RemoteMaps m;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                auto v = m.runtime_key("k", "default");
                std::string copy(*v);  // reads the bytes behind the view
                if (copy != "default" && !copy.starts_with("value-")) ++bad;
                (void)m.feature_flag("f", true);
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        m.load_runtime_keys(json{{"runtime_keys", {{"k", "value-" + std::to_string(i % 50)}}}});
        m.load_feature_flags(json{{"feature_flags", {{"f", i % 2 == 0}}}});
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// --- applying a block through the application ---------------------------

// The application with its data folder in a temporary folder.
struct Applied : ::testing::Test {
    testing::TempDir dir;
    bool data_env = [this] { return ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1) == 0; }();
    platform::HeadlessShell shell;
    app::App app{shell, *web::generate_context()};
    bool wired = [this] {
        program::install_service_sources(app);
        return true;
    }();

    std::filesystem::path settings_file() const { return dir / "data" / "app.qivo" / "qivo.json"; }
    json settings() const {
        std::ifstream in(settings_file());
        return json::parse(in);
    }

    static std::string token() {
        auto t = app::runtime_key(app::kCameraKitTokenKey);
        return t ? std::string(*t) : "<none>";
    }
    void TearDown() override {
        app::load_runtime_keys(json{{"runtime_keys", {{app::kCameraKitTokenKey, ""}}}});
        ::unsetenv("XDG_DATA_HOME");
    }
};

TEST_F(Applied, BlockIsMergedAndEmittedWhole) {
    json block = json::parse(R"({"runtime_keys": ["not", "an", "object"],
                                 "feature_flags": {"test_applied_flag": "no"}, "extra": {"kept": true}})");
    app::apply_remote_config(app, block);
    EXPECT_FALSE(app::feature_flag("test_applied_flag", true));
    auto events = shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "config:remote");
    EXPECT_EQ(json::parse(events[0].payload), block);
    // Kept whole for the next start, replacing the block kept before.
    EXPECT_EQ(settings()["remoteConfig"], block);
    app::apply_remote_config(app, json::parse(R"({"feature_flags": {}})"));
    EXPECT_EQ(settings()["remoteConfig"], json::parse(R"({"feature_flags": {}})"));
}

TEST_F(Applied, KeptBlockIsLoadedAtStartWithoutBeingKeptOrEmittedAgain) {
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << R"({"remoteConfig": {"runtime_keys": {"test_kept_key": " kept "},
                                          "feature_flags": {"test_kept_flag": "off"}}, "other": 1})";
    auto before = std::filesystem::last_write_time(settings_file());
    app::load_kept_remote_config(app);
    EXPECT_EQ(app::runtime_key("test_kept_key"), "kept");
    EXPECT_FALSE(app::feature_flag("test_kept_flag", true));
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(std::filesystem::last_write_time(settings_file()), before);
}

TEST_F(Applied, AStoreThatCannotBeSavedStillGetsTheMapsAndTheEvent) {
    // The data folder is a file: the store opens empty and cannot save.
    std::filesystem::create_directories(dir / "data");
    std::ofstream(dir / "data" / "app.qivo") << "not a folder";
    app::apply_remote_config(app, json::parse(R"({"runtime_keys": {"test_unsaved_key": "v"}})"));
    EXPECT_EQ(app::runtime_key("test_unsaved_key"), "v");
    EXPECT_EQ(shell.events().size(), 1u);
}

TEST_F(Applied, ChangedCameraKitTokenIsPushedToConnectedLensPages) {
    auto hub = lens::new_lens_hub("tok", false);
    lens::set_lens_consent(*hub, lens::LensConsent{1700000000, "hash-1"});
    app.states().put(hub);
    app.states().put(streaming::engine::streaming_state_new());
    auto page = hub->page_channel.subscribe();
    // The payload of the next "config" message the page received, or null.
    auto next_config = [&]() -> json {
        auto got = page.try_receive();
        if (!got.is_message()) return nullptr;
        json message = json::parse(got.message->text);
        EXPECT_EQ(message["type"], "config");
        return message["payload"];
    };
    auto with_token = [](const char* t) { return json{{"runtime_keys", {{app::kCameraKitTokenKey, t}}}}; };
    const std::string rotated_line =
        "Qivo lens: hosted Camera Kit token rotated \xe2\x80\x94 re-pushing to connected pages\n";

    ::testing::internal::CaptureStderr();
    app::apply_remote_config(app, with_token("  tok-a  "));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), rotated_line);
    const json sent = next_config();
    ASSERT_TRUE(sent.is_object());
    EXPECT_EQ(sent["cameraKitToken"], "tok-a");
    EXPECT_EQ(sent["consent"], (json{{"acceptedAt", 1700000000}, {"contentHash", "hash-1"}}));
    // The lens settings of the effective configuration in their value form:
    // with nothing stored, the normalised defaults (the Favorites folder, the
    // generic command at 1 / 60000, the face command primed).
    const json& conf = sent["conf"];
    EXPECT_EQ(conf.size(), 23u);
    EXPECT_EQ(conf["folders"][0]["id"], "fld_favorites");
    EXPECT_EQ(conf["generic"]["price"], 1);
    EXPECT_EQ(conf["generic"]["durationMs"], 60000);
    EXPECT_EQ(conf["commands"][0]["trigger"], "face");
    EXPECT_EQ(conf["hubDefaultsSeeded"], true);
    EXPECT_EQ(conf["setupApp"], nullptr);
    EXPECT_EQ(conf.dump(), to_json_value(streaming::engine::engine_effective_config(app).lenses).dump());
    EXPECT_EQ(sent["paused"], false);

    // The same token again (and a block that does not name it): no line, no push.
    ::testing::internal::CaptureStderr();
    app::apply_remote_config(app, with_token("tok-a"));
    app::apply_remote_config(app, json::object());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(next_config(), nullptr);

    // Dropped: the line, and the configuration pushed with an empty token.
    ::testing::internal::CaptureStderr();
    app::apply_remote_config(app, with_token(" "));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), rotated_line);
    EXPECT_EQ(next_config()["cameraKitToken"], "");
    EXPECT_EQ(token(), "<none>");
}

TEST_F(Applied, WithoutALensHubARotationOnlyWritesTheLine) {
    ::testing::internal::CaptureStderr();
    app::apply_remote_config(app, json{{"runtime_keys", {{app::kCameraKitTokenKey, "tok-b"}}}});
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("token rotated"), std::string::npos);
    EXPECT_EQ(token(), "tok-b");
    EXPECT_EQ(shell.events().size(), 1u);
}

TEST(RelayBases, RuntimeKeyFirstThenTheFallback) {
    using streaming::chat::kFallbackKickProxyBase;
    struct Case {
        std::optional<std::string> value;  // nothing: the key is not set
        std::vector<std::string> kick;
    } cases[] = {
        {std::nullopt, {std::string(streaming::chat::kDefaultKickProxyBase), std::string(kFallbackKickProxyBase)}},
        {"https://relay.example///", {"https://relay.example", std::string(kFallbackKickProxyBase)}},
        {"///", {std::string(kFallbackKickProxyBase)}},
        {std::string(kFallbackKickProxyBase) + "/", {std::string(kFallbackKickProxyBase)}},
    };
    for (const auto& c : cases) {
        app::load_runtime_keys(json{{"runtime_keys", {{app::kKickProxyUrlKey, c.value.value_or("")}}}});
        EXPECT_EQ(streaming::chat::kick_proxy_bases(), c.kick) << c.value.value_or("<unset>");
    }
    app::load_runtime_keys(json{{"runtime_keys", {{app::kKickProxyUrlKey, ""}}}});
}

// The Telegram relay: an emptied key leaves only the fallback, until a block
// names a base again; a block that does not name the key changes nothing.
TEST(RelayBases, AnEmptiedTelegramKeyLeavesOnlyTheFallback) {
    const std::string fallback(streaming::alerts::kFallbackTelegramRelayBase);
    struct Case {
        json runtime_keys;
        std::vector<std::string> bases;
    } cases[] = {
        {{{app::kTelegramProxyUrlKey, "https://tg.example/"}}, {"https://tg.example", fallback}},
        {{{app::kTelegramProxyUrlKey, ""}}, {fallback}},
        {{{"other", "x"}}, {fallback}},
        {{{app::kTelegramProxyUrlKey, "https://tg.example"}}, {"https://tg.example", fallback}},
        {{{app::kTelegramProxyUrlKey, " \t "}}, {fallback}},
        {{{app::kTelegramProxyUrlKey, "///"}}, {fallback}},
        {{{app::kTelegramProxyUrlKey, fallback + "/"}}, {fallback}},
    };
    for (const auto& c : cases) {
        app::load_runtime_keys(json{{"runtime_keys", c.runtime_keys}});
        EXPECT_EQ(streaming::alerts::telegram_relay_base_urls(), c.bases) << c.runtime_keys.dump();
    }
    app::load_runtime_keys(json{{"runtime_keys", {{"other", ""}}}});
}

TEST(RuntimeKeys, AnEmptiedKeyIsAbsentYetToldFromANeverSetOne) {
    app::RemoteMaps maps;
    EXPECT_FALSE(maps.runtime_key_emptied("k"));
    maps.load_runtime_keys(json{{"runtime_keys", {{"k", "v"}}}});
    EXPECT_FALSE(maps.runtime_key_emptied("k"));
    maps.load_runtime_keys(json{{"runtime_keys", {{"k", "  "}}}});
    EXPECT_TRUE(maps.runtime_key_emptied("k"));
    EXPECT_EQ(maps.runtime_key("k", "default"), "default") << "the key is still removed";
    maps.load_runtime_keys(json{{"runtime_keys", {{"k", 5}}}});
    EXPECT_TRUE(maps.runtime_key_emptied("k")) << "a value that is not a text is skipped";
    maps.load_runtime_keys(json{{"runtime_keys", {{"k", "w"}}}});
    EXPECT_FALSE(maps.runtime_key_emptied("k"));
    EXPECT_EQ(maps.runtime_key("k", "default"), "w");
}

}  // namespace
}  // namespace qivo
