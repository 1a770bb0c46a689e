// The status and configuration commands as the front end calls them: the
// accounts' status, the chat bots' state, saving the configuration with
// immediate effect, template previews and the crosshair share.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_fixture.hpp"
#include "platform/settings_store.hpp"
#include "streaming/engine/bot_status.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/effects_player.hpp"

namespace qivo::streaming::engine {
namespace {

// A cached lens catalogue with one lens of the built-in price group and one
// of a group no configuration has.
class StatusCommandsBase : public EngineFixture {
protected:
    // The unknown group stands first on purpose. A save that is applied leaves just "starter",
    // while a refused one leaves "gone", "starter" in this order, so the two outcomes cannot be
    // confused.
    void set_catalogue() {
        std::lock_guard lock(state_->lens_catalog.entries.mu);
        state_->lens_catalog.entries.value = {{"gone", "no-such-group", "", "", ""},
                                              {"starter", "92386888-cff3-4cad-b0a6-7238f9c27d33", "", "", ""}};
    }
    // Returns the ids in stored order, so a comparison also notices a reordered list.
    std::vector<std::string> catalogue_ids() {
        std::vector<std::string> out;
        std::lock_guard lock(state_->lens_catalog.entries.mu);
        for (const auto& e : state_->lens_catalog.entries.value) out.push_back(e.id);
        return out;
    }
};

using nlohmann::json;

class StatusCommands : public StatusCommandsBase {
protected:
    // Payloads pile up during a test. A comparison therefore lists everything since the start or
    // first skips the number it counted earlier.
    std::vector<std::string> bot_statuses() { return payloads(commands::kBotStatusEvent); }
    // Sends the document as the named argument `config`. A successful answer is "ok " followed by
    // the stored document as JSON, which is why callers drop three characters before parsing; any
    // other answer is the error text.
    std::string save(const config::StreamingConfig& doc) {
        return call("streaming_save_config", R"({"args":{"config":)" + write_json_text(doc) + "}}");
    }
};

TEST_F(StatusCommands, StatusShowsTheStoredAccounts) {
    // The answer for no accounts at all, used again at the end for settings that cannot be
    // located.
    const std::string none = "ok " + write_json_text(AuthStatus{});
    EXPECT_EQ(call("streaming_get_status"), none);
    StreamingStoreKey stored;
    // The expiry lies one second before the test's present, which is enough for the account to be
    // shown as expired.
    stored.twitch_streamer = StoredTokens{"a", "", kNow - 1, "ann", "42", {}, true, "streamer"};
    // An expiry of 0 does not count as a moment in the past: this account is reported as
    // connected.
    stored.kick = StoredTokens{"k", "", 0, "kk", "9", {}, false, ""};
    write(stored);
    auto status = json::parse(call("streaming_get_status").substr(3));
    EXPECT_EQ(status["twitchStreamer"]["state"], "expired");
    // The whole object is compared, so a further key, such as one carrying the token, would fail
    // the test.
    EXPECT_EQ(status["kick"], json::parse(R"({"state":"connected","account":{"username":"kk","userId":"9"}})"));
    // Asking for the status is a plain read and sends no event to the window.
    EXPECT_TRUE(shell_.events().empty());

    // With neither variable there is no place to look for the settings file. The command still
    // answers "ok", with the same status as for no accounts, instead of an error.
    testing::ScopedEnv no_data_home{"XDG_DATA_HOME", nullptr};
    testing::ScopedEnv no_home{"HOME", nullptr};
    EXPECT_EQ(call("streaming_get_status"), none);
}

TEST_F(StatusCommands, TheTwitchBotFlagIsReportedOnChangeOrErrorAndResyncAlwaysSendsBoth) {
    const std::string up = R"({"platform":"twitch","connected":true,"error":null})";
    const std::string failed = R"({"platform":"twitch","connected":false,"error":"x"})";
    commands::report_twitch_bot_status(app_, true, std::nullopt);
    // The repeated report changes nothing and has no error, so only the first of the two produces
    // an event.
    commands::report_twitch_bot_status(app_, true, std::nullopt);
    EXPECT_EQ(bot_statuses(), std::vector<std::string>{up});
    // A report with an error is sent each time, even when the flag is already down: two calls give
    // two events. The third call, down again but without an error, stays silent, which leaves
    // three events in total.
    commands::report_twitch_bot_status(app_, false, "x");
    commands::report_twitch_bot_status(app_, false, "x");
    commands::report_twitch_bot_status(app_, false, std::nullopt);
    EXPECT_EQ(bot_statuses(), (std::vector<std::string>{up, failed, failed}));
    // Going up and down once more shows that a change without an error is sent with a null error,
    // and that the earlier "x" is not repeated.
    commands::report_twitch_bot_status(app_, true, std::nullopt);
    commands::report_twitch_bot_status(app_, false, std::nullopt);
    EXPECT_EQ(bot_statuses().back(), R"({"platform":"twitch","connected":false,"error":null})");

    // The events so far are counted, so that the ones from the resync can be compared alone.
    const auto before = bot_statuses().size();
    // Set directly, without a report, so no event has told the window about Kick yet. The resync
    // must take it from the state.
    state_->kick_chat_connected = true;
    // Two calls must give two full pairs, Twitch before Kick, although nothing changed between
    // them.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(call("streaming_resync_bot_status"), "ok null");
    const std::vector<std::string> pair{R"({"platform":"twitch","connected":false,"error":null})",
                                        R"({"platform":"kick","connected":true,"error":null})"};
    // Kept in a variable because each call returns a new vector, and both iterators below must
    // belong to the same one.
    const auto all = bot_statuses();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<std::string>{pair[0], pair[1], pair[0], pair[1]}));
    // The resync reports the flags and leaves them as they were.
    EXPECT_FALSE(state_->twitch_chat_connected.load());
}

