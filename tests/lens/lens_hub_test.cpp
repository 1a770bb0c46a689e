// The lens hub: its stored record, token check, page registry, pending
// applies, page messages and front-end commands.
#include "lens/lens_hub.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "app/dispatcher.hpp"
#include "app/remote_config.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "program/command_bindings.hpp"

namespace qivo::lens {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The type is checked first because get would throw on a null or a number. regex_match must cover
// the whole string, so longer or upper-case text fails.
bool is_token(const json& v) { return v.is_string() && std::regex_match(v.get<std::string>(), std::regex("[0-9a-f]{32}")); }

// Runs the hub inside a headless app with the real command bindings, so a test can call the hub's
// functions directly or go through a command as the front end does, and then compare memory, the
// settings file and the messages a page gets.
class LensHubTest : public ::testing::Test {
protected:
    LensHubTest() {
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
    }
    ~LensHubTest() override {
        // The dispatcher is built on app_, so the test gives up its own reference before the app
        // shuts down.
        dispatcher_.reset();
        app_.shutdown();
    }

    // Has to match the place the settings store uses under XDG_DATA_HOME. Were it wrong,
    // lens_on_disk would see no file and return null.
    std::filesystem::path settings_file() const { return tmp_ / "data" / "app.qivo" / "qivo.json"; }
    // Must run before load_lens_hub, because the store reads its file once and would not notice a
    // later change.
    void write_settings(const std::string& text) { testing::write_file(settings_file(), text); }
    // "lens" in the settings file on disk, or null.
    json lens_on_disk() const {
        // Reads the file afresh instead of asking the store, so a value seen here has really been
        // written. A missing file and a missing "lens" key both give null.
        auto text = testing::read_file(settings_file());
        if (!text) return nullptr;
        auto all = json::parse(*text);
        return all.contains("lens") ? all["lens"] : json(nullptr);
    }
    // Folds success and failure into one string: "ok " and the JSON answer, or the error text, so
    // one comparison checks both the outcome and its content.
    std::string call(const std::string& name, const std::string& args_json = "{}") {
        auto a = shell_.invoke(name, args_json);
        return a.ok ? "ok " + a.json : a.text();
    }
    // The messages a page has been sent and not yet read.
    static std::vector<std::string> drain(LensHub::PageChannel::Receiver& page) {
        std::vector<std::string> out;
        for (auto got = page.try_receive(); got.is_message(); got = page.try_receive()) out.push_back(got.message->text);
        return out;
    }

