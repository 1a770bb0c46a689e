// The main window's Streaming area in the real program on a private X
// server, with Twitch, its EventSub endpoint, Kick and the Kick token
// service faked on 127.0.0.1: sign-in by code and through the token service,
// a trigger rule made in the editor posting on the recorded game's triple
// kill, a command made in the editor answering chat once per cooldown, a
// prediction run from the view, and saves the program corrects or refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "probe_script.hpp"
#include "probed_program.hpp"
#include "screenshot.hpp"
#include "support/http_client.hpp"
#include "support/scripted_service.hpp"
#include "support/twitch_sign_in.hpp"
#include "support/ws_peer.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The streaming probes' own helpers: a view of the area, and the streamer
// signed in through the commands (for the tests of what comes after).
constexpr const char* kHelpers = R"JS(
    const openView = async (id) => {
      await openArea("streaming");
      await click('.streaming-area .tabs button[data-view="' + id + '"]');
    };
    const signIn = async () => {
      await q.invoke("streaming_twitch_begin_device_flow", { args: { identity: "streamer", requestPredictions: true,
        requestBroadcast: true, requestChatRead: true, requestViewerEvents: true } });
      for (;;) {
        const r = await q.invoke("streaming_twitch_poll_device_flow");
        if (r.status === "authorized") return r.account;
        if (r.status !== "pending" && r.status !== "slow_down") throw new Error("sign-in: " + JSON.stringify(r));
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    };
    const config = () => q.invoke("streaming_get_config");
    // The in-app confirmation: its question, then its confirming button.
    const accept = async () => {
      await until(() => $("#confirm-dialog button.confirm"));
      const question = textOf("#confirm-question");
      $("#confirm-dialog button.confirm").click();
      return question;
    };
    const formKey = (id) => id.replace(/[^A-Za-z0-9_-]/g, "_");
)JS";

// The plain access token that Twitch's fake hands out. The sign-in test searches the settings file
// for this exact text, so the value must not occur there for any other reason.
constexpr const char* kStreamerToken = "tok-streamer-1";

// Whether `part` is within `whole`: every member of an object part has its
// value in the whole, recursively; anything else is equal.
bool holds(const json& whole, const json& part) {
    // A part that is not an object must equal the whole outright, so an array needs the same
    // elements in the same order and may not be a subset.
    if (!part.is_object()) return whole == part;
    // An object part can never be held by a number, string, array or null, and those could not be
    // asked for a member either.
    if (!whole.is_object()) return false;
    // Membership is tested before the lookup because indexing a const json object with a missing
    // key is undefined. For example, {"a":1,"b":2} holds {"a":1}, while {"a":1} does not hold
    // {"a":1,"b":2}. An empty object part is held by any object.
    for (const auto& [k, v] : part.items())
        if (!whole.contains(k) || !holds(whole[k], v)) return false;
    // Reached when no member of the part was missing or different. Extra members of the whole are
    // ignored, which lets a test name only the settings it cares about.
    return true;
}

// The fixture owns the faked services and the state that steers them. GoogleTest builds a new one
// for each test, so code counts, chat phases and recorded requests start afresh. A test sets its
// replies and flags, calls start() with a page script, then reads that script's notes while
// flipping flags to let it go on.
class StreamingFront : public testing::ProbedProgram {
protected:
    // These replies are the common ground for all the tests. A test that needs another answer for
    // the same route registers it again before it calls start().
    StreamingFront() {
        // The first code waits for the test to "authorize" it; any later
        // one has expired when it is polled.
        twitch_.on("POST", "/oauth2/device", [this](const testing::SeenRequest&) {
            // The increment yields the new count, so the first request gets dc1 with QIVO-2718 and
            // a second gets dc2 with QIVO-3141. The token reply below tells the two sign-ins apart
            // by that device code.
            const int n = ++device_codes_;
            return testing::twitch_device_code_reply("dc" + std::to_string(n), n == 1 ? "QIVO-2718" : "QIVO-3141", 1);
        });
        // Answers each poll of the code sign-in in one of three ways: expired, still pending, or
        // the token. The order of the checks matters, since the expired case must win even when
        // authorized_ is already true.
        twitch_.on("POST", "/oauth2/token", [this](const testing::SeenRequest& r) {
            // The token request carries its fields as a form body. Putting the body behind "/?" of
            // a made-up request lets query_value parse it like a query string, so
            // "device_code=dc1" is found wherever it stands in the body.
            const auto code = testing::SeenRequest{"POST", "/?" + r.body, {}, {}}.query_value("device_code");
            // Tested before authorized_, so that the second sign-in fails although the first one
            // left the flag set.
            if (code != "dc1") return testing::twitch_json_reply(400, R"({"message":"device code expired"})");
            // The pending answer keeps the sign-in alive: the page goes on showing the code and
            // polls again until the test sets authorized_.
            if (!authorized_) return testing::twitch_json_reply(400, R"({"message":"authorization_pending"})");
            // A lifetime of 14400 seconds is four hours, far beyond the length of a test, so the
            // token does not run out during one.
            json token{{"access_token", kStreamerToken}, {"refresh_token", "ref-1"}, {"expires_in", 14400}};
            // Granting fewer scopes than were requested is how a test gets a sign-in that lacks a
            // permission. The member is left out, not sent empty, when the test named none.
            if (!granted_.empty()) token["scope"] = granted_;
            return testing::twitch_json_reply(200, token.dump());
        });
        // The signed-in user is id 42 with login ann. The chat notifications and the expected
        // request bodies use the same id as broadcaster, so a change here must be made there too.
        testing::twitch_own_user(twitch_, "42", "ann");
        // Accepts the chat subscription by default. The id sub-1 is the one that
        // chat_notification() names as the subscription its lines belong to.
        twitch_.on("POST", "/helix/eventsub/subscriptions",
                   testing::twitch_json_reply(202, R"({"data":[{"id":"sub-1","status":"enabled"}]})"));
    }

    // The EventSub peer's script stops waiting for the chat lines.
    ~StreamingFront() override { ending_ = true; }