TEST_F(StatusCommands, SavingNormalisesStoresAndAppliesTheDocument) {
    set_catalogue();
    config::StreamingConfig doc;
    // Out of range on purpose: 0 is raised to 1, and the answer, the configuration in force and
    // the file must all show the raised value.
    doc.max_posts_per_match = 0;
    doc.effects.enabled = true;
    doc.effects.calm_mode = true;
    const std::string saved = save(doc);
    // Checked first because the lines below cut off the "ok " and parse the rest; the answer is
    // printed if the save was refused.
    ASSERT_TRUE(saved.starts_with("ok ")) << saved;
    const auto answered = json::parse(saved.substr(3));
    EXPECT_EQ(answered["maxPostsPerMatch"], 1);
    // The window receives the same document that is now in force, so it can go on editing the
    // answer without asking again.
    EXPECT_EQ(json::parse(call("streaming_get_config").substr(3)), answered);
    EXPECT_EQ(json::parse(*testing::read_file(settings_file()))["streamingConfig"]["maxPostsPerMatch"], 1);
    auto loaded = load_streaming_config(app_);
    ASSERT_TRUE(loaded);
    // Compared as text, which is stricter than comparing values: reading the stored document back
    // and writing it out must change nothing at all.
    EXPECT_EQ(write_json_text(*loaded), saved.substr(3));
    // The lens catalogue follows the saved price groups, the effects status
    // the saved effects.
    EXPECT_EQ(catalogue_ids(), (std::vector<std::string>{"starter"}));
    // One save gives one status event. The size is asserted before the first payload is read.
    ASSERT_EQ(payloads(kEffectsStatusEvent).size(), 1u);
    EXPECT_EQ(json::parse(payloads(kEffectsStatusEvent)[0])["calm"], true);
}

