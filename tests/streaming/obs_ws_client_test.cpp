// The obs-websocket client against a FakeObs on 127.0.0.1: identifying with
// and without a password, the version check, reaching the server (with the
// 127.0.0.1 fallback), stray messages and pings, refused requests, the
// deadline and lost connections, and the user texts.
#include "streaming/obs/obs_ws_client.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/obs_ws_fixture.hpp"
#include "support/loopback_server.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using testing::FakeObs;
using testing::FakeObsOptions;
using testing::FakeObsScript;
using testing::WsPeerFrame;

// The authentication test hashes its passwords with this salt and challenge. The answer for
// "supersecretpassword" is also expected from a live connection in PasswordIsCheckedByTheServer,
// so a change here has to go along with the values FakeObs offers and with the literals in both
// tests.
constexpr const char* kSalt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
constexpr const char* kChallenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";

using ObsWsClientTest = ObsWsFixture;

// Reads error() without checking that there is one, so each use in these tests comes after an
// assertion that the result failed.
ObsWsErrorKind kind_of(const auto& result) { return result.error().kind; }

TEST(ObsWsAuth, AnswersTheChallengeAsObsWebSocketFiveSpecifies) {
    EXPECT_EQ(obs_ws_auth_response("supersecretpassword", kSalt, kChallenge),
              "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=");
    EXPECT_EQ(obs_ws_auth_response("", kSalt, kChallenge), "veXHKDbw5MimhUsmjIA5hzA9OTsXwns/OSeuVqRO1BI=");
}

