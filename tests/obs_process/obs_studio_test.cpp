// The obs-websocket client against a real OBS Studio (Debian's, under Xvfb),
// and the FakeObs the other tests use held to the same answers.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/base64.hpp"
#include "streaming/engine/latency_probe.hpp"
#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "obs_process/obs_studio_fixture.hpp"
#include "support/eventually.hpp"
#include "support/fake_obs.hpp"
#include "support/frame_code_painter.hpp"
#include "support/png_writer.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using testing::FakeObs;

// Holds the real OBS Studio and the FakeObs to one behaviour, and checks the scene commands
// against the real one. Each test starts its own OBS through the fixture, then works on it in two
// ways: through the commands as the application calls them, or through raw requests on a session
// from open(). The comparison tests run one request sequence on both servers and compare the
// recorded lines pairwise, so a sequence must record the same number of lines on either. The last
// test sends a painted number through OBS's renderer and reads it back from a screenshot.
constexpr const char* kPassword = kObsTestPassword;

class ObsStudioTest : public ObsStudioFixture {
protected:
    // Hides the fixture's function of the same name, which returns JSON, because call() takes its
    // arguments as text. A missing password becomes a JSON null in that text.
    std::string args(std::optional<std::string> password = kPassword) {
        return ObsStudioFixture::args(std::move(password)).dump();
    }
};

TEST_F(ObsStudioTest, ReportsTheFreshOfficeWithTheRightPasswordAndRefusesAWrongOne) {
    start();
    // The skip inside start() only leaves start() itself, so the test has to return on its own
    // before it uses an OBS that isn't ready.
    if (IsSkipped()) return;
    EXPECT_EQ(call("obs_ws_scenes", args()),
              R"(ok {"wsVersion":"5.1.0","currentScene":"Scene","sceneCollection":"Untitled","canvasWidth":1920,)"
              R"("canvasHeight":1080,"scenes":[{"name":"Scene","hasSource":false}]})");
    // A wrong password and no password at all must end in the same error kind.
    auto wrong = open(obs_->port(), "not the password");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, ObsWsErrorKind::AuthFailed);
    auto none = open(obs_->port(), std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ObsWsErrorKind::AuthFailed);
}

TEST_F(ObsStudioTest, WithoutAuthenticationAGivenPasswordIsIgnored) {
    // The empty optional starts OBS without a password, while the client below still offers one.
    start(std::nullopt);
    if (IsSkipped()) return;
    auto session = open(obs_->port(), "any");
    ASSERT_TRUE(session) << obs_ws_error_message(session.error());
    EXPECT_EQ(session->version(), "5.1.0");
}

TEST_F(ObsStudioTest, SwitchesToASceneAndReportsAnUnknownOne) {
    start();
    if (IsSkipped()) return;
    {
        // This session lives only in the inner block, so it has ended before the command below
        // runs.
        auto session = open(obs_->port());
        ASSERT_TRUE(session) << obs_ws_error_message(session.error());
        ASSERT_TRUE(obs_ws_request(*session, "CreateScene", "mk", json{{"sceneName", "Game"}}));
    }
    // The command below is given only a scene name, so the host, port and password come from this
    // stored entry. The password is stored sealed, with the same key path the entry is read by.
    store()->set(kObsWsKey, json{{"host", "127.0.0.1"},
                                 {"port", obs_->port()},
                                 {"password", *sealer_->seal(kPassword, kObsWsPasswordKeyPath)}});
    // The blanks around the name are dropped: " Game " has to reach OBS as "Game", which the
    // program scene read back below confirms.
    EXPECT_EQ(call("obs_switch_scene", R"({"scene":" Game "})"), "ok null");
    auto session = open(obs_->port());
    ASSERT_TRUE(session);
    auto current = obs_ws_request(*session, "GetCurrentProgramScene", "cur", nullptr);
    ASSERT_TRUE(current);
    EXPECT_EQ((*current)["currentProgramSceneName"], "Game");
    EXPECT_EQ(call("obs_switch_scene", R"({"scene":"Nope"})"),
              "OBS rejected the request (code 600: No source was found by the name of `Nope`.).");
}