TEST_F(StatusCommands, AFailedSaveAnswersTheStoresTextAndChangesNothing) {
    set_catalogue();
    // Pins the limit in force before the save. The document below asks for 7, so finding 10
    // afterwards shows that the failed save was not applied.
    ASSERT_EQ(call("streaming_get_config").find(R"("maxPostsPerMatch":10)") != std::string::npos, true);
    // The data folder is a file: the store opens empty and cannot save.
    std::filesystem::remove_all(tmp_ / "data");
    // The folder had to be removed first, as a file cannot take the path of an existing directory.
    testing::write_file(tmp_ / "data", "not a folder");
    config::StreamingConfig doc = config::seed_streaming_defaults(config::default_streaming_config());
    doc.max_posts_per_match = 7;
    const std::string answer = save(doc);
    // The wording comes from the store and is not fixed here; it only must not look like a success
    // or be empty.
    EXPECT_FALSE(answer.starts_with("ok ")) << answer;
    EXPECT_FALSE(answer.empty());
    EXPECT_NE(call("streaming_get_config").find(R"("maxPostsPerMatch":10)"), std::string::npos);
    // A successful save would have dropped "gone", so the full list shows that the follow-up steps
    // did not run either.
    EXPECT_EQ(catalogue_ids(), (std::vector<std::string>{"gone", "starter"}));
    EXPECT_TRUE(payloads(kEffectsStatusEvent).empty());
}