    // Starts the program with the probe; false without a display.
    bool start(const std::string& probe, json stored = json::object()) {
        // Checked before anything is launched. The caller turns false into GTEST_SKIP, which has
        // to stand in the test body because it returns from the function it is written in.
        if (x_.display().empty()) return false;
        // The helpers are put in front of the test's own script as one text, so the names they
        // declare, such as openView and signIn, are in scope for the probe.
        auto env = probe_env(stored, testing::probe_script(std::string(kHelpers) + probe));
        // Gives the program a home directory inside the test's temporary one, so files it places
        // under HOME do not mix with those of the user running the tests.
        env.set["HOME"] = (tmp_ / "home").string();
        fs::create_directories(tmp_ / "home");
        // The base addresses must be in the environment before the launch. The fakes are members
        // built before any test body runs, so their addresses are known by now.
        env.set["QIVO_PROBE_TWITCH_BASE"] = twitch_.base();
        env.set["QIVO_PROBE_TWITCH_EVENTSUB_BASE"] = eventsub_.url("");
        env.set["QIVO_PROBE_KICK_BASE"] = kick_.base();
        env.set["QIVO_PROBE_KICK_PROXY_BASE"] = proxy_.a.base();
        // The launch comes last, when the environment is complete. From here on the program may
        // send requests, so replies, granted_ and chat_lines_ have to be set before start() is
        // called.
        qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env);
        return true;
    }
    // A failed picture is reported as a failure under its name, but the test goes on, since this
    // is an expectation and not an assertion.
    void screenshot(const std::string& name) { EXPECT_TRUE(write_settled_screenshot(x_.display(), name)) << name; }

    // Waits until `ready` holds of the chat messages the Twitch fake
    // received (their bodies), or 60 s passed.
    std::vector<json> chat_until(const std::function<bool(const std::vector<json>&)>& ready) {
        // A steady clock is used so that an adjustment of the system time cannot stretch or cut
        // the wait.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            // The whole list is fetched again on each round, so `ready` judges everything received
            // so far and not only what is new.
            auto bodies = twitch_.bodies("POST", testing::FakeTwitch::kChatPath);
            // After the deadline the messages are returned as they are, not as an error. Callers
            // must therefore check the result themselves, and can print what did arrive. `ready`
            // is asked at least once.
            if (ready(bodies) || std::chrono::steady_clock::now() > deadline) return bodies;
            std::this_thread::sleep_for(100ms);
        }
    }

    // The fakes are declared before the flags and the EventSub peer. Members are destroyed in
    // reverse order, so they outlast the peer declared at the end.
    testing::FakeTwitch twitch_;
    testing::FakeKick kick_;
    testing::FakeKickProxy proxy_;
    // Counts the device codes given out. It is atomic because replies are made while the test body
    // runs.
    std::atomic<int> device_codes_{0};
    // Stands for the user entering the code at Twitch. A test that sets it before start() gets the
    // token at the first poll of dc1; one that sets it later can watch the waiting state first.
    std::atomic<bool> authorized_{false};
    // The scopes Twitch's token answer grants; none named: those asked for.
    std::vector<std::string> granted_;
    // Twitch's EventSub endpoint: the welcome, then, once the test says so,
    // the first of the chat lines it holds, and when the test says so again
    // the others; then nothing until the program goes.
    std::atomic<int> chat_phase_{0};
    // Set by the first connection that delivers the chat lines. If the program connects again, the
    // new connection gets a welcome but not the same lines once more, which would upset the counts
    // of answers.
    std::atomic<bool> chat_sent_{false};
    // Cuts the script's wait short when the fixture goes, so that teardown need not sit out the
    // deadline below.
    std::atomic<bool> ending_{false};
    // Filled before start(). The first entry goes out at phase 1 and the rest, in order, at phase
    // 2; with an empty list the connection carries only the welcome.
    std::vector<std::string> chat_lines_;
    // This has to stay the last member. Its script reads the flags and lines declared above, so it
    // must be built after them and destroyed before them.
    testing::WsPeer eventsub_{[this](testing::WsPeerSession& s) {
        // EventSub over a WebSocket opens with a welcome that names the session, and the client
        // then makes its subscriptions for that session id. Nothing else may be sent before it.
        s.send_text(json{{"metadata", {{"message_id", "w1"}, {"message_type", "session_welcome"}}},
                         {"payload", {{"session", {{"id", "S1"}, {"status", "connected"}, {"keepalive_timeout_seconds", 30}}}}}}
                        .dump());
        // Waits for the test to reach a phase, but gives up when the fixture is ending or after
        // 100 seconds, so the script cannot wait for ever if the test failed before setting the
        // phase.
        const auto wait_for = [&](int phase) {
            const auto deadline = std::chrono::steady_clock::now() + 100s;
            while (chat_phase_ < phase && !ending_ && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            // The phase is read again because the loop may have ended for one of the other two
            // reasons. With >=, a wait for phase 1 also passes when the test is already at 2.
            return chat_phase_ >= phase;
        };
        // The order of the conditions matters: the exchange runs only once the phase was reached.
        // A connection that gives up waiting thus leaves chat_sent_ untouched, and a later one can
        // still deliver the lines.
        if (wait_for(1) && !chat_sent_.exchange(true) && !chat_lines_.empty()) {
            s.send_text(chat_lines_.front());
            // Without phase 2 the remaining lines stay unsent. That gap lets a test see the answer
            // to the first line before a second one could interfere.
            if (wait_for(2))
                for (std::size_t i = 1; i < chat_lines_.size(); ++i) s.send_text(chat_lines_[i]);
        }
        s.hold();
    }};
};

// A chat line on Twitch's EventSub connection.
std::string chat_notification(const std::string& id, const std::string& user_id, const std::string& name,
                              const std::string& text) {
    // Two ids are made from one: the notification's own `id`, and "m-" plus it for the chat
    // message, such as c1 and m-c1. EventSub clients recognise repeated deliveries by the
    // notification's id, so every line in a test needs a different one.
    return json{{"metadata",
                 {{"message_id", id},
                  {"message_type", "notification"},
                  {"subscription_type", "channel.chat.message"},
                  {"message_timestamp", "2026-12-18T09:00:00.000Z"}}},
                {"payload",
                 {{"subscription", {{"id", "sub-1"}, {"type", "channel.chat.message"}, {"version", "1"}, {"status", "enabled"}}},
                  {"event",
                   {{"broadcaster_user_id", "42"},
                    {"broadcaster_user_login", "ann"},
                    {"chatter_user_id", user_id},
                    {"chatter_user_login", name},
                    {"chatter_user_name", name},
                    {"message_id", "m-" + id},
                    {"message", {{"text", text}, {"fragments", json::array()}}},
                    {"color", "#00FF00"},
                    {"badges", json::array()},
                    {"message_type", "text"}}}}}}
        .dump();
}