TEST_F(ObsStudioTest, AnObsWithoutBrowserSourcesRefusesTheHud) {
    start();
    if (IsSkipped()) return;
    json a = json::parse(args());
    a["args"]["scenes"] = {"Scene"};
    const std::string answer = call("obs_ws_apply_scenes", a.dump());
    // The code is fixed but the comment is OBS's own wording, so only the text around it is
    // compared. The size check then demands at least one character of comment between the colon
    // and the closing bracket.
    EXPECT_TRUE(answer.starts_with("OBS rejected the request (code 605: ")) << answer;
    EXPECT_TRUE(answer.ends_with(").")) << answer;
    EXPECT_GT(answer.size(), std::string("OBS rejected the request (code 605: ).").size()) << answer;
}

// One request after another on one connection: the code and comment of a
// refusal, or the keys of the answer.
std::vector<std::string> run_table(ObsWsSession& session) {
    struct Row {
        const char* type;
        const char* data;
    };
    // The rows run in order on one connection and build on each other. The first CreateInput makes
    // "Img" and the scene item that later rows address as id 1; the second one repeats the name to
    // get the refusal for a duplicate. CreateSceneItem adds a second item of "Img" before the
    // RemoveSceneItem row takes out item 1. A row moved or inserted can therefore change the
    // outcome of those after it.
    const Row rows[] = {
        {"GetVideoSettings", "null"},
        {"GetCurrentProgramScene", "null"},
        {"GetCurrentPreviewScene", "null"},
        {"GetSceneCollectionList", "null"},
        {"GetSceneList", "null"},
        {"GetSceneItemList", R"({"sceneName":"Nope"})"},
        {"GetGroupSceneItemList", R"({"sceneName":"Scene"})"},
        {"CreateInput", R"({"sceneName":"Scene","inputName":"Img","inputKind":"image_source","inputSettings":{},"sceneItemEnabled":true})"},
        {"CreateInput", R"({"sceneName":"Scene","inputName":"Img","inputKind":"image_source","inputSettings":{}})"},
        {"CreateInput", R"({"sceneName":"Scene","inputName":"Other","inputKind":"qivo_no_such_kind","inputSettings":{}})"},
        {"GetSceneItemList", R"({"sceneName":"Scene"})"},
        {"GetInputList", "null"},
        {"GetInputList", R"({"inputKind":"image_source"})"},
        {"GetInputSettings", R"({"inputName":"Img"})"},
        {"SetInputSettings", R"({"inputName":"Img","inputSettings":{"file":""}})"},
        {"GetSceneItemTransform", R"({"sceneName":"Scene","sceneItemId":-1})"},
        {"GetSceneItemTransform", R"({"sceneName":"Scene","sceneItemId":999})"},
        {"GetSceneItemTransform", R"({"sceneName":"Scene","sceneItemId":1})"},
        {"SetSceneItemTransform", R"({"sceneName":"Scene","sceneItemId":1,"sceneItemTransform":{"positionX":4.0}})"},
        {"SetSceneItemEnabled", R"({"sceneName":"Scene","sceneItemId":1,"sceneItemEnabled":false})"},
        {"CreateSceneItem", R"({"sceneName":"Scene","sourceName":"Img"})"},
        {"SetSceneItemIndex", R"({"sceneName":"Scene","sceneItemId":1,"sceneItemIndex":0})"},
        {"GetSourceActive", R"({"sourceName":"Img"})"},
        {"GetInputPropertiesListPropertyItems", R"({"inputName":"Img","propertyName":"video_device_id"})"},
        {"SetCurrentProgramScene", R"({"sceneName":""})"},
        {"SetCurrentProgramScene", "{}"},
        {"SetCurrentProgramScene", R"({"sceneName":"Scene"})"},
        {"NoSuchRequest", "null"},
        {"RemoveSceneItem", R"({"sceneName":"Scene","sceneItemId":1})"},
        {"RemoveInput", R"({"inputName":"Nope"})"},
    };
    std::vector<std::string> out;
    for (const Row& row : rows) {
        auto answer = obs_ws_request(session, row.type, "t", json::parse(row.data));
        // The request and its data lead the line, so a mismatch shows which row it came from, as
        // in "RemoveInput {"inputName":"Nope"} -> " followed by the refusal.
        std::string line = std::string(row.type) + " " + row.data + " -> ";
        if (!answer) {
            line += obs_ws_error_message(answer.error());
        } else {
            // Values are left out, so the two servers may differ in them. The JSON library
            // iterates an object's keys in sorted order, so the order in which a server sent them
            // doesn't matter either. An answer that is no object leaves the bare word "keys".
            line += "keys";
            if (answer->is_object())
                for (const auto& [key, value] : answer->items()) line += " " + key;
        }
        out.push_back(std::move(line));
    }
    return out;
}