// The window sends back the whole document it was given: a save that names
// none or only some of its parts is a view that lost its draft, and is
// refused, naming what it left out, before anything is stored or applied.
TEST_F(StatusCommands, ASaveOfPartOfTheDocumentIsRefusedAndChangesNothing) {
    config::StreamingConfig doc = config::seed_streaming_defaults(config::default_streaming_config());
    // Neither value is left to chance at the end of this test: the 3 gives way to the default once
    // its key is removed, and the switch, whose key stays, is still off.
    doc.max_posts_per_match = 3;
    doc.automation_enabled = false;
    ASSERT_TRUE(save(doc).starts_with("ok "));
    // The raw text of the file and the configuration in force are both kept, and each refused case
    // is held against the two of them.
    const std::string file_before = *testing::read_file(settings_file());
    const std::string effective_before = call("streaming_get_config");

    json whole = json::parse(write_json_text(doc));
    json without_hub = whole;
    without_hub.erase("hub");
    // A record may also arrive as an array, read by position. These two values fill `rules` and
    // `senderMode`, so the first member reported as absent is `maxPostsPerMatch`.
    json short_array = json::array({whole["rules"], whole["senderMode"]});
    // The order matters: it is the order in which the error names absent members and also the one
    // by which an array is read. The array case below expects the tail of this same string.
    const std::string every_member =
        "`rules`, `senderMode`, `maxPostsPerMatch`, `automationEnabled`, `outputs`, `clips`, `kickClips`, "
        "`predictions`, `polls`, `markers`, `channel`, `scheduledMessages`, `commands`, `discord`, `telegram`, "
        "`effects`, `tickets`, `giphy`, `lenses`, `betting`, `hub`";
    // Expected text for members absent from the top level. The helper `nested` further down takes
    // the path as well, because one error may name several parts.
    const auto refused = [](const std::string& absent) {
        return "invalid args `args` for command `streaming_save_config`: `args.config` leaves out " + absent +
               ": a save takes the whole record, as the settings view sends it, so nothing was changed";
    };
    // The same at any depth of the document's parts, each part named.
    const auto with = [&](std::initializer_list<std::pair<json::json_pointer, json>> parts) {
        // Works on a fresh copy, hiding the outer document of the same name, so no case inherits
        // the damage done by another.
        json doc = whole;
        for (const auto& [at, value] : parts) doc[at] = value;
        return R"({"args":{"config":)" + doc.dump() + "}}";
    };
    // The first member is removed here and the last one below, once from an object and once from
    // an array. Both must be found.
    json clips_without_switch = whole["clips"];
    clips_without_switch.erase("enabled");
    json clips_short = json::array();
    // Six values in member order without the seventh, so the array is merely too short and the
    // error names `linkTemplate`.
    for (const char* key : {"enabled", "events", "maxPerMatch", "cooldownSeconds", "delaySeconds", "postLink"})
        clips_short.push_back(whole["clips"][key]);
    json giphy_without_key = whole["giphy"];
    giphy_without_key.erase("apiKey");
    json hub_without_tagline = whole["hub"];
    hub_without_tagline.erase("tagline");
    // The parts come with their paths and are joined by a semicolon when there are several. In the
    // last case `giphy` is named before `hub`, although `hub` was replaced first: the document's
    // order counts.
    const auto nested = [](const std::string& parts) {
        return "invalid args `args` for command `streaming_save_config`: " + parts +
               ": a save takes the whole record, as the settings view sends it, so nothing was changed";
    };
    const std::pair<std::string, std::string> cases[] = {
        {R"({"args":{"config":{}}})", refused(every_member)},
        {R"({"args":[{}]})", refused(every_member)},
        {R"({"args":{"config":)" + without_hub.dump() + "}}", refused("`hub`")},
        {R"({"args":{"config":)" + short_array.dump() + "}}", refused(every_member.substr(every_member.find("`maxPosts")))},
        {with({{json::json_pointer("/betting"), json::object()}}),
         nested("`args.config.betting` leaves out `enabled`, `round`, `survive`, `match`, `manual`, `platformScope`, "
                "`includeBroadcaster`, `placed`, `closed`, `void`, `pool`, `mybets`, `primed`")},
        {with({{json::json_pointer("/tickets/raffle"), json::object()}}),
         nested("`args.config.tickets.raffle` leaves out `enabled`, `intervalMinutes`, `windowMinutes`, `amount`, "
                "`winCooldownRaffles`, `minChatters`, `announceTemplate`, `includeBroadcaster`")},
        {with({{json::json_pointer("/clips"), clips_without_switch}}), nested("`args.config.clips` leaves out `enabled`")},
        {with({{json::json_pointer("/clips"), clips_short}}), nested("`args.config.clips` leaves out `linkTemplate`")},
        {with({{json::json_pointer("/hub"), hub_without_tagline}, {json::json_pointer("/giphy"), giphy_without_key}}),
         nested("`args.config.giphy` leaves out `apiKey`; `args.config.hub` leaves out `tagline`")},
    };
    for (const auto& [args, text] : cases) {
        // The arguments hold nearly the whole document, so only their first 80 characters are
        // shown on a failure.
        SCOPED_TRACE(args.substr(0, 80));
        EXPECT_EQ(call("streaming_save_config", args), text);
        // Checked after every case, so a refusal that still wrote something is pinned to the
        // arguments that caused it.
        EXPECT_EQ(*testing::read_file(settings_file()), file_before);
        EXPECT_EQ(call("streaming_get_config"), effective_before);
    }
    // A list's entry is not a part: a new one made by a view takes the
    // absent values of what it leaves out.
    {
        // Only an id and a message are given. The interval must come back with the value of a
        // newly built entry, where a missing member of a part would have been refused.
        json doc = whole;
        doc["scheduledMessages"] = json::array({{{"id", "msg-1"}, {"message", "hello"}}});
        const std::string answer = call("streaming_save_config", R"({"args":{"config":)" + doc.dump() + "}}");
        ASSERT_TRUE(answer.starts_with("ok ")) << answer;
        EXPECT_EQ(json::parse(answer.substr(3))["scheduledMessages"][0]["intervalMinutes"],
                  config::ScheduledMessage{}.interval_minutes);
    }
    // A value of the wrong kind is still the reader's to name.
    EXPECT_EQ(call("streaming_save_config", R"({"args":{"config":{"rules":null}}})"),
              "invalid args `args` for command `streaming_save_config`: `args.config.rules`: invalid type: null, "
              "expected a sequence");
    // The stored document keeps its rule: a key it lacks takes its default.
    json stored = json::parse(file_before)["streamingConfig"];
    // The key is removed from the stored copy and written through the store, not through the save
    // command, which would refuse such a document.
    stored.erase("maxPostsPerMatch");
    auto store = platform::open_settings_store(shell_);
    ASSERT_TRUE(store);
    (*store)->set("streamingConfig", stored);
    auto loaded = load_streaming_config(app_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->max_posts_per_match, config::StreamingConfig{}.max_posts_per_match);
    // Only the missing key falls back to its default; the value saved beside it is kept.
    EXPECT_FALSE(loaded->automation_enabled);
}

