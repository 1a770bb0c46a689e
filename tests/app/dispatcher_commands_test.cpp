#include "app/dispatcher_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.hpp"

namespace qivo::app {
namespace {

struct OwnCommands : ::testing::Test, testing::DispatchFixture {
    OwnCommands() { install(); }

    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const auto& c : shell.calls())
            if (c.starts_with("open_url ")) out.push_back(c.substr(9));
        return out;
    }
};

TEST_F(OwnCommands, OpenUrlOpensOnlyWebLinksTrimmed) {
    struct Case {
        std::string url;
        std::optional<std::string> opened;  // nothing: refused
    };
    const Case cases[] = {
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"  \n\thttps://example.com/x \r\n", "https://example.com/x"},
        {"\u3000http://example.com\u00a0", "http://example.com"},
        {"http://", "http://"},
        {"HTTPS://example.com", std::nullopt},
        {"Http://example.com", std::nullopt},
        {"ftp://example.com/file", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https:/example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        shell.clear_calls();
        auto a = shell.invoke("open_url", nlohmann::json{{"url", c.url}}.dump());
        if (c.opened) {
            EXPECT_TRUE(a.ok);
            EXPECT_EQ(a.json, "null");
            EXPECT_EQ(opened(), std::vector<std::string>{*c.opened});
        } else {
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.text(), "Only http/https links can be opened.");
            EXPECT_TRUE(opened().empty());
        }
    }
}

TEST_F(OwnCommands, OpenUrlAnswersTheOpenersFailure) {
    shell.fail_operation("open_url", "https://example.com");
    auto a = shell.invoke("open_url", R"({"url":" https://example.com "})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "open_url failed for window https://example.com");
}

TEST_F(OwnCommands, ShowMainAnswersNullWithOrWithoutTheMainWindow) {
    auto none = shell.invoke("show_main");
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.json, "null");

    platform::WindowConfig main;
    main.label = "main";
    main.visible = false;
    ASSERT_TRUE(shell.create_window(main));
    ASSERT_TRUE(shell.minimize("main"));
    auto shown = shell.invoke("show_main");
    EXPECT_EQ(shown.json, "null");
    auto w = shell.window("main");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->visible);
    EXPECT_FALSE(w->minimized);
    EXPECT_TRUE(w->focused);
}

TEST_F(OwnCommands, VcamStatusAnswersTheCamerasInitialStatus) {
    auto a = shell.invoke("vcam_status");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json,
              R"({"state":"uninstalled","error":null,"enabled":false,"registered":false,"fps":0,)"
              R"("browserClientsWhileVcam":false,"pageStatus":null,"pageDetail":null,"devStub":false,)"
              R"("registrationDangling":false,"orphanedRegistrationPath":null})");
}

TEST_F(OwnCommands, TwitchDeviceFlowDecodesItsArgsBeforeAnyRequest) {
    const std::string bad = "invalid args `args` for command `streaming_twitch_begin_device_flow`: ";
    EXPECT_EQ(shell.invoke("streaming_twitch_begin_device_flow").text(),
              bad + "command streaming_twitch_begin_device_flow missing required key args");
    EXPECT_EQ(shell.invoke("streaming_twitch_begin_device_flow", R"({"args":{"identity":"bot"}})").text(),
              bad + "missing field `requestPredictions`");
    EXPECT_EQ(shell.invoke("streaming_twitch_begin_device_flow", R"({"args":["streamer","yes"]})").text(),
              bad + R"(`args.requestPredictions`: invalid type: string "yes", expected a boolean)");
}

}  // namespace
}  // namespace qivo::app