    testing::TempDir tmp_;
    // Initialised after tmp_, whose path it needs, and before shell_ and app_, so both are built
    // with the temporary data folder in place.
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    platform::HeadlessShell shell_;
    ManualClock clock_;
    app::App app_{shell_, web::AppContext{}, clock_};
    std::shared_ptr<app::Dispatcher> dispatcher_;
};

// Reads the file straight after loading, with no command or shutdown between, so the new token
// must be saved by load_lens_hub itself; otherwise each start could bring a different token.
TEST_F(LensHubTest, FirstStartStoresANewTokenAtOnce) {
    auto hub = load_lens_hub(app_);
    json stored = lens_on_disk();
    ASSERT_TRUE(is_token(stored["token"])) << stored;
    EXPECT_EQ(stored["token"], lens_token(*hub));
    // The token is random, so it is taken out before the rest is compared with fixed text.
    stored.erase("token");
    EXPECT_EQ(stored, json::parse(R"({"configured":false,"consent":null})"));
    EXPECT_EQ(app_.states().get<LensHub>(), hub);
    // Keys in byte order in the file.
    auto text = *testing::read_file(settings_file());
    EXPECT_LT(text.find("\"configured\""), text.find("\"consent\""));
    EXPECT_LT(text.find("\"consent\""), text.find("\"token\""));
}

// Each part of the record is judged on its own: a bad consent does not cost the token, and a bad
// token does not cost the configured mark. Whatever was repaired is written back during loading.
TEST_F(LensHubTest, StoredRecordReadRules) {
    struct Case {
        const char* lens;  // the stored value of "lens"
        bool new_token;
        bool configured;
        json consent;  // as written back
    };
    const json kept = json::parse(R"({"acceptedAt":5,"contentHash":"h"})");
    // An empty or non-string token is replaced, and "yes" does not count as true. Consent needs a
    // whole, non-zero time and a non-empty hash. It may also be an array of exactly two items, and
    // an unknown key is ignored. A key given twice voids the consent, while a repeated token in
    // the outer record does no harm.
    const Case cases[] = {
        {R"({"token":"","configured":"yes","consent":{"acceptedAt":0,"contentHash":"h"}})", true, false, nullptr},
        {R"({"token":5,"configured":true,"consent":{"acceptedAt":5,"contentHash":""}})", true, true, nullptr},
        {R"({"token":"kept","consent":{"acceptedAt":1.7e12,"contentHash":"h"}})", false, false, nullptr},
        {R"({"token":"kept","consent":[5,"h"]})", false, false, kept},
        {R"({"token":"kept","consent":[5,"h","x"]})", false, false, nullptr},
        {R"({"token":"kept","consent":{"acceptedAt":5,"contentHash":"h","v":1}})", false, false, kept},
        {R"({"token":"kept","consent":{"acceptedAt":5,"acceptedAt":6,"contentHash":"h"}})", false, false, nullptr},
        {R"({"token":"kept","token":"kept","configured":true,"consent":{"acceptedAt":5,"contentHash":"h"}})", false,
         true, kept},
        {R"("not an object")", true, false, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A store file of its own for each case: the store is read once per file.
        testing::TempDir dir;
        // Set before this round's shell and app are built, and undone at the end of the round,
        // when the fixture's own folder applies again.
        testing::ScopedEnv home("XDG_DATA_HOME", (dir / "data").c_str());
        const auto file = dir / "data" / "app.qivo" / "qivo.json";
        testing::write_file(file, std::string(R"({"other":1,"lens":)") + c.lens + "}");
        platform::HeadlessShell shell;
        app::App app(shell, web::AppContext{});
        auto hub = load_lens_hub(app);
        // The file is parsed again after loading, so the checks below see the record as written
        // back, not the text the case began with.
        json stored = json::parse(*testing::read_file(file))["lens"];
        SCOPED_TRACE(std::to_string(n++) + ": " + c.lens);
        if (c.new_token) {
            EXPECT_TRUE(is_token(stored["token"])) << stored;
        } else {
            EXPECT_EQ(stored["token"], "kept");
        }
        EXPECT_EQ(stored["token"], lens_token(*hub));
        EXPECT_EQ(stored["configured"], c.configured);
        EXPECT_EQ(hub->configured.load(), c.configured);
        EXPECT_EQ(stored["consent"], c.consent);
        // Exactly token, configured and consent are written; a dropped consent stays as null
        // rather than disappearing.
        EXPECT_EQ(stored.size(), 3u);
        EXPECT_EQ(lens_consent(*hub).has_value(), !c.consent.is_null());
        app.shutdown();
    }
}

// Both variables are removed, so no data folder can be derived. The hub must still start with a
// usable token, held in memory alone.
TEST_F(LensHubTest, WithoutASettingsFolderNothingIsWritten) {
    // Takes effect after shell_ and app_ were built, so the test counts on the folder being looked
    // up when the hub loads.
    testing::ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
    testing::ScopedEnv no_home("HOME", nullptr);
    auto hub = load_lens_hub(app_);
    EXPECT_EQ(lens_token(*hub).size(), 32u);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(LensHubTest, TokenCheckFailsClosed) {
    auto hub = new_lens_hub("Abc123", false);
    struct Case {
        const char* presented;
        bool ok;
    };
    // The near misses differ by letter case, a trailing space and a missing last character, so a
    // check that trims, folds case or accepts a prefix would fail here.
    for (auto c : {Case{"Abc123", true}, Case{"abc123", false}, Case{"Abc123 ", false}, Case{"Abc12", false},
                   Case{"", false}}) {
        EXPECT_EQ(lens_token_ok(*hub, c.presented), c.ok) << c.presented;
    }
    // A hub without a token must refuse everything. A plain comparison would accept the empty
    // string here, as both sides are equal.
    auto empty = new_lens_hub("", false);
    for (const char* presented : {"", "x", "Abc123"}) EXPECT_FALSE(lens_token_ok(*empty, presented)) << presented;
}

// A page that reconnects can register again before its old connection has ended. The registration
// number tells the two apart, so the late end of the old one does not remove the live page.
TEST_F(LensHubTest, PageRegistrySortsAndKeepsTheLatestRegistration) {
    auto hub = new_lens_hub("t", false);
    register_lens_page(*hub, "b", "obs", false);
    register_lens_page(*hub, "a", "vcam", false);
    const auto first_ab = register_lens_page(*hub, "ab", "obs", true);
    const auto second_ab = register_lens_page(*hub, "ab", "preview", false);
    EXPECT_NE(first_ab, second_ab);
    unregister_lens_page(*hub, "ab", first_ab);  // the replaced connection ends: nothing changes
    auto pages = list_lens_pages(*hub);
    // "ab" was registered twice but is listed once, and the order follows the ids rather than the
    // order of registration b, a, ab.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].id, "a");
    EXPECT_EQ(pages[1].id, "ab");
    EXPECT_EQ(pages[1].role, "preview");
    EXPECT_EQ(pages[2].id, "b");
    unregister_lens_page(*hub, "ab", second_ab);
    EXPECT_EQ(list_lens_pages(*hub).size(), 2u);
}

TEST_F(LensHubTest, PendingAppliesSettleOnce) {
    auto hub = new_lens_hub("t", false);
    std::optional<ApplyAck> got;

    // One nonce twice: the first waiter sees its channel closed.
    auto first = register_pending_apply(*hub, "n", false);
    auto second = register_pending_apply(*hub, "n", false);
    // The second registration replaces the first under the same nonce. The first waiter learns of
    // it at once as closed, instead of waiting for an answer that will go to the other.
    EXPECT_EQ(first.try_take(got), ApplyAckChannel::Outcome::closed);

    // A preview's ack does not settle an apply that does not accept one.
    resolve_pending_apply(*hub, "n", ApplyAck{true, std::nullopt}, true);
    // From try_take this outcome means that nothing has arrived yet. The waiter stays registered,
    // so the real page's answer on the next line can still settle it.
    EXPECT_EQ(second.try_take(got), ApplyAckChannel::Outcome::timed_out);
    resolve_pending_apply(*hub, "n", ApplyAck{true, std::nullopt}, false);
    ASSERT_EQ(second.wait(1s, got), ApplyAckChannel::Outcome::value);
    EXPECT_TRUE(got->ok);

    // A gone waiter is no matter; failing the rest reaches every waiter.
    { auto dropped = register_pending_apply(*hub, "gone", true); }
    // One waiter accepts a preview's answer and the other does not; a failure has to reach both,
    // since it comes from no page at all.
    auto x = register_pending_apply(*hub, "x", true);
    auto y = register_pending_apply(*hub, "y", false);
    resolve_pending_apply(*hub, "gone", ApplyAck{true, std::nullopt}, true);
    fail_pending_applies(*hub, "page went away");
    for (auto* rx : {&x, &y}) {
        // Emptied for each waiter, so the answer of the one before cannot pass for this one's.
        got.reset();
        ASSERT_EQ(rx->try_take(got), ApplyAckChannel::Outcome::value);
        EXPECT_FALSE(got->ok);
        EXPECT_EQ(got->error, "page went away");
    }
}

TEST_F(LensHubTest, SendsReachSubscribedPagesOnly) {
    auto hub = new_lens_hub("t", false);
    // Without a subscriber the send reports false, which tells the caller that no page will
    // answer. The same call is repeated after the block, once the page is gone.
    EXPECT_FALSE(send_lens_apply(*hub, "n", "l", "g", 8000));
    {
        auto page = hub->page_channel.subscribe();
        ASSERT_TRUE(send_lens_apply(*hub, "n", "l", "g", 8000));
        // The pin is sent through the app, not the hub, so the hub has to be registered first for
        // the message to reach this page.
        app_.states().put(hub);
        broadcast_lens_pin(app_, "l", "g");
        // Runtime keys are loaded without naming an app and so outlast this one. The key is set
        // just before the config is pushed and emptied right after, which keeps it from other
        // tests.
        app::load_runtime_keys(json{{"runtime_keys", {{app::kCameraKitTokenKey, "ck"}}}});
        LensesConfig conf;
        conf.camera_paused = true;
        push_lens_config(*hub, conf, LensConsent{5, "h"});
        app::load_runtime_keys(json{{"runtime_keys", {{app::kCameraKitTokenKey, ""}}}});
        auto sent = drain(page);
        // The messages come out in the order they were sent, so the indexes below stand for apply,
        // pin and config.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0], R"({"payload":{"durationMs":8000,"groupId":"g","lensId":"l","nonce":"n"},"type":"apply"})");
        EXPECT_EQ(sent[1], R"({"payload":{"groupId":"g","lens":"l"},"type":"pin"})");
        json config = json::parse(sent[2]);
        EXPECT_EQ(config["type"], "config");
        std::vector<std::string> keys;
        for (auto& [k, v] : config["payload"].items()) keys.push_back(k);
        // Parsing sorts the keys again, so this list proves which keys are present but not their
        // order in the message.
        EXPECT_EQ(keys, (std::vector<std::string>{"cameraKitToken", "conf", "consent", "paused"}));
        EXPECT_EQ(config["payload"]["cameraKitToken"], "ck");
        EXPECT_EQ(config["payload"]["consent"], json::parse(R"({"acceptedAt":5,"contentHash":"h"})"));
        EXPECT_EQ(config["payload"]["paused"], true);
        EXPECT_EQ(config["payload"]["conf"], to_json_value(conf));
        // The conf keys come out sorted.
        const std::string conf_text = config["payload"]["conf"].dump();
        // Searches the raw text for the sorted form, since comparing parsed values would accept
        // any key order.
        EXPECT_NE(sent[2].find(conf_text), std::string::npos);
    }
    EXPECT_FALSE(send_lens_apply(*hub, "n", "l", "g", 8000));
}

// The hub takes its time from the app's clock, so the limit can be tested to the millisecond:
// armed at 899,999 ms and no longer at 900,000 ms.
TEST_F(LensHubTest, SetupPageArmingRunsNineHundredSeconds) {
    auto hub = load_lens_hub(app_);
    EXPECT_FALSE(setup_page_armed(*hub));
    EXPECT_EQ(call("lens_setup_page_arm", R"({"armed":true})"), "ok null");
    clock_.advance(899'999ms);
    EXPECT_TRUE(setup_page_armed(*hub));
    clock_.advance(1ms);
    EXPECT_FALSE(setup_page_armed(*hub));
    // Armed again after running out, so the disarm that follows has something to end before its
    // time.
    EXPECT_EQ(call("lens_setup_page_arm", R"({"armed":true})"), "ok null");
    EXPECT_EQ(call("lens_setup_page_arm", R"({"armed":false})"), "ok null");
    EXPECT_FALSE(setup_page_armed(*hub));
    // Null is refused as an argument error; it is not read as false, so a missing value cannot
    // pass for a disarm.
    EXPECT_EQ(call("lens_setup_page_arm", R"({"armed":null})"),
              "invalid args `armed` for command `lens_setup_page_arm`: invalid type: null, expected a boolean");
}

TEST_F(LensHubTest, ConfiguredAndRegeneratedTokenAreStored) {
    auto hub = load_lens_hub(app_);
    // Kept to show that the refused call below, with "true" as a string, leaves the stored record
    // unchanged.
    const json before = lens_on_disk();
    EXPECT_NE(call("lens_set_configured", R"({"configured":"true"})").find("invalid args `configured`"),
              std::string::npos);
    EXPECT_EQ(lens_on_disk(), before);
    EXPECT_EQ(call("lens_set_configured", R"({"configured":true})"), "ok null");
    EXPECT_EQ(lens_on_disk()["configured"], true);

    // Copied before the change, so the test can show that the old token stops working as soon as
    // the new one exists.
    const std::string old_token = lens_token(*hub);
    // Invoked directly because the answer itself is needed as JSON. The same token must then be in
    // the answer, in the file and in the hub's check.
    auto answer = shell_.invoke("lens_regenerate_token");
    ASSERT_TRUE(answer.ok) << answer.text();
    const json token = json::parse(answer.json);
    ASSERT_TRUE(is_token(token)) << answer.json;
    EXPECT_EQ(lens_on_disk()["token"], token);
    EXPECT_TRUE(lens_token_ok(*hub, token.get<std::string>()));
    EXPECT_FALSE(lens_token_ok(*hub, old_token));
}

// Resets twice, first with no page and then with one listening, to show that clearing and the log
// line do not depend on a page being there.
TEST_F(LensHubTest, ResetConsentClearsSavesAndTellsThePages) {
    write_settings(R"({"lens":{"token":"tok","configured":true,"consent":{"acceptedAt":5,"contentHash":"h"}}})");
    app_.states().put(streaming::engine::streaming_state_new());
    auto hub = load_lens_hub(app_);
    ASSERT_TRUE(lens_consent(*hub));
    // The three escaped bytes are an em dash in UTF-8, written out so that the comparison does not
    // depend on how the source is encoded.
    const std::string line = "Qivo lens: Snap consent reset \xE2\x80\x94 the preview will show the real dialog\n";

    // With no page: cleared, saved, the line, nothing sent.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("lens_reset_consent"), "ok null");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    EXPECT_FALSE(lens_consent(*hub));
    EXPECT_EQ(lens_on_disk()["consent"], nullptr);

    // The first reset left nothing to clear, so a new consent is set before the second one.
    set_lens_consent(*hub, LensConsent{7, "h2"});
    auto page = hub->page_channel.subscribe();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("lens_reset_consent"), "ok null");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    auto sent = drain(page);
    // The order matters: the page is first told to drop its consent, then gets a config whose
    // consent is null, so the two messages agree.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], R"({"payload":{},"type":"resetConsent"})");
    json config = json::parse(sent[1]);
    EXPECT_EQ(config["type"], "config");
    EXPECT_EQ(config["payload"]["consent"], nullptr);
    EXPECT_EQ(lens_on_disk()["consent"], nullptr);
}

}  // namespace
}  // namespace qivo::lens