// Arguments are template, event and streamer, by position or by name. An unknown placeholder such
// as {nope} stays as written. An unknown event falls back to "triple", and so does "Ace", since
// the case of the letters counts. A null or empty streamer becomes "you", while " B " keeps its
// spaces: " {streamer} " gives two spaces on either side of the B.
TEST_F(StatusCommands, PreviewFillsTheEventsSampleValues) {
    struct Case {
        std::string args;
        std::string text;
    } cases[] = {
        {R"(["{streamer} {situation} {nope}","ace","Ann"])", "Ann ace {nope}"},
        {R"(["{streamer} {situation} {nope}","bogus",null])", "you triple {nope}"},
        {R"(["{streamer} {situation}","Ace",""])", "you triple"},
        {R"({"template":" {streamer} ","event":"quad_kill","streamer":" B "})", "  B  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("streaming_preview_template", R"({"args":)" + c.args + "}"), "ok " + json(c.text).dump())
            << c.args;

    // Each letter takes two bytes in UTF-8, so 600 of them make 1200 bytes. The answer holds the
    // first 1000 bytes, which is 500 whole letters; a cut through the middle of one would not be
    // valid JSON text.
    std::string long_text;
    for (int i = 0; i < 600; ++i) long_text += "é";
    const std::string answer = call("streaming_preview_template", R"({"args":[")" + long_text + R"(","ace",null]})");
    EXPECT_EQ(answer, "ok " + json(long_text.substr(0, 1000)).dump());
}

TEST_F(StatusCommands, CrosshairCodeIsTrimmedOrCleared) {
    // Copies both texts under the lock and gives nullopt when no code is set, which keeps
    // "cleared" apart from "set to an empty text".
    const auto stored = [&]() -> std::optional<std::pair<std::string, std::string>> {
        std::lock_guard lock(state_->crosshair_code.mu);
        if (!state_->crosshair_code.value) return std::nullopt;
        return std::pair{state_->crosshair_code.value->share_code, state_->crosshair_code.value->profile_name};
    };
    // The spaces around the code are removed, and a profile that is not given is stored as an
    // empty name.
    EXPECT_EQ(call("streaming_set_crosshair_code", R"({"args":{"code":"  CSGO-x  "}})"), "ok null");
    EXPECT_EQ(stored(), (std::pair<std::string, std::string>{"CSGO-x", ""}));
    call("streaming_set_crosshair_code", R"({"args":["CSGO-y","main"]})");
    EXPECT_EQ(stored(), (std::pair<std::string, std::string>{"CSGO-y", "main"}));
    // A blank, null or absent code clears the share, even when a profile is given. The first case
    // includes the ideographic space U+3000, so trimming must cover more than ASCII blanks.
    for (const char* cleared : {R"({"code":"\u3000 \t","profile":"p"})", R"([null,"p"])", "{}"}) {
        // A code is set again in each round. Without it, the second and third cases would pass
        // merely because the first had already cleared it.
        call("streaming_set_crosshair_code", R"({"args":[" x ",null]})");
        ASSERT_TRUE(stored());
        EXPECT_EQ(call("streaming_set_crosshair_code", std::string(R"({"args":)") + cleared + "}"), "ok null");
        EXPECT_FALSE(stored()) << cleared;
    }
    EXPECT_TRUE(shell_.events().empty());
}

}  // namespace
}  // namespace qivo::streaming::engine