// Runs the same requests on the real OBS and on a FakeObs, and holds the
// fake's outcomes to OBS's, one by one.
void expect_fake_as_obs(std::uint16_t obs_port, std::vector<std::string> (*sequence)(ObsWsSession&),
                        const std::function<ObsWsResult<ObsWsSession>(std::uint16_t)>& open) {
    auto real = open(obs_port);
    ASSERT_TRUE(real) << obs_ws_error_message(real.error());
    const auto from_obs = sequence(*real);
    // The fake needs the same password as the real OBS, since both are reached through the same
    // open function.
    FakeObs fake(testing::FakeObsOptions{.password = kPassword});
    auto session = open(fake.port());
    ASSERT_TRUE(session);
    const auto from_fake = sequence(*session);
    // Stops here on unequal lengths, because the loop below indexes both lists with one counter.
    ASSERT_EQ(from_obs.size(), from_fake.size());
    for (std::size_t i = 0; i < from_obs.size(); ++i) EXPECT_EQ(from_fake[i], from_obs[i]);
}

TEST_F(ObsStudioTest, TheFakeAnswersAsObsDoes) {
    start();
    if (IsSkipped()) return;
    // The lambda lends the fixture's open(), with its default password, to a free function that
    // has no access to the fixture.
    expect_fake_as_obs(obs_->port(), run_table, [this](std::uint16_t port) { return open(port); });
}

// What the fake must do as OBS does beyond the answers' keys: list the scenes
// bottom to top, and delete an input with its last scene item.
std::vector<std::string> scenes_and_inputs(ObsWsSession& session) {
    std::vector<std::string> out;
    // Records the whole answer, values included, unlike the table above, so the order of listed
    // scenes is compared too. A refusal is recorded as its message and returned as a JSON null.
    auto ask = [&](const char* type, json data) -> json {
        auto answer = obs_ws_request(session, type, "t", std::move(data));
        out.push_back(std::string(type) + " -> " + (answer ? answer->dump() : obs_ws_error_message(answer.error())));
        return answer ? *answer : json();
    };
    ask("CreateScene", {{"sceneName", "Gameplay"}});
    ask("CreateScene", {{"sceneName", "Just Chatting"}});
    ask("GetSceneList", nullptr);
    // This call and the next must stay the last two before the resize, which drops exactly two
    // recorded lines.
    const json first = ask("CreateInput", {{"sceneName", "Gameplay"},
                                           {"inputName", "Img"},
                                           {"inputKind", "image_source"},
                                           {"inputSettings", json::object()}});
    const json second = ask("CreateSceneItem", {{"sceneName", "Just Chatting"}, {"sourceName", "Img"}});
    // Item ids are OBS's own business: only the answers after them count.
    out.resize(out.size() - 2);
    ask("RemoveSceneItem", {{"sceneName", "Gameplay"}, {"sceneItemId", first.value("sceneItemId", -1)}});
    // "Img" must still be listed here, as its item in "Just Chatting" remains.
    ask("GetInputList", nullptr);
    // The last item: OBS lets go of the input a moment later, once its
    // threads get to it (the fake at once); then it is gone for every
    // request. The minute only bounds an input that never goes.
    ask("RemoveSceneItem", {{"sceneName", "Just Chatting"}, {"sceneItemId", second.value("sceneItemId", -1)}});
    // Polls with a plain request instead of ask(): the number of polls differs between the two
    // servers, and each recorded poll would make the lists unequal in length. A refused request
    // counts as gone.
    const bool gone = testing::eventually(
        [&] { return !obs_ws_request(session, "GetInputSettings", "t", json{{"inputName", "Img"}}); },
        std::chrono::minutes(1));
    out.push_back(std::string("Img gone: ") + (gone ? "yes" : "no"));
    ask("GetInputList", nullptr);
    // Records how each server refuses to remove an input that has already been deleted with its
    // last item.
    ask("RemoveInput", {{"inputName", "Img"}});
    return out;
}