TEST(ObsWsErrorText, EveryKindHasItsUserText) {
    // Whole texts are compared, so any change of wording has to be made here too. The detail goes
    // in as it stands: an empty version leaves two spaces after "WebSocket", and a detail that
    // ends in a full stop keeps it inside the parentheses, giving "`Nope`.).".
    const std::pair<ObsWsError, std::string> cases[] = {
        {{ObsWsErrorKind::Unreachable, ""},
         "OBS isn't running, or its WebSocket Server isn't enabled (OBS \u2192 Tools \u2192 WebSocket Server "
         "Settings \u2192 Enable). If you just enabled it, restart OBS."},
        {{ObsWsErrorKind::AuthFailed, ""},
         "Couldn't authenticate. Check the password in OBS \u2192 Tools \u2192 WebSocket Server Settings (leave it "
         "blank here if none is set)."},
        {{ObsWsErrorKind::Timeout, ""}, "OBS didn't respond in time. Make sure it's open and fully loaded."},
        {{ObsWsErrorKind::TooOld, "4.9.1"},
         "OBS WebSocket 4.9.1 is too old \u2014 obs-websocket v5 (OBS Studio 28 or later) is required. Please update "
         "OBS."},
        {{ObsWsErrorKind::TooOld, ""},
         "OBS WebSocket  is too old \u2014 obs-websocket v5 (OBS Studio 28 or later) is required. Please update OBS."},
        {{ObsWsErrorKind::Rejected, "code 600: No source was found by the name of `Nope`."},
         "OBS rejected the request (code 600: No source was found by the name of `Nope`.)."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(obs_ws_error_message(error), text) << error.detail;
}

TEST_F(ObsWsClientTest, IdentifiesWithoutAuthenticationWhenTheHelloAsksForNone) {
    FakeObs obs;
    auto session = connect(obs, "a password OBS does not ask for");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->version(), "5.1.0");
    // Comparing the whole message also proves that no authentication field went out, although the
    // caller gave a password. With eventSubscriptions at 0 the server is asked to push no events.
    EXPECT_EQ(obs.identify(), R"({"eventSubscriptions":0,"rpcVersion":1})");
}

TEST_F(ObsWsClientTest, PasswordIsCheckedByTheServer) {
    FakeObs obs(FakeObsOptions{.password = "supersecretpassword"});
    {
        // The scope ends this session before the second connect, so the two logins on the same
        // FakeObs do not overlap.
        auto session = connect(obs, "supersecretpassword");
        ASSERT_TRUE(session) << obs_ws_error_message(session.error());
        EXPECT_EQ(json::parse(obs.identify())["authentication"], "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=");
    }
    auto none = connect(obs);
    ASSERT_FALSE(none);
    EXPECT_EQ(kind_of(none), ObsWsErrorKind::AuthFailed);
    // Without a password the client still answers the challenge and leaves the refusal to the
    // server, so the user gets AuthFailed and not an error of the client's own.
    EXPECT_EQ(json::parse(obs.identify())["authentication"], "veXHKDbw5MimhUsmjIA5hzA9OTsXwns/OSeuVqRO1BI=");
}

TEST_F(ObsWsClientTest, AnAnswerToIdentifyOtherThanIdentifiedIsAnAuthenticationFailure) {
    // Op 7 is the answer to a request, not the Identified message. At this stage the client does
    // not skip it and wait for a better one, as it does with stray messages once a request is
    // under way; the login fails at once.
    FakeObs obs(FakeObsOptions{.identified_text = R"({"op":7,"d":{"requestId":"x"}})"});
    auto session = connect(obs);
    ASSERT_FALSE(session);
    EXPECT_EQ(kind_of(session), ObsWsErrorKind::AuthFailed);
}

TEST_F(ObsWsClientTest, VersionCheck) {
    struct Case {
        std::optional<std::string> version;
        bool passes;
    };
    // The number before the first dot decides: 5 and 6 pass, 4 does not, and "5" needs no minor
    // part. A leading plus is accepted, but a minus, a leading space, a word, an empty text or a
    // missing version is refused.
    const Case cases[] = {{"5.1.0", true}, {"+5.0", true},  {"5", true},      {"6.0.0", true}, {"4.9.1", false},
                          {std::nullopt, false}, {"-5.0", false}, {" 5.0", false}, {"five", false}, {"", false}};
    for (const auto& c : cases) {
        FakeObs obs(FakeObsOptions{.version = c.version});
        auto session = connect(obs);
        EXPECT_EQ(session.has_value(), c.passes) << c.version.value_or("<none>");
        // The check of the session keeps error() from being read when a version that should be
        // refused connects after all; the expectation above has already reported that case.
        if (!c.passes && !session) {
            // The detail carries the version text unchanged, such as "-5.0". A missing version
            // gives an empty detail, the case for which the user text is checked with no version
            // in it.
            EXPECT_EQ(session.error(), (ObsWsError{ObsWsErrorKind::TooOld, c.version.value_or("")}));
        }
    }
}

TEST_F(ObsWsClientTest, AFirstMessageOtherThanHelloIsATimeout) {
    // The version in this message would pass, so it is the op alone that makes the client refuse
    // it. Before the login a wrong message counts as Timeout, while a wrong answer to Identify
    // counts as AuthFailed.
    FakeObs obs(FakeObsOptions{.hello_text = R"({"op":7,"d":{"obsWebSocketVersion":"5.1.0"}})"});
    auto session = connect(obs);
    ASSERT_FALSE(session);
    EXPECT_EQ(kind_of(session), ObsWsErrorKind::Timeout);
}

TEST_F(ObsWsClientTest, UnreachableAndTheLoopbackFallback) {
    // Nothing listens on this port, and the host is already the fallback address, so allowing the
    // fallback cannot help.
    const std::uint16_t closed = testing::unused_loopback_port();
    auto nothing = obs_ws_connect(context(), "127.0.0.1", closed, std::nullopt, true, std::chrono::seconds{10});
    ASSERT_FALSE(nothing);
    EXPECT_EQ(kind_of(nothing), ObsWsErrorKind::Unreachable);

    FakeObs obs;
    auto fallback = obs_ws_connect(context(), "127.0.0.2", obs.port(), std::nullopt, true, std::chrono::seconds{10});
    EXPECT_TRUE(fallback);
    auto without = obs_ws_connect(context(), "127.0.0.2", obs.port(), std::nullopt, false, std::chrono::seconds{10});
    ASSERT_FALSE(without);
    EXPECT_EQ(kind_of(without), ObsWsErrorKind::Unreachable);
}

TEST_F(ObsWsClientTest, TheFallbackIsSkippedOnlyForTheExactLoopbackNames) {
    // Each attempt gets as far as an accepted connection and then fails in the handshake, so the
    // number of accepted connections is the number of attempts.
    testing::LoopbackServer listener([](int) {});  // accepts and closes
    struct Case {
        const char* host;
        std::size_t attempts;
    };
    std::size_t before = 0;
    for (const Case& c : {Case{"localhost", 1}, Case{"127.0.0.1", 1}, Case{"Localhost", 2}}) {
        auto r = obs_ws_connect(context(), c.host, listener.port(), std::nullopt, true, std::chrono::seconds{10});
        ASSERT_FALSE(r);
        EXPECT_EQ(kind_of(r), ObsWsErrorKind::Unreachable);
        EXPECT_EQ(listener.accepted() - before, c.attempts) << c.host;
        // accepted() is a running total over all cases, so each case counts from where the last
        // one ended.
        before = listener.accepted();
    }
}

TEST_F(ObsWsClientTest, DropsEverythingBeforeItsAnswerAndAnswersPings) {
    FakeObs obs;
    // All of this arrives ahead of the real answer to "vid": an answer to another request, an
    // event, text that is not JSON, a binary frame and a ping. The id "VID" differs in case only
    // and reports a failure, so a match that ignored case would turn the request into a refusal.
    obs.script("vid", FakeObsScript{
                          .texts_before = {R"({"op":7,"d":{"requestId":"other","requestStatus":{"result":true}}})",
                                           R"({"op":5,"d":{"eventType":"SceneCreated"}})", "not json {",
                                           R"({"op":7,"d":{"requestId":"VID","requestStatus":{"result":false}}})"},
                          .binaries_before = {"\x01\x02"},
                          .pings_before = {"p1"},
                      });
    auto session = connect(obs);
    ASSERT_TRUE(session);
    auto answer = obs_ws_request(*session, "GetVideoSettings", "vid", nullptr);
    ASSERT_TRUE(answer) << obs_ws_error_message(answer.error());
    EXPECT_EQ((*answer)["baseWidth"], 1920);
    // The session is closed and its end awaited before the frames are read, so the pong has
    // reached FakeObs by then.
    session->close();
    ASSERT_TRUE(obs.wait_for_ended(1));
    const auto frames = obs.frames();
    // The pong has to repeat the payload of the ping, "p1". Its place among the other frames is
    // left open.
    EXPECT_NE(std::find(frames.begin(), frames.end(), WsPeerFrame{WsPeerFrame::Kind::Pong, "p1", std::nullopt}),
              frames.end());
}

TEST_F(ObsWsClientTest, RefusedRequestsCarryCodeAndComment) {
    struct Case {
        const char* answer;
        const char* detail;
    };
    // The detail is built as "code N: comment" from whatever can be read. A code that is missing,
    // negative or a string becomes 0, and a comment that is not a string becomes empty. Only the
    // boolean true means success: the string "true" is refused even with code 100.
    const Case cases[] = {
        {R"({"requestId":"r","requestStatus":{"result":false,"code":600,"comment":"No source was found by the name of `Nope`."}})",
         "code 600: No source was found by the name of `Nope`."},
        {R"({"requestId":"r"})", "code 0: "},
        {R"({"requestId":"r","requestStatus":{"result":false,"code":"600","comment":7}})", "code 0: "},
        {R"({"requestId":"r","requestStatus":{"result":false,"code":-1,"comment":"c"}})", "code 0: c"},
        {R"({"requestId":"r","requestStatus":{"result":"true","code":100}})", "code 100: "},
    };
    for (const auto& c : cases) {
        FakeObs obs;
        obs.script("r", FakeObsScript{.answer = c.answer});
        auto session = connect(obs);
        ASSERT_TRUE(session);
        auto answer = obs_ws_request(*session, "GetSceneList", "r", nullptr);
        ASSERT_FALSE(answer) << c.answer;
        EXPECT_EQ(answer.error(), (ObsWsError{ObsWsErrorKind::Rejected, c.detail}));
    }
    // Success without responseData is null.
    FakeObs obs;
    auto session = connect(obs);
    ASSERT_TRUE(session);
    auto switched = obs_ws_request(*session, "SetCurrentProgramScene", "s", json{{"sceneName", "Scene"}});
    ASSERT_TRUE(switched);
    EXPECT_TRUE(switched->is_null());
}

TEST_F(ObsWsClientTest, SilencePastTheDeadlineTimesOutEveryLaterRequest) {
    FakeObs obs;
    obs.script("quiet", FakeObsScript{.hook = expire(), .end = FakeObsScript::End::Silence});
    auto session = connect(obs);
    ASSERT_TRUE(session);
    auto quiet = obs_ws_request(*session, "GetSceneList", "quiet", nullptr);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(kind_of(quiet), ObsWsErrorKind::Timeout);
    // Silence is scripted for "quiet" only, yet this request fails too. A session that ran out of
    // time stays that way, and a new request does not start a new deadline.
    auto later = obs_ws_request(*session, "GetSceneList", "later", nullptr);
    ASSERT_FALSE(later);
    EXPECT_EQ(kind_of(later), ObsWsErrorKind::Timeout);
}

TEST_F(ObsWsClientTest, ACloseFrameIsAnAuthenticationFailureAndADropATimeout) {
    // A close frame is read as AuthFailed even here, where the login had already succeeded, so
    // that kind does not prove a wrong password. A connection that breaks off without a close
    // frame is reported as Timeout.
    const std::pair<FakeObsScript::End, ObsWsErrorKind> cases[] = {
        {FakeObsScript::End::Close, ObsWsErrorKind::AuthFailed},
        {FakeObsScript::End::Drop, ObsWsErrorKind::Timeout},
    };
    for (const auto& [end, kind] : cases) {
        FakeObs obs;
        obs.script("x", FakeObsScript{.end = end});
        auto session = connect(obs);
        ASSERT_TRUE(session);
        auto answer = obs_ws_request(*session, "GetSceneList", "x", nullptr);
        ASSERT_FALSE(answer);
        EXPECT_EQ(kind_of(answer), kind);
    }
}

TEST_F(ObsWsClientTest, AFailedRequestStillEndsWithOneCloseFrameWithoutCode) {
    FakeObs obs;
    {
        // Nothing calls close() here: the close frame expected below comes from the session's
        // destruction at the end of this scope.
        auto session = connect(obs);
        ASSERT_TRUE(session);
        // No script is set for this request. FakeObs refuses it by itself because it has no scene
        // "Nope".
        auto answer = obs_ws_request(*session, "SetCurrentProgramScene", "setscene", json{{"sceneName", "Nope"}});
        ASSERT_FALSE(answer);
        EXPECT_EQ(obs_ws_error_message(answer.error()),
                  "OBS rejected the request (code 600: No source was found by the name of `Nope`.).");
    }
    // The close frame arrives after the client has let go of the session, so counting before the
    // connection has ended could find none.
    ASSERT_TRUE(obs.wait_for_ended(1));
    const auto closes = obs.close_frames();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].close_code, std::nullopt);
}

}  // namespace
}  // namespace qivo::streaming::obs