// Signing the streamer in by code shows the code until Twitch authorizes
// it, then the account with its login (the file holds the token sealed); a
// code that expired says so; Kick signs in through the token service; a
// sign-out forgets the account.
TEST_F(StreamingFront, SignInByCodeExpiredCodeKickAndSignOut) {
    // Kick is authorized at the first poll, so unlike the Twitch sign-in it needs no step from the
    // test body.
    proxy_.a.on("GET", "/kick/poll",
                testing::twitch_json_reply(200, R"({"status":"authorized","accessToken":"kick-tok","refreshToken":"kr",)"
                                                R"("expiresIn":3600,"username":"kicker","userId":"7"})"));
    // The script and the test body run side by side and meet at the notes. After the "code" note
    // the script waits for the login, which appears only once the body sets authorized_. Its 80
    // seconds outlast the 60 that the body may spend watching the polls.
    if (!start(R"JS(
    await openView("accounts");
    await click("#twitch-streamer-sign-in");
    await until(() => textOf("#twitch-user-code") === "QIVO-2718");
    await note("code", { code: textOf("#twitch-user-code"), open: textOf("#twitch-open-page") });
    await until(() => textOf("#twitch-streamer-login") === "ann" && textOf("#twitch-flow-text"), 80000);
    await note("signed-in", { state: textOf("#twitch-streamer-state"), flow: textOf("#twitch-flow-text"),
      bar: textOf("#status-accounts") });
    await click("#twitch-bot-sign-in");
    await until(() => textOf("#twitch-flow-text") && !textOf("#twitch-flow-text").startsWith("Signed in"));
    await note("expired", { text: textOf("#twitch-flow-text"), bot: textOf("#twitch-bot-state") });
    await click("#kick-sign-in");
    await until(() => textOf("#kick-login") === "kicker" && textOf("#kick-flow-text"));
    await note("kick", { state: textOf("#kick-state"), flow: textOf("#kick-flow-text") });
    await click("#twitch-streamer-disconnect");
    await until(() => textOf("#twitch-streamer-state") === "Not signed in" && textOf("#disconnect-outcome"));
    await note("signed-out", { outcome: textOf("#disconnect-outcome"), bar: textOf("#status-accounts"), kick: textOf("#kick-state") });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    json code = note("code");
    // Asserted before indexing. Looking up a key in a non-const null json would quietly turn it
    // into an object, and the failure would then show up as a wrong value further on.
    ASSERT_TRUE(code.is_object());
    EXPECT_EQ(code["code"], "QIVO-2718");
    EXPECT_EQ(code["open"], "Open https://www.twitch.tv/activate");
    // Taken while authorized_ is still false, so the code cannot leave the card before the picture
    // is made.
    screenshot("main-streaming-accounts.png");
    // The page polls while the code is shown, and keeps showing it while
    // Twitch answers that the user has not entered it yet.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // One request would show only that polling began. The second can come only after the first was
    // answered as pending, so it shows that the page carried on.
    while (twitch_.requests("POST", "/oauth2/token").size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    // Repeats the loop's condition because the loop also ends at its deadline.
    EXPECT_GE(twitch_.requests("POST", "/oauth2/token").size(), 2u);
    // The next poll for dc1 now gets the token, which lets the script go on to "signed-in".
    authorized_ = true;

    json in = note("signed-in");
    ASSERT_TRUE(in.is_object());
    EXPECT_EQ(in["state"], "Signed in");
    EXPECT_EQ(in["flow"], "Signed in as ann.");
    // The bar names both services, so it also shows that signing in to Twitch left Kick as it was.
    EXPECT_EQ(in["bar"], "Twitch ann · Kick disconnected");
    const json stored = on_disk()["streaming"]["twitchStreamer"];
    EXPECT_EQ(stored["login"], "ann");
    // The type is asserted first, because converting anything but a string in the next statement
    // would throw.
    ASSERT_TRUE(stored["accessToken"].is_string());
    const std::string sealed = stored["accessToken"];
    EXPECT_FALSE(sealed.empty());
    EXPECT_EQ(sealed.find(kStreamerToken), std::string::npos) << "the token is sealed in the file: " << sealed;
    // The field was checked alone above; this searches the whole document, so a copy of the plain
    // token under any other key is found as well.
    EXPECT_EQ(on_disk().dump().find(kStreamerToken), std::string::npos);

    // The bot's sign-in is the second device code, dc2, which the fake calls expired although
    // authorized_ has been true since the streamer's sign-in.
    json expired = note("expired");
    ASSERT_TRUE(expired.is_object());
    EXPECT_EQ(expired["text"], "The code expired before it was entered. Start the sign-in again for a new code.");
    // An expired code must leave no half-made account behind.
    EXPECT_EQ(expired["bot"], "Not signed in");

    json kick = note("kick");
    ASSERT_TRUE(kick.is_object());
    EXPECT_EQ(kick["state"], "Signed in");
    EXPECT_EQ(kick["flow"], "Signed in to Kick as kicker.");
    EXPECT_EQ(on_disk()["streaming"]["kick"]["login"], "kicker");

    json out = note("signed-out");
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out["outcome"], "Signed out. Qivo forgot the account and its token.");
    // Only the Twitch half of the bar changes. Kick was signed in just before so that this can
    // tell one sign-out from a sign-out of everything.
    EXPECT_EQ(out["bar"], "Twitch disconnected · Kick kicker");
    EXPECT_EQ(out["kick"], "Signed in");
    const json after = on_disk()["streaming"];
    // A removed key and a null both count as forgotten. The test for the key comes first because
    // `after` is const, and a missing key may not be indexed there.
    EXPECT_TRUE(!after.contains("twitchStreamer") || after["twitchStreamer"].is_null()) << after;
    EXPECT_EQ(after["kick"]["login"], "kicker");
}

// A rule for the triple kill made in the editor, its preview shown before
// the save; the recorded game's posts through the program's server then
// make the program post that rule's message to Twitch chat.
TEST_F(StreamingFront, TripleKillRuleFromTheEditorPostsItsMessage) {
    // The recorded posts of a real match sequence are the input. Without the file there is nothing
    // to send, so the test stops at once.
    auto posts = testing::read_file(fs::path(QIVO_SOURCE_DIR) / "tests" / "game" / "data" / "gsi_sequence.json");
    ASSERT_TRUE(posts);
    const json sequence = json::parse(*posts);
    // The recording carries its own token in each post's auth part. The program is started with
    // the same one in its stored settings, so that the posts match what it expects.
    const std::string gsi_token = sequence[0]["auth"]["token"];
    authorized_ = true;
    // The preview counts as ready only when it is not empty, differs from the template and has no
    // "{" left, so a half-filled one is not noted. After the save the form has a new id made from
    // the rule's id, and the preview is awaited there again.
    if (!start(R"JS(
    await note("port", (await q.invoke("gsi_status")).port);
    await signIn();
    await openView("rules");
    await until(() => $("#rules-event") && $("#rules-event").value === "triple_kill");
    await click("#rules-add");
    const template = "Triple kill on {map}: {kills} down, GG!";
    await type("#rules-new-messageTemplate", template);
    await until(() => textOf("#rules-new-messageTemplate-preview") && textOf("#rules-new-messageTemplate-preview") !== template
      && !textOf("#rules-new-messageTemplate-preview").includes("{"));
    const preview = textOf("#rules-new-messageTemplate-preview");
    const placeholders = $$("#rules-new-messageTemplate-preview-placeholders li").length;
    await click("#rules-new-save");
    await until(() => !$("#rules-new"));
    const rule = (await config()).rules.find((r) => r.messageTemplate === template);
    await until(() => textOf("#rules-" + formKey(rule.id) + "-messageTemplate-preview") === preview);
    $("#rules-" + formKey(rule.id) + " details").open = true;
    await note("saved", { preview, placeholders, rule, shown: $("#rules-" + formKey(rule.id) + "-messageTemplate").value });
)JS",
               {{"gsi", {{"token", gsi_token}, {"installed", false}, {"port", 42775}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    // The port is the one the running program reports, not the one written in the stored settings,
    // so the posts go where it says it listens.
    const auto port = static_cast<std::uint16_t>(note("port").get<int>());
    json saved = note("saved");
    ASSERT_TRUE(saved.is_object());
    // The editor fills the template from its sample: {map} becomes de_mirage and {kills} becomes
    // 3.
    EXPECT_EQ(saved["preview"], "Triple kill on de_mirage: 3 down, GG!");
    // The list names what the triple kill gives: its sample's sixteen values.
    EXPECT_EQ(saved["placeholders"], 16);
    // The field keeps the template with its placeholders; only the preview below it is filled in.
    EXPECT_EQ(saved["shown"], "Triple kill on {map}: {kills} down, GG!");
    // A partial comparison, since the rule also has an id and other members that this test does
    // not fix. The zero cooldown means that no pause between posts could hide a double one below.
    EXPECT_TRUE(holds(saved["rule"], json{{"event", "triple_kill"}, {"enabled", true}, {"cooldownSeconds", 0}}))
        << saved["rule"];
    // The stored document holds the rule too.
    const json disk = on_disk();
    bool stored = false;
    // Matched by id, so a similar rule does not count. An empty list leaves `stored` false.
    for (const auto& r : disk["streamingConfig"]["rules"]) stored |= r["id"] == saved["rule"]["id"];
    EXPECT_TRUE(stored) << disk["streamingConfig"]["rules"];
    screenshot("main-streaming-rules.png");

    // A fatal failure inside a helper returns only from that helper. The wrapper ends the test
    // here, so it does not wait 60 seconds for a message that cannot come.
    ASSERT_NO_FATAL_FAILURE(post_game(port, sequence));
    // The awaited text is the preview itself. The recording has its triple kill on the sample's
    // map, so the game's values must give the same sentence as the editor showed.
    auto chat = chat_until([&](const std::vector<json>& b) {
        for (const auto& m : b)
            if (m["message"] == saved["preview"]) return true;
        return false;
    });
    // The game may give rise to other messages, so only those equal to the preview are counted.
    std::size_t matching = 0;
    for (const auto& m : chat)
        if (m["message"] == saved["preview"]) {
            ++matching;
            EXPECT_EQ(m["broadcaster_id"], "42");
        }
    // Zero means the rule did not fire, two that one triple kill was announced twice. The chat and
    // the program's error output are printed to tell which.
    EXPECT_EQ(matching, 1u) << json(chat).dump() << "\n" << qivo_->err();
}

// A command made in the editor answers a chat line from the EventSub
// connection with its reply, once per cooldown (a second use at once gets
// nothing; the next command's answer shows the second was read), and its
// effect shows in the activity; a prediction created, locked and resolved
// in the view reaches Twitch with the bodies Twitch expects.
TEST_F(StreamingFront, EditorCommandAnswersOncePerCooldownAndPredictionRuns) {
    // Three different viewers write, so the per-viewer cooldown cannot explain why the second
    // !hello stays unanswered; only the command's own cooldown can. The first line goes out at
    // phase 1, the other two at phase 2.
    chat_lines_ = {chat_notification("c1", "501", "viewer_one", "!hello"),
                   chat_notification("c2", "502", "viewer_two", "!hello"),
                   chat_notification("c3", "503", "viewer_three", "!help")};
    // Gives the outcomes the ids o1 and o2 in the order typed. The payout checked below must name
    // the winner by such an id, not by its title.
    twitch_.on("POST", "/helix/predictions",
               testing::twitch_json_reply(
                   200, R"({"data":[{"id":"p1","outcomes":[{"id":"o1","title":"Win"},{"id":"o2","title":"Loss"}]}]})"));
    // The same reply serves the lock and the payout, which are both PATCH requests and differ only
    // in their bodies.
    twitch_.on("PATCH", "/helix/predictions", testing::twitch_json_reply(200, R"({"data":[]})"));
    authorized_ = true;
    // Setting a select's value from a script raises no event, so the change event is sent by hand;
    // without it the price fields would not appear. The last step waits for an activity row that
    // comes from chat, so the body has to release the chat lines before it asks for "activity".
    if (!start(R"JS(
    await signIn();
    await openView("commands");
    await click("#commands-add");
    await until(() => $("#commands-new-action"));
    // A price is offered once the command plays an effect: only then is it charged.
    const unpriced = { price: !!$("#commands-new-price"), paidReply: !!$("#commands-new-spendReplyTemplate"),
      free: textOf("#commands-new-action-free") };
    await type("#commands-new-name", "hello");
    await type("#commands-new-responseTemplate", "Hello from the editor!");
    // The effect is picked from the effects there are.
    $("#commands-new-action").value = "fx_confetti";
    $("#commands-new-action").dispatchEvent(new Event("change", { bubbles: true }));
    await until(() => $("#commands-new-price"));
    await note("price", { unpriced, priced: { price: !!$("#commands-new-price"), paidReply: !!$("#commands-new-spendReplyTemplate"),
      free: !!$("#commands-new-action-free") } });
    await click("#commands-new-save");
    await until(() => !$("#commands-new"));
    await note("command", (await config()).commands.list.filter((c) => c.name === "hello"));
    await openView("engage");
    await type("#prediction-title", "Will we win on Mirage?");
    await type("#prediction-options", "Win\nLoss");
    await type("#prediction-seconds", "120");
    await click("#prediction-start");
    await until(() => $("#prediction-lock"));
    const open = textOf("#prediction-state");
    await click("#prediction-lock");
    await until(() => textOf("#prediction-state").startsWith("locked"));
    const locked = textOf("#prediction-state");
    await click("#prediction-resolve-0");
    await accept();
    await until(() => $("#prediction-start") && textOf("#prediction-outcome") === 'Paid out "Win".');
    await note("prediction", { open, locked, outcome: textOf("#prediction-outcome") });
    await openView("activity");
    await until(() => $$("#activity-feed tbody tr").length >= 1 && $$("#action-results-list li").length >= 3);
    await note("activity", { rows: $$("#activity-feed tbody tr").map((r) => r.querySelector(".user").textContent + " | " +
      r.querySelector(".effect").textContent), results: $$("#action-results-list li .what").map((l) => l.textContent) });
)JS",
               {{"streamingConfig", {{"commands", {{"enabled", true}}}, {"effects", {{"enabled", true}}}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json price = note("price");
    ASSERT_TRUE(price.is_object()) << qivo_->err();
    // The expected json stands in parentheses because the preprocessor does not treat braces as
    // grouping, and its commas would split the macro's arguments.
    EXPECT_EQ(price["unpriced"], (json{{"price", false}, {"paidReply", false},
                                       {"free", "A command without an effect is free: a price can be set once it plays an effect."}}))
        << price;
    // With the effect chosen, all three answers are reversed: price and paid reply are offered,
    // and the note about being free is gone.
    EXPECT_EQ(price["priced"], (json{{"price", true}, {"paidReply", true}, {"free", false}})) << price;

    json command = note("command");
    ASSERT_TRUE(command.is_array());
    // The script filtered by name, so a size of two would mean that one save stored the command
    // twice.
    ASSERT_EQ(command.size(), 1u) << command;
    // Only the name, the reply and the effect were entered. The cooldowns of 30 and 10 seconds,
    // the permission and the enabled state are what the editor gives a new command.
    EXPECT_TRUE(holds(command[0], json{{"name", "hello"}, {"responseTemplate", "Hello from the editor!"},
                                       {"action", "fx_confetti"}, {"cooldownSeconds", 30}, {"userCooldownSeconds", 10},
                                       {"permission", "everyone"}, {"enabled", true}}))
        << command[0];
    // The first use is answered; a second use by another viewer within the
    // cooldown is not (the next command's answer shows that its line was
    // handed on).
    chat_phase_ = 1;
    // The "command" note was read first, so the command is already saved when its chat line goes
    // out. Any message ends this wait; the next checks say which it must be.
    auto first = chat_until([](const std::vector<json>& b) { return !b.empty(); });
    ASSERT_EQ(first.size(), 1u) << qivo_->err();
    EXPECT_TRUE(holds(first[0], json{{"broadcaster_id", "42"}, {"message", "Hello from the editor!"}})) << first[0];
    // Sends the second !hello and then !help, in this order on one connection. An answer to !help
    // therefore means that the line before it had been delivered too.
    chat_phase_ = 2;
    // Waits for both kinds of message. The first "Hello" is still in the list, so in effect this
    // waits for the answer to !help.
    auto chat = chat_until([](const std::vector<json>& b) {
        bool hello = false, other = false;
        // The conditional picks which of the two flags is set, so every message marks exactly one
        // of them.
        for (const auto& m : b) (m["message"] == "Hello from the editor!" ? hello : other) = true;
        return hello && other;
    });
    std::size_t hellos = 0;
    // Each comparison adds 0 or 1.
    for (const auto& m : chat) hellos += m["message"] == "Hello from the editor!";
    EXPECT_EQ(hellos, 1u) << json(chat).dump() << "\n" << qivo_->err();
    // One reply to the first !hello and one to !help. A third message would be an answer that
    // should have been held back or a post nobody asked for.
    EXPECT_EQ(chat.size(), 2u) << json(chat).dump();

    json prediction = note("prediction");
    ASSERT_TRUE(prediction.is_object());
    EXPECT_EQ(prediction["open"], "open for predictions");
    EXPECT_EQ(prediction["locked"], "locked: no more predictions");
    // The page's note came after the payout was shown, so all three requests to Twitch have been
    // made by now.
    auto created = twitch_.bodies("POST", "/helix/predictions");
    ASSERT_EQ(created.size(), 1u);
    // Compared whole and not with holds(), so an extra member fails too. The text "120" has to
    // arrive as a number, and the two typed lines as two outcomes.
    EXPECT_EQ(created[0], (json{{"broadcaster_id", "42"},
                                {"title", "Will we win on Mirage?"},
                                {"outcomes", json::array({{{"title", "Win"}}, {{"title", "Loss"}}})},
                                {"prediction_window", 120}}));
    auto ends = twitch_.bodies("PATCH", "/helix/predictions");
    ASSERT_EQ(ends.size(), 2u);
    // The order is part of the check: the lock comes first and names no winner.
    EXPECT_EQ(ends[0], (json{{"broadcaster_id", "42"}, {"id", "p1"}, {"status", "LOCKED"}}));
    // The page resolved the choice at index 0, which is "Win", and the fake had given that one the
    // id o1.
    EXPECT_EQ(ends[1], (json{{"broadcaster_id", "42"}, {"id", "p1"}, {"status", "RESOLVED"}, {"winning_outcome_id", "o1"}}));

    json activity = note("activity");
    ASSERT_TRUE(activity.is_object());
    ASSERT_EQ(activity["rows"].size(), 1u) << activity;
    // rfind with position 0 looks only at the start, so this is a test for a prefix. The effect's
    // wording after "used " is left open.
    EXPECT_EQ(activity["rows"][0].get<std::string>().rfind("viewer_one twitch | used ", 0), 0u) << activity;
    // Each chat action in words: what, where, and Twitch's short answer.
    const json said = activity["results"];
    // Searched for one by one, so neither their order nor other results in the list matter here.
    for (const char* line : {"\u2713 Prediction on Twitch: Prediction open: Will we win on Mirage?",
                             "\u2713 Prediction on Twitch: Prediction locked", "\u2713 Prediction on Twitch: Prediction resolved"})
        EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << line << "\n" << said;
    screenshot("main-streaming-activity.png");
}

// Where the streamer asked, the window says what Twitch did: a prediction
// Twitch refuses (403, not an affiliate) shows the refusal on its card; a
// clip asked for with the event-clip switch off is made (Twitch sees the
// request, the link goes to chat) and its link shows at the button; the
// test raffle asks first that it posts to the live chat and pays real
// coins, and its prize shows in Activity marked as a test beside a grant.
TEST_F(StreamingFront, RefusalsClipsAndLiveTestsSayWhatReallyHappened) {
    twitch_.on("POST", "/helix/predictions",
               testing::twitch_helix_refusal(403, "Forbidden", "The broadcaster must be a partner or affiliate to use predictions."));
    // The link expected later is the fake's clips base plus this id, not the edit_url, which is
    // the address for editing the clip.
    twitch_.on("POST", "/helix/clips",
               testing::twitch_json_reply(202, R"({"data":[{"id":"BraveClip","edit_url":"https://clips.twitch.tv/BraveClip/edit"}]})"));
    // Says that each message was really sent, so the clip's link and the raffle's winner count as
    // posted.
    twitch_.on("POST", std::string(testing::FakeTwitch::kChatPath),
               testing::twitch_json_reply(200, R"({"data":[{"message_id":"x","is_sent":true}]})"));
    authorized_ = true;
    // The grant goes to twitch:777, a viewer who has never written, and is made after the raffle.
    // The clip button is disabled while it works, so the script waits for it to be enabled again
    // and for a text.
    if (!start(R"JS(
    await signIn();
    await openView("engage");
    await type("#prediction-title", "Will we win on Mirage?");
    await type("#prediction-options", "Win\nLoss");
    await click("#prediction-start");
    await until(() => $("#prediction-outcome.failed") || textOf("#prediction-outcome"));
    await note("prediction", { failed: !!$("#prediction-outcome.failed"), text: textOf("#prediction-outcome .failure-sentence"),
      details: await (async () => { await click("#prediction-outcome .details-toggle"); return textOf("#prediction-outcome .failure-details"); })() });
    await click("#clip-now");
    await until(() => !$("#clip-now").disabled && textOf("#clip-outcome"), 90000);
    await note("clip", { kind: $("#clip-outcome").className, text: textOf("#clip-outcome") });
    await click("#raffle-test");
    const asked = await accept();
    await until(() => textOf("#raffles-outcome"));
    await note("raffle", { asked, outcome: textOf("#raffles-outcome") });
    await q.invoke("streaming_ledger_adjust", { args: { viewerKey: "twitch:777", delta: 40 } });
    await openView("activity");
    await until(() => $("#action-results-list li.failed"));
    await note("refused", $$("#action-results-list li.failed").map((li) => li.querySelector(".what").textContent + " | " +
      li.querySelector(".failure-sentence").textContent + " | " + !!li.querySelector(".details-toggle")));
    await until(() => $$("#journal-rows tbody tr").length >= 2);
    await note("journal", $$("#journal-rows tbody tr").map((r) => r.dataset.reason + " | " + r.querySelector(".user").textContent +
      " | " + r.querySelector(".what").textContent + " | " + r.querySelector(".delta").textContent));
)JS",
               {{"streamingConfig", {{"clips", {{"enabled", false}, {"postLink", true}}}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json prediction = note("prediction");
    ASSERT_TRUE(prediction.is_object()) << qivo_->err();
    EXPECT_EQ(prediction["failed"], true) << prediction;
    // Twitch's words, and the Affiliate advice because they say so; its
    // answer as it came behind "details".
    const std::string twitch_said =
        "Twitch refused: \u201cThe broadcaster must be a partner or affiliate to use predictions.\u201d Twitch offers predictions "
        "and polls only to Affiliate and Partner channels.";
    // The same sentence is expected again under Activity, so both places are compared with one
    // string.
    EXPECT_EQ(prediction["text"], twitch_said) << prediction;
    // Behind the details are the status and the untouched body, so that the friendlier sentence
    // does not hide what Twitch sent.
    EXPECT_EQ(prediction["details"], R"(Twitch refused (HTTP 403): {"error":"Forbidden","message":"The broadcaster must be a )"
                                     R"(partner or affiliate to use predictions.","status":403})")
        << prediction;
    // One request only: a refusal is not tried again.
    EXPECT_EQ(twitch_.requests("POST", "/helix/predictions").size(), 1u);

    const json clip = note("clip");
    ASSERT_TRUE(clip.is_object());
    // The stored settings have clips disabled. That switch is for clips made by events, and a clip
    // asked for by hand must still reach Twitch.
    EXPECT_EQ(twitch_.requests("POST", "/helix/clips").size(), 1u) << "the clip was asked of Twitch";
    EXPECT_NE(clip["text"].get<std::string>().find("Twitch made the clip: " + twitch_.clips_base() + "/BraveClip"),
              std::string::npos)
        << clip;
    // Waits for any message with the clip's path and leaves the exact wording to the next check. A
    // wrong wording thus fails with the chat printed, not after a minute of waiting.
    auto chat = chat_until([&](const std::vector<json>& b) {
        return std::any_of(b.begin(), b.end(), [&](const json& m) {
            // A message body without the member counts as empty instead of raising an error.
            return m.value("message", "").find("/BraveClip") != std::string::npos;
        });
    });
    EXPECT_TRUE(std::any_of(chat.begin(), chat.end(), [&](const json& m) {
        return m.value("message", "") == "\U0001F3AC Clip: " + twitch_.clips_base() + "/BraveClip";
    })) << json(chat).dump();

    const json raffle = note("raffle");
    ASSERT_TRUE(raffle.is_object());
    const std::string asked = raffle["asked"];
    // The question was read before its button was pressed, so this is what the streamer is told
    // before anything is posted or paid.
    EXPECT_NE(asked.find("posts the winner in your live chat"), std::string::npos) << asked;
    EXPECT_NE(asked.find("ann on Twitch"), std::string::npos) << asked;
    // Only the beginning is fixed; the prize that follows is not.
    EXPECT_EQ(raffle["outcome"].get<std::string>().rfind("The test raffle was drawn: ann on Twitch won", 0), 0u) << raffle;

    // Under Activity the refusal reads as the same sentence, saying what to do.
    const json refused = note("refused");
    ASSERT_TRUE(refused.is_array());
    // The clip and the raffle went through, so the prediction is the only failed action.
    ASSERT_EQ(refused.size(), 1u) << refused;
    // The last part is whether the entry has a details button; the script joined it to the text as
    // a word.
    EXPECT_EQ(refused[0], "\u2717 Prediction on Twitch was not done: | " + twitch_said + " | true");

    const json journal = note("journal");
    ASSERT_TRUE(journal.is_array());
    // The newest entry comes first: the grant was made after the raffle's prize.
    ASSERT_EQ(journal.size(), 2u) << journal;
    // No name is known for this viewer, so the row shows the key itself.
    EXPECT_EQ(journal[0], "admin | twitch:777 twitch | grant by the streamer | +40");
    // The reason and the wording both mark the prize as a test, which keeps it apart from a real
    // raffle's. The amount after the plus is left open.
    EXPECT_EQ(journal[1].get<std::string>().rfind("raffle-test | ann twitch | test raffle prize (a test from the window) | +", 0), 0u)
        << journal;
    screenshot("main-streaming-journal.png");
}

// A sign-in that lacks what a feature needs says so on its card: Twitch
// granted neither clips nor predictions, so both are flagged before anything
// is asked; "Clip now" still asks, Twitch refuses (403, missing scope), the
// refusal shows in words at the button and the card names the clips as
// refused. Kick refusing a chat post (403) shows at the post and flags
// posting on the Kick card.
TEST_F(StreamingFront, PermissionsASignInLacksAreFlaggedOnItsCard) {
    // The script asks for clips and predictions as well, but the token names only these three. The
    // program has to go by what was granted, not by what it requested.
    granted_ = {"user:write:chat", "channel:bot", "user:read:chat"};
    twitch_.on("POST", "/helix/clips",
               testing::twitch_json_reply(403, R"({"error":"Forbidden","status":403,"message":"Missing scope: clips:edit"})"));
    // Unlike Twitch's reply this names no scope, so the program can only say that the account
    // lacks the permission.
    kick_.on("POST", std::string(testing::FakeKick::kChatPath),
             testing::twitch_json_reply(403, R"({"message":"Forbidden","data":null})"));
    proxy_.a.on("GET", "/kick/poll",
                testing::twitch_json_reply(200, R"({"status":"authorized","accessToken":"kick-tok","refreshToken":"kr",)"
                                                R"("expiresIn":3600,"username":"kicker","userId":"7"})"));
    authorized_ = true;
    // Each state is noted at a set moment: Twitch's lacks before any request was made, Kick's card
    // after its sign-in but before the post, and both cards again after the refusals. Moving a
    // step would mix what was known beforehand with what was learned from a refusal.
    if (!start(R"JS(
    await signIn();
    await openView("accounts");
    await until(() => $("#twitch-streamer-blocked"));
    const lines = () => $$("#twitch-streamer-blocked li").map((li) => li.textContent);
    await note("before", lines());
    await openView("engage");
    await click("#clip-now");
    await until(() => !$("#clip-now").disabled && textOf("#clip-outcome"), 90000);
    await note("clip", { failed: !!$("#clip-outcome.failed"), text: textOf("#clip-outcome .failure-sentence") });
    await openView("accounts");
    await click("#kick-sign-in");
    await until(() => textOf("#kick-login") === "kicker");
    await note("kick", !!$("#kick-blocked"));
    await openView("engage");
    $("#post-twitch").click();
    await type("#post-text", "gg");
    await click("#post-send");
    await until(() => !$("#post-send").disabled || textOf("#post-outcome"), 90000);
    await until(() => textOf("#post-outcome"), 90000);
    await note("post", { failed: !!$("#post-outcome.failed"), text: textOf("#post-outcome .failure-sentence") });
    await openView("accounts");
    await until(() => $('#twitch-streamer-blocked li[data-kind="clip"]') && $('#kick-blocked li[data-kind="chat"]'));
    await note("after", { clip: textOf('#twitch-streamer-blocked li[data-kind="clip"]'),
      chat: textOf('#kick-blocked li[data-kind="chat"]') });
)JS",
               {{"streamingConfig", {{"outputs", {{"twitch", true}, {"kick", true}}}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json before = note("before");
    ASSERT_TRUE(before.is_array()) << qivo_->err();
    // The note is an array of lines. As one text it can be searched without fixing the order or
    // number of the lines.
    const std::string flagged = before.dump();
    EXPECT_NE(flagged.find("Clips are blocked: the sign-in lacks the clips:edit permission"), std::string::npos) << flagged;
    EXPECT_NE(flagged.find("Predictions are blocked: the sign-in lacks the channel:manage:predictions permission"),
              std::string::npos)
        << flagged;
    // The chat scopes are among those granted, so a flag here would mean that everything is
    // flagged regardless of the grant.
    EXPECT_EQ(flagged.find("Posting in chat"), std::string::npos) << "chat was granted: " << flagged;
    EXPECT_EQ(note("kick"), false) << "nothing refused on Kick yet";

    const json clip = note("clip");
    ASSERT_TRUE(clip.is_object());
    // The missing scope was known from the sign-in, and yet the button sends its request, so the
    // answer shown is Twitch's own.
    EXPECT_EQ(twitch_.requests("POST", "/helix/clips").size(), 1u) << "the clip was still asked of Twitch";
    EXPECT_EQ(clip["failed"], true) << clip;
    EXPECT_EQ(clip["text"], "Missing the clips:edit permission \u2014 reconnect Twitch to grant it") << clip;

    const json post = note("post");
    ASSERT_TRUE(post.is_object());
    // Shows that the refusal below answers a post that reached Kick.
    EXPECT_FALSE(kick_.requests("POST", std::string(testing::FakeKick::kChatPath)).empty());
    EXPECT_EQ(post["failed"], true) << post;
    EXPECT_EQ(post["text"].get<std::string>().rfind("Kick refused: the account lacks the permission", 0), 0u) << post;

    const json after = note("after");
    ASSERT_TRUE(after.is_object());
    // The reason on the card has changed. Before the request it said that the sign-in lacks the
    // scope; now it says that Twitch refused.
    EXPECT_NE(after["clip"].get<std::string>().find("Clips are blocked: Twitch refused them for this sign-in."),
              std::string::npos)
        << after;
    EXPECT_NE(after["chat"].get<std::string>().find("Posting in chat is blocked: Kick refused it for this sign-in."),
              std::string::npos)
        << after;
    screenshot("main-streaming-blocked.png");
}

// An announcement asked for by hand waits for the chat's answer: Twitch
// drops the GIF commands' announcement as a repeat, and the button says it
// was not posted, in words, Twitch's reason behind "details".
TEST_F(StreamingFront, AnAnnouncementTheChatDropsIsShownAsNotPosted) {
    // The status is 200 although nothing was posted; only is_sent in the body tells. A program
    // that looked at the status alone would report success.
    twitch_.on("POST", std::string(testing::FakeTwitch::kChatPath),
               testing::twitch_json_reply(200, R"({"data":[{"message_id":"","is_sent":false,"drop_reason":)"
                                               R"({"code":"msg_duplicate","message":"Your message is identical to the )"
                                               R"(one you sent within the last 30 seconds."}}]})"));
    authorized_ = true;
    // The stored settings hold one enabled GIF command, "dance", so that there is something to
    // announce.
    if (!start(R"JS(
    await signIn();
    await openArea("alerts");
    await click("#gif-announce");
    await until(() => textOf("#gif-obs-outcome"), 90000);
    await note("announce", { failed: !!$("#gif-obs-outcome.failed"), text: textOf("#gif-obs-outcome .failure-sentence"),
      details: !!$("#gif-obs-outcome .details-toggle") });
)JS",
               {{"streamingConfig",
                 {{"outputs", {{"twitch", true}}},
                  {"giphy", {{"enabled", true}, {"commands", json::array({{{"id", "c1"}, {"trigger", "dance"}, {"enabled", true}}})}}}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json announce = note("announce");
    ASSERT_TRUE(announce.is_object()) << qivo_->err();
    // Asserted because the next statement takes the first element.
    ASSERT_FALSE(twitch_.bodies("POST", testing::FakeTwitch::kChatPath).empty()) << "the announcement went to Twitch";
    // The announcement names the command as viewers type it, with the "!" that the stored trigger
    // does not have.
    EXPECT_NE(twitch_.bodies("POST", testing::FakeTwitch::kChatPath)[0].value("message", "").find("!dance"), std::string::npos);
    EXPECT_EQ(announce["failed"], true) << announce;
    // Only the opening sentence is fixed; the advice after it may vary.
    EXPECT_EQ(announce["text"].get<std::string>().rfind("Twitch did not post the message.", 0), 0u) << announce;
    EXPECT_EQ(announce["details"], true) << announce;
}

// Long links stay inside their cards, wrapped, whole: Twitch refusing the
// chat subscription with a message that holds a long documentation link
// (the Chat bot card shows it), and a clip with Twitch's long slug (the
// Chat actions card shows its link).
TEST_F(StreamingFront, LongLinksWrapInsideTheChatBotAndChatActionCards) {
    // A long text without a single space, so it fits a card only if the style allows a break
    // inside a word.
    const std::string docs = "https://dev.twitch.tv/docs/eventsub/handling-websocket-events/"
                             "#welcome-message?session_id=AgoQHZyVaMcxRR2Dk7EimBPz5RIGY2VsbC1j";
    // Replaces the fixture's accepting reply. The body is built as json so that the link is
    // escaped correctly inside it.
    twitch_.on("POST", "/helix/eventsub/subscriptions",
               testing::twitch_json_reply(400, json{{"error", "Bad Request"}, {"status", 400},
                                                    {"message", "websocket transport session does not exist; see " + docs}}
                                                   .dump()));
    // As long as the slugs Twitch makes, and again without a space. The link shown adds the clips
    // base in front of it.
    const std::string slug = "IncredulousAbstemiousFennelImGlitch-Z3gW7oP1xK9mQ2vRtY8uB5nC0dEfA";
    twitch_.on("POST", "/helix/clips",
               testing::twitch_json_reply(202, json{{"data", {{{"id", slug}, {"edit_url", "https://clips.twitch.tv/" + slug + "/edit"}}}}}.dump()));
    authorized_ = true;
    // scrollWidth is what the content needs and clientWidth what the box offers. Text 640 wide in
    // a box of 600 gives 40, while wrapped text gives 0. Rows are measured apart from the card,
    // since a row could overflow without widening it.
    if (!start(R"JS(
    // A card's overflow: what it and each of its lines need beyond their
    // width, and the lines' text.
    const overflow = (selector, line) => {
      const card = $(selector);
      const rows = $$(selector + " " + line);
      return { card: card.scrollWidth - card.clientWidth, rows: rows.map((r) => r.scrollWidth - r.clientWidth),
        text: rows.map((r) => r.textContent) };
    };
    await signIn();
    await openView("accounts");
    // The failure says what to do; Twitch's own text is behind its details.
    await until(() => $("#bot-twitch .failure"), 90000);
    if ($("#bot-twitch .details-toggle")) await click("#bot-twitch .details-toggle");
    await until(() => textOf("#bot-twitch").includes("https://"));
    await note("bot", overflow("#bot-status", "dd"));
    await openView("engage");
    await click("#clip-now");
    await until(() => !$("#clip-now").disabled && textOf("#clip-outcome"), 90000);
    await openView("activity");
    await until(() => $$("#action-results-list li").some((l) => l.textContent.includes("/clips/")));
    await note("actions", overflow("#action-results", "li"));
)JS",
               {{"streamingConfig", {{"commands", {{"enabled", true}}}, {"clips", {{"enabled", false}, {"postLink", false}}}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json bot = note("bot");
    ASSERT_TRUE(bot.is_object()) << qivo_->err();
    // Without rows the loop below would check nothing and pass.
    ASSERT_FALSE(bot["text"].empty()) << bot;
    // Looks for the whole link, so one made to fit by shortening its text would fail.
    EXPECT_NE(bot["text"].dump().find(docs), std::string::npos) << "the whole link is shown: " << bot;
    EXPECT_LE(bot["card"], 0) << bot;
    // Each row is checked, not only the one with the link, and the note is printed with all the
    // widths.
    for (const auto& row : bot["rows"]) EXPECT_LE(row, 0) << bot;

    const json actions = note("actions");
    ASSERT_TRUE(actions.is_object()) << qivo_->err();
    // Also makes sure that the loop below has at least the row with this link to look at.
    EXPECT_NE(actions["text"].dump().find(twitch_.clips_base() + "/" + slug), std::string::npos)
        << "the whole link is shown: " << actions;
    EXPECT_LE(actions["card"], 0) << actions;
    for (const auto& row : actions["rows"]) EXPECT_LE(row, 0) << actions;
}

// A template over the limit is saved cut and shown so (and the rule deleted
// again); a cooldown over the
// limit is saved at the limit and shown so; a negative cooldown is refused
// with the command's text at its field and the file keeps what it held.
TEST_F(StreamingFront, OutOfRangeSavesShowTheSavedValueOrTheErrorAtTheField) {
    // Nobody signs in here, since these saves need no account. The character count is read before
    // the save, because the form for a new rule is gone afterwards.
    if (!start(R"JS(
    await openView("rules");
    await click("#rules-add");
    await type("#rules-new-messageTemplate", "x".repeat(600));
    await until(() => textOf("#rules-new-messageTemplate-count").startsWith("600 / 500"));
    const count = textOf("#rules-new-messageTemplate-count");
    await click("#rules-new-save");
    await until(() => !$("#rules-new"));
    const rule = (await config()).rules.find((r) => r.messageTemplate.startsWith("xxx"));
    const form = "#rules-" + formKey(rule.id);
    await until(() => textOf(form + "-outcome"));
    await note("template", { count, shown: $(form + "-messageTemplate").value.length, stored: rule.messageTemplate.length,
      outcome: textOf(form + "-outcome") });
    await click(form + "-delete");
    await until(() => textOf("#rules-outcome") === "Deleted." && !$(form));
    await note("deleted", { rules: (await config()).rules.filter((r) => r.id === rule.id).length, empty: textOf("#rules-empty") });
    await openView("commands");
    // Each built-in command is a row that opens its form.
    await click("#builtins-row-help-open");
    await type("#builtins-help-cooldownSeconds", "99999");
    await click("#builtins-help-save");
    await until(() => textOf("#builtins-help-outcome"));
    await note("cooldown", { shown: $("#builtins-help-cooldownSeconds").value, outcome: textOf("#builtins-help-outcome") });
    await note("before-refused", true);
    await click("#builtins-row-rank-open");
    await until(() => !$("#builtins-help"));
    await type("#builtins-rank-cooldownSeconds", "-5");
    await click("#builtins-rank-save");
    await until(() => textOf("#builtins-rank-cooldownSeconds-error"));
    let direct = "";
    try {
      const doc = await config();
      doc.commands.list.find((c) => c.id === "rank").cooldownSeconds = -5;
      await q.invoke("streaming_save_config", { args: { config: doc } });
    } catch (e) { direct = String(e && e.message ? e.message : e); }
    await note("refused", { error: textOf("#builtins-rank-cooldownSeconds-error"), direct,
      invalid: $("#builtins-rank-cooldownSeconds").getAttribute("aria-invalid"), shown: $("#builtins-rank-cooldownSeconds").value,
      saveShown: !!$("#builtins-rank-save") && !$("#builtins-rank-save").disabled });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    json tmpl = note("template");
    ASSERT_TRUE(tmpl.is_object());
    EXPECT_EQ(tmpl["count"], "600 / 500 characters: the rest is cut when saved");
    // 600 characters were typed and 500 are left, in the field and in the stored rule alike. The
    // editor must not go on showing text that was not kept.
    EXPECT_EQ(tmpl["shown"], 500);
    EXPECT_EQ(tmpl["stored"], 500);
    EXPECT_EQ(tmpl["outcome"], "Saved. Values out of range were brought into range, as shown.");

    json deleted = note("deleted");
    ASSERT_TRUE(deleted.is_object());
    // Asked of the program's configuration and not of the page, so hiding the form alone would not
    // pass.
    EXPECT_EQ(deleted["rules"], 0);
    EXPECT_EQ(deleted["empty"], "No rule for this event yet: add one, and its message is posted to chat when the event happens.");

    json cooldown = note("cooldown");
    ASSERT_TRUE(cooldown.is_object());
    // 99999 was typed and the limit is 3600. It is compared as text here because it comes from an
    // input's value, while the file below holds a number.
    EXPECT_EQ(cooldown["shown"], "3600");
    EXPECT_EQ(cooldown["outcome"], "Saved. Values out of range were brought into range, as shown.");
    // The value is not needed; the call waits until the script has finished with the cooldown, so
    // that the file read next already holds 3600.
    note("before-refused");
    const json before = on_disk()["streamingConfig"];
    bool help_at_limit = false;
    // && binds before |=, so the flag is set only by the one command that is "help" and has the
    // limit.
    for (const auto& c : before["commands"]["list"]) help_at_limit |= c["id"] == "help" && c["cooldownSeconds"] == 3600;
    EXPECT_TRUE(help_at_limit);

    json refused = note("refused");
    ASSERT_TRUE(refused.is_object());
    // Checked before the comparison below, which two empty texts would also pass.
    EXPECT_FALSE(refused["error"].get<std::string>().empty());
    // `direct` is the error from the same save called without the form. Equal texts show that the
    // field passes on the program's answer and not a wording of its own.
    EXPECT_EQ(refused["error"], refused["direct"]) << "the command's own text";
    // The message has to name the value that was refused.
    EXPECT_NE(refused["error"].get<std::string>().find("-5"), std::string::npos) << refused;
    // An attribute is always text, hence the string and not a boolean.
    EXPECT_EQ(refused["invalid"], "true");
    EXPECT_EQ(refused["shown"], "-5") << "the draft stays for the user to mend";
    // Two saves were refused, one from the form and one called directly. The whole configuration
    // is compared, so a change to any other setting would show as well.
    EXPECT_EQ(on_disk()["streamingConfig"], before) << "a refused save changes nothing";
}

}  // namespace
}  // namespace qivo