TEST_F(ObsStudioTest, TheFakeListsScenesAndDeletesInputsAsObsDoes) {
    start();
    if (IsSkipped()) return;
    expect_fake_as_obs(obs_->port(), scenes_and_inputs, [this](std::uint16_t port) { return open(port); });
}

// The frame code read back from OBS's own rendering: an image source of a
// painted 1920x1080 PNG on the 1920x1080 canvas, screenshot 960 wide as the
// latency test asks for it.
TEST_F(ObsStudioTest, TheFrameCodeSurvivesObsRenderingAndScreenshots) {
    start();
    if (IsSkipped()) return;
    const auto png_path = tmp_ / "code.png";
    // The number painted here, 74565, is the one expected at the end. The screenshot halves the
    // width from 1920 to 960, so the code has to stay readable at half size.
    testing::write_file(png_path, testing::encode_png_rgb(testing::paint_frame_code(1920, 1080, 74565)));
    auto session = open(obs_->port());
    ASSERT_TRUE(session) << obs_ws_error_message(session.error());
    auto created = obs_ws_request(*session, "CreateInput", "img",
                                  json{{"sceneName", "Scene"},
                                       {"inputName", "Code"},
                                       {"inputKind", "image_source"},
                                       {"inputSettings", {{"file", png_path.string()}}},
                                       {"sceneItemEnabled", true}});
    ASSERT_TRUE(created) << obs_ws_error_message(created.error());
    // Until OBS has rendered the image (its first frames may come late on
    // a busy machine); the minute only bounds one that never shows.
    std::optional<std::uint32_t> code;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes{1};
    // The body runs before the time is checked, so at least one screenshot is taken. A failed
    // request ends the test at once; only an undecodable picture is tried again.
    do {
        auto shot = obs_ws_request(*session, "GetSourceScreenshot", "shot",
                                   json{{"sourceName", "Scene"}, {"imageFormat", "png"}, {"imageWidth", 960}});
        ASSERT_TRUE(shot) << obs_ws_error_message(shot.error());
        const std::string data = (*shot)["imageData"].get<std::string>();
        // The image arrives as a data URL, so the base64 text starts after the first comma.
        // Without a comma, find() gives npos, adding 1 wraps to 0, and the whole string is
        // decoded.
        auto bytes = base64_decode(std::string_view(data).substr(data.find(',') + 1));
        ASSERT_TRUE(bytes);
        code = engine::decode_latency_code(*bytes);
        if (!code) std::this_thread::sleep_for(std::chrono::milliseconds{100});
    } while (!code && std::chrono::steady_clock::now() < until);
    // An empty optional never equals a number, so running out of time fails here.
    EXPECT_EQ(code, 74565u);
}

}  // namespace
}  // namespace qivo::streaming::obs
