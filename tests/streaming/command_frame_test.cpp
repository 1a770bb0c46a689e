// The frame of the streaming commands, called the way the front end calls
// them: argument records decoded in object and array form with their exact
// failure texts, optional records, asynchronous commands, and the bodies
// that run only after a successful decoding.
#include "streaming/betting/ledger.hpp"
#include "streaming/commands/command_frame.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "streaming/commands/command_args.hpp"
#include "streaming/clients/streaming_error.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/dispatch_fixture.hpp"

namespace qivo::streaming::commands {
namespace {

using app::CallContext;
using app::Dispatcher;
using app::Reply;

// Bodies that note what they received ("<command> <args as JSON text>") and
// answer null, or a scripted failure.
struct Recorder {
    // Held while a body appends and while `take` empties the list, because asynchronous commands
    // run their bodies in a task of their own.
    std::mutex mu;
    // One entry per body that ran, in running order. A call refused during decoding leaves no
    // entry, which is how the tests tell a refused call from a body that ran and failed.
    std::vector<std::string> calls;
    // GoogleTest builds a new fixture object for each TEST_F, so a failure set in one test does
    // not carry over into the next.
    std::string failure;  // non-empty: every body fails with it

    // Binds one recording body for the record type `Args`. The type alone decides what the frame
    // accepts: with a plain record the key `args` must be there, with `std::optional` around it
    // the key may be missing or null. The body keeps a pointer to this Recorder, so the Recorder
    // must be alive whenever a bound command is called.
    template <class Args>
    void bind(Dispatcher& d, std::string_view name) {
        // ASSERT_TRUE leaves only `bind` when it fails. The binds that follow in
        // `install_recorders` still run, and the test goes on with that failure noted.
        ASSERT_TRUE(bind_args<Args>(d, name, [this](CallContext& c, Args args) -> Reply {
            std::lock_guard lock(mu);
            // The decoded record is written back to JSON, so the tests compare what the body
            // received and not what the caller sent. An empty optional is written as `null`. The
            // entry is made before the scripted failure is looked at, so a failing body is still
            // recorded.
            calls.push_back(std::string(c.command()) + " " + write_json_text(args));
            if (!failure.empty()) return fail(failure);
            return app::Answer::null();
        }));
    }
    // Hands over the recorded calls and leaves the list empty, so two checks in a row never count
    // the same call twice.
    std::vector<std::string> take() {
        std::lock_guard lock(mu);
        return std::exchange(calls, {});
    }
};

// The leading `::` is needed to reach GoogleTest's `Test`; the unqualified `testing` names the
// project's own namespace, where DispatchFixture lives. As a test class derives from this struct,
// a test can pass `*this` to `check`.
struct StreamingFrame : ::testing::Test, testing::DispatchFixture {
    Recorder rec;

    // Must run before the first `call` of a test. It passes its own binding function to `install`;
    // the test that wants the built bodies calls `install()` without one.
    void install_recorders() {
        install([this](Dispatcher& d) {
            rec.bind<LedgerSetArgs>(d, "streaming_ledger_set");
            rec.bind<SaveConfigArgs>(d, "streaming_save_config");
            rec.bind<HubSaveArgs>(d, "streaming_hub_save_config");
            // These three are the only records bound as optional here. The same three names are
            // expected to be optional in the command table, as the test over that table checks; a
            // change to one side has to be made to the other.
            rec.bind<std::optional<ClipNowArgs>>(d, "streaming_clip_now");
            rec.bind<std::optional<TestFlashArgs>>(d, "streaming_test_flash_raffle");
            rec.bind<std::optional<RecentActivityArgs>>(d, "streaming_recent_activity");
            rec.bind<EffectsPanicArgs>(d, "streaming_effects_panic");
            rec.bind<CrosshairCodeArgs>(d, "streaming_set_crosshair_code");
            rec.bind<LensSetPinArgs>(d, "streaming_lenses_set_pin");
            rec.bind<LensTestFireArgs>(d, "streaming_lenses_test_fire");
            rec.bind<TwitchBeginArgs>(d, "streaming_twitch_begin_device_flow");
            rec.bind<GiphyTestFireArgs>(d, "streaming_giphy_test_fire");
            rec.bind<GiphySearchPreviewArgs>(d, "streaming_giphy_search_preview");
            rec.bind<GiphyTestPickArgs>(d, "streaming_giphy_test_pick");
            rec.bind<GiphyTestMediaArgs>(d, "streaming_giphy_test_media");
            rec.bind<GiphyResolveArgs>(d, "streaming_giphy_resolve_item");
            rec.bind<DiscordBannerTestArgs>(d, "streaming_discord_test_banner");
            rec.bind<DiscordMatchArgs>(d, "streaming_discord_post_match");
        });
    }

    // "ok <answer>" or the failure text.
    std::string call(const std::string& name, const std::string& args_json) {
        // The "ok " prefix keeps an answer and a failure apart even when their texts are alike: a
        // body that answers null gives "ok null", while a refusal gives its bare text.
        auto a = shell.invoke(name, args_json);
        return a.ok ? "ok " + a.json : a.text();
    }
};

// The default hub settings' text with `enabled` and `momentum` replaced.
std::string hub_text_with(std::string_view enabled, std::string_view momentum) {
    // Starting from the written defaults keeps the expected text right when other hub settings
    // change. Both arguments are whole fragments with key and trailing comma, such as
    // `"enabled":true,`, since they take the place of the whole match.
    std::string text = write_json_text(config::default_hub_config());
    const auto put = [&](std::string_view from, std::string_view to) {
        // Only the first match is replaced, and a pattern that is not found leaves the text as it
        // is. The comma in the first pattern matters: an `enabled` that closes its object, as the
        // one in `momentum` does, is followed by a brace and does not match.
        const auto at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    put(R"("enabled":false,)", enabled);
    put(R"("momentum":{"enabled":true},)", momentum);
    return text;
}

// Builds the outer text shared by decoding failures. For the command `c` and the detail "missing
// field `x`" it gives: invalid args `args` for command `c`: missing field `x`.
std::string wrapped(std::string_view command, std::string_view detail) {
    return "invalid args `args` for command `" + std::string(command) + "`: " + std::string(detail);
}

// One call and its two expected effects, the answer and the body's input. An empty `body` means
// that nothing may run; it cannot be mistaken for an absent optional record, which is recorded as
// the text "null".
struct Row {
    std::string command;
    std::string payload;
    std::string answer;  // "ok null" when the body runs, else the failure text
    std::string body;    // what the body received ("" when it must not run)
};

// Runs the rows in order against one fixture. The checks are EXPECTs, so a row that fails does not
// hide the ones after it, and the command and payload are printed because the line number is the
// same for every row.
void check(StreamingFrame& f, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(f.call(row.command, row.payload), row.answer) << row.command << " " << row.payload;
        // Taken after each row, also when the answer was wrong, so that a stray call is blamed on
        // its own row. This relies on `call` returning only once the body has finished, for
        // asynchronous commands too.
        const auto calls = f.rec.take();
        if (row.body.empty())
            EXPECT_TRUE(calls.empty()) << row.command << " " << row.payload << " ran its body";
        else
            EXPECT_EQ(calls, std::vector<std::string>{row.command + " " + row.body}) << row.payload;
    }
}

// Covers the refusals of a required record: absent key, absent field, wrong length, wrong type and
// out of range number. Each expected text is compared whole, so a change of wording breaks the
// test.
TEST_F(StreamingFrame, RequiredRecordsAnswerTheirExactFailuresAndRunTheBodyOnlyWhenDecoded) {
    install_recorders();
    const std::string set = "streaming_ledger_set";
    // A fault inside a field carries its path, such as `args.balance`, while a missing field or a
    // wrong length of the record itself carries none. A short array names the expected count, a
    // long one says only "fewer elements". The integer 9223372036854775808 is one above the i64
    // maximum, so it is an invalid value, whereas 1.5 is an invalid type. Array elements fill the
    // fields in declared order: ["k",-7] gives viewerKey "k" and balance -7.
    check(*this, {
        {set, "{}", wrapped(set, "command streaming_ledger_set missing required key args"), ""},
        {set, R"({"args":{"viewerKey":"k"}})", wrapped(set, "missing field `balance`"), ""},
        {set, R"({"args":[]})", wrapped(set, "invalid length 0, expected struct LedgerSetArgs with 2 elements"), ""},
        {set, R"({"args":["k"]})", wrapped(set, "invalid length 1, expected struct LedgerSetArgs with 2 elements"),
         ""},
        {set, R"({"args":["k",1,2]})", wrapped(set, "invalid length 3, expected fewer elements in array"), ""},
        {set, R"({"args":"x\"y"})", wrapped(set, R"(invalid type: string "x\"y", expected struct LedgerSetArgs)"),
         ""},
        {set, R"({"args":null})", wrapped(set, "invalid type: null, expected struct LedgerSetArgs"), ""},
        {set, R"({"args":true})", wrapped(set, "invalid type: boolean `true`, expected struct LedgerSetArgs"), ""},
        {set, R"({"args":{"viewerKey":"k","balance":1.5}})",
         wrapped(set, "`args.balance`: invalid type: floating point `1.5`, expected i64"), ""},
        {set, R"({"args":{"viewerKey":"k","balance":9223372036854775808}})",
         wrapped(set, "`args.balance`: invalid value: integer `9223372036854775808`, expected i64"), ""},
        {set, R"({"args":{"viewerKey":5,"balance":1}})", wrapped(set, "`args.viewerKey`: invalid type: integer `5`, expected a string"),
         ""},
        {set, R"({"args":["k",-7]})", "ok null", R"({"viewerKey":"k","balance":-7})"},
        // A member that names no field is skipped; so is "Balance".
        {set, R"({"args":{"viewerKey":"k","balance":1,"note":[1],"Balance":"x"}})", "ok null",
         R"({"viewerKey":"k","balance":1})"},
        // One field: the length text says "element".
        {"streaming_hub_save_config", R"({"args":[]})",
         wrapped("streaming_hub_save_config", "invalid length 0, expected struct HubSaveArgs with 1 element"), ""},
        {"streaming_save_config", R"({"args":[]})",
         wrapped("streaming_save_config", "invalid length 0, expected struct SaveConfigArgs with 1 element"), ""},
        {"streaming_save_config", R"({"args":{"config":{"rules":null}}})",
         wrapped("streaming_save_config", "`args.config.rules`: invalid type: null, expected a sequence"), ""},
        // The hub settings are read as their record: unknown keys are gone,
        // absent ones take their values, and a bad value fails the call.
        {"streaming_hub_save_config", R"({"args":[{"enabled":true,"x":[1],"momentum":[false]}]})", "ok null",
         R"({"config":)" + hub_text_with(R"("enabled":true,)", R"("momentum":{"enabled":false},)") + "}"},
        {"streaming_hub_save_config", R"({"args":{"config":{"delaySeconds":2.5}}})",
         wrapped("streaming_hub_save_config", "`args.config.delaySeconds`: invalid type: floating point `2.5`, expected u32"), ""},
        {"streaming_save_config", R"({"args":{"config":{"commands":{"list":[{"id":"a","name":"a","price":-1}]}}}})",
         wrapped("streaming_save_config", "`args.config.commands.list[0].price`: invalid value: integer `-1`, expected u32"), ""},
    });

    // A bytes payload has no keys to look up, so the frame refuses it with a text of its own
    // before any record is read.
    const auto bytes = shell.invoke_bytes(set, {1, 2, 3});
    EXPECT_FALSE(bytes.ok);
    EXPECT_EQ(bytes.text(), wrapped(set, "command streaming_ledger_set expected a value for key args but the IPC "
                                         "call used a bytes payload"));
    // Confirms that the refused bytes payload did not reach the body, and leaves the list empty
    // for the count of calls at the end of the test.
    EXPECT_TRUE(rec.take().empty());

    // The body's own failure reaches the front end unchanged.
    rec.failure = "Viewer k is banned";
    auto answer = shell.invoke(set, R"({"args":["k",1]})");
    EXPECT_FALSE(answer.ok);
    // Compared as JSON, so the quotes belong to the expected text. There is no "invalid args"
    // prefix: that one is put only on decoding failures.
    EXPECT_EQ(answer.json, R"("Viewer k is banned")");
    // One recorded call proves that the record decoded and that the failure came from the body.
    EXPECT_EQ(rec.take().size(), 1u);
}

// Separates two things that look alike: a whole record that may be missing, and a record that must
// be given but whose fields may be left out. The loop covers the first, the second table the
// other.
TEST_F(StreamingFrame, OptionalRecordsMayBeAbsentOrNullAndOtherRecordsDecodeTheirDefaults) {
    install_recorders();
    std::vector<Row> rows;
    // Each entry holds the command, its record's name for the failure text, a filled payload and
    // the text expected back. The raffle entry uses the array form, so ["ace"] has to come back as
    // an object with the key `event`.
    for (const auto& [command, record, filled, filled_text] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"streaming_clip_now", "ClipNowArgs", R"({"platform":"kick"})", R"({"platform":"kick"})"},
             {"streaming_test_flash_raffle", "TestFlashArgs", R"(["ace"])", R"({"event":"ace"})"},
             {"streaming_recent_activity", "RecentActivityArgs", R"({"limit":5})", R"({"limit":5})"},
         }) {
        // An absent key and an explicit null must both reach the body as an empty optional,
        // recorded as "null".
        rows.push_back({command, "{}", "ok null", "null"});
        rows.push_back({command, R"({"args":null})", "ok null", "null"});
        // An empty array is a given record with its field unset, not an absent record. The
        // expected text is cut from the filled one: {"platform":"kick"} is kept up to the colon
        // and closed with `:null}`, giving {"platform":null}. This works only because each of
        // these records has a single field.
        rows.push_back({command, R"({"args":[]})", "ok null", filled_text.substr(0, filled_text.find(':')) + ":null}"});
        rows.push_back({command, R"({"args":)" + filled + "}", "ok null", filled_text});
        // Being optional excuses absence and null only. Any other value is read as the record, and
        // the failure names the record itself.
        rows.push_back(
            {command, R"({"args":5})", wrapped(command, "invalid type: integer `5`, expected struct " + record), ""});
    }
    // The limit is unsigned, so -1 is an integer of the right type but an invalid value. The path
    // shows that the optional wrapper adds no level of its own.
    rows.push_back({"streaming_recent_activity", R"({"args":{"limit":-1}})",
                    wrapped("streaming_recent_activity", "`args.limit`: invalid value: integer `-1`, expected u64"), ""});
    check(*this, rows);

    // Shows how the two forms differ. `{}` gives CrosshairCodeArgs two nulls, but `[]` is refused,
    // since its optional fields have no default for a missing position. Fields with defaults may
    // be left off the end: ["streamer",false] leaves the last three flags false. A default covers
    // absence, not null, so a null `lensId` is refused. In the match post both `mode` members name
    // no field and are dropped, `sessionTies` becomes 0 and `png` an empty list.
    check(*this, {
        {"streaming_effects_panic", R"({"args":{}})", "ok null", R"({"on":false})"},
        {"streaming_effects_panic", R"({"args":[]})", "ok null", R"({"on":false})"},
        {"streaming_effects_panic", R"({"args":{"on":1}})",
         wrapped("streaming_effects_panic", "`args.on`: invalid type: integer `1`, expected a boolean"), ""},
        {"streaming_set_crosshair_code", R"({"args":{}})", "ok null", R"({"code":null,"profile":null})"},
        {"streaming_set_crosshair_code", R"({"args":[]})",
         wrapped("streaming_set_crosshair_code", "invalid length 0, expected struct CrosshairCodeArgs with 2 elements"),
         ""},
        {"streaming_set_crosshair_code", R"({"args":["CSGO-1",null]})", "ok null",
         R"({"code":"CSGO-1","profile":null})"},
        {"streaming_lenses_set_pin", R"({"args":[]})", "ok null", R"({"lensId":"","groupId":""})"},
        {"streaming_lenses_set_pin", R"({"args":{"lensId":null}})",
         wrapped("streaming_lenses_set_pin", "`args.lensId`: invalid type: null, expected a string"), ""},
        {"streaming_lenses_test_fire", R"({"args":["abc"]})", "ok null", R"({"id":"abc","requestId":null})"},
        {"streaming_lenses_test_fire", R"({"args":[]})", "ok null", R"({"id":null,"requestId":null})"},
        {"streaming_twitch_begin_device_flow", R"({"args":["bot",true,false,true,false]})", "ok null",
         R"({"identity":"bot","requestPredictions":true,"requestBroadcast":false,"requestChatRead":true,)"
         R"("requestViewerEvents":false})"},
        {"streaming_twitch_begin_device_flow", R"({"args":["streamer",false]})", "ok null",
         R"({"identity":"streamer","requestPredictions":false,"requestBroadcast":false,"requestChatRead":false,)"
         R"("requestViewerEvents":false})"},
        {"streaming_discord_post_match",
         R"({"args":{"data":{"map":"de_nuke","result":"win","kills":1,"deaths":2,"assists":3,"sessionWins":1,)"
         R"("sessionLosses":0,"sessionForm":"W","mode":"premier"},"mode":1}})",
         "ok null",
         R"({"data":{"map":"de_nuke","result":"win","scoreSelf":null,"scoreEnemy":null,"kills":1,"deaths":2,)"
         R"("assists":3,"hsPct":null,"adr":null,"rating":null,"ratingDelta":null,"ratingKind":null,)"
         R"("ratingApprox":false,"sessionWins":1,"sessionLosses":0,"sessionTies":0,"sessionForm":"W"},"png":[]})"},
        {"streaming_discord_test_banner", R"({"args":["GG"]})",
         wrapped("streaming_discord_test_banner",
                 "invalid length 1, expected struct DiscordBannerTestArgs with 2 elements"),
         ""},
        {"streaming_discord_test_banner", R"({"args":["GG",[0,255,256]]})",
         wrapped("streaming_discord_test_banner", "`args.png[2]`: invalid value: integer `256`, expected u8"), ""},
    });
}

// The match post decodes strictly, and a post that does not decode never
// reaches the body that would send it.
TEST_F(StreamingFrame, MatchPostAndItsPictureDecodeStrictly) {
    // Only the match post is called in this test. The recorder stands in for its body, so the rows
    // show what would be handed on without anything being posted.
    install_recorders();
    const std::string post = "streaming_discord_post_match";
    // Fills every field of the record, with a null for two of the optional ones. The variants
    // below are cut from this text, so its layout without spaces matters to `with_key`.
    const std::string whole =
        R"({"map":"m","result":"loss","scoreSelf":13,"scoreEnemy":null,"kills":5,"deaths":6,"assists":7,)"
        R"("hsPct":47,"adr":80.25,"rating":15230,"ratingDelta":-120,"ratingKind":null,"ratingApprox":true,)"
        R"("sessionWins":3,"sessionLosses":1,"sessionTies":2,"sessionForm":"WWL"})";
    // Differs from `whole` in one place: `hsPct` is a floating point field, so the given 47 is
    // written back as 47.0. `rating` is an integer field and keeps 15230.
    const std::string whole_written =
        R"({"map":"m","result":"loss","scoreSelf":13,"scoreEnemy":null,"kills":5,"deaths":6,"assists":7,)"
        R"("hsPct":47.0,"adr":80.25,"rating":15230,"ratingDelta":-120,"ratingKind":null,"ratingApprox":true,)"
        R"("sessionWins":3,"sessionLosses":1,"sessionTies":2,"sessionForm":"WWL"})";
    // The same 17 values by position. It must follow the declared field order, because no key is
    // there to reveal two swapped values.
    const std::string as_array = R"(["m","loss",13,null,5,6,7,47,80.25,15230,-120,null,true,3,1,2,"WWL"])";
    // Returns `whole` with one value replaced. For `kills` the marker is `"kills":`, the old value
    // runs from there to the next comma or brace, and "5" gives way to the new text. The quotes in
    // the marker keep `rating` from matching `ratingDelta`. The key has to be present in `whole`,
    // and its old value may hold no comma or closing brace.
    const auto with_key = [&](std::string_view key, std::string_view value) {
        std::string text = whole;
        const std::string marker = "\"" + std::string(key) + "\":";
        const auto at = text.find(marker) + marker.size();
        text.replace(at, text.find_first_of(",}", at) - at, value);
        return text;
    };
    // Both parts are pasted in as raw JSON, so a caller can pass an object, an array or a value of
    // the wrong type. The default picture includes 0 and 255, the two ends of a byte's range.
    const auto args = [](std::string_view data, std::string_view png = "[137,80,0,255]") {
        return R"({"args":{"data":)" + std::string(data) + R"(,"png":)" + std::string(png) + "}}";
    };
    const std::string body = R"({"data":)" + whole_written + R"(,"png":[137,80,0,255]})";
    // Object and array form must give the same body. 12.0 is refused for an integer field although
    // it has no fraction. `sessionTies` may be absent, as an earlier table shows, but not null.
    // Cutting `as_array` at its last comma drops "WWL" and leaves 16 values; replacing its closing
    // bracket with `,1]` makes 18. A bad byte is reported by index, `args.png[0]`, and a picture
    // given as text is not decoded from it.
    check(*this, {
        {post, args(whole), "ok null", body},
        {post, args(as_array), "ok null", body},
        {post, args(with_key("kills", "12.0")), wrapped(post, "`args.data.kills`: invalid type: floating point `12.0`, expected i64"), ""},
        {post, args(with_key("kills", "9223372036854775808")),
         wrapped(post, "`args.data.kills`: invalid value: integer `9223372036854775808`, expected i64"), ""},
        {post, args(with_key("sessionTies", "null")), wrapped(post, "`args.data.sessionTies`: invalid type: null, expected i64"), ""},
        {post, args(with_key("ratingApprox", "null")), wrapped(post, "`args.data.ratingApprox`: invalid type: null, expected a boolean"), ""},
        {post, args(with_key("map", "null")), wrapped(post, "`args.data.map`: invalid type: null, expected a string"), ""},
        {post, args(as_array.substr(0, as_array.rfind(',')) + "]"),
         wrapped(post, "`args.data`: invalid length 16, expected struct MatchPost with 17 elements"), ""},
        {post, args(as_array.substr(0, as_array.size() - 1) + ",1]"),
         wrapped(post, "`args.data`: invalid length 18, expected fewer elements in array"), ""},
        {post, args(R"("de_nuke")"), wrapped(post, "`args.data`: invalid type: string \"de_nuke\", expected struct MatchPost"), ""},
        {post, R"({"args":{"png":[]}})", wrapped(post, "missing field `data`"), ""},
        {post, args(whole, "null"), wrapped(post, "`args.png`: invalid type: null, expected a sequence"), ""},
        {post, args(whole, "[256]"), wrapped(post, "`args.png[0]`: invalid value: integer `256`, expected u8"), ""},
        {post, args(whole, "[1.5]"), wrapped(post, "`args.png[0]`: invalid type: floating point `1.5`, expected u8"), ""},
        {post, args(whole, R"("iVBO")"), wrapped(post, "`args.png`: invalid type: string \"iVBO\", expected a sequence"), ""},
    });
}

// Uses the same `check` as the other tests, so decoding inside a task has to give the same texts
// and the same single run of the body as decoding in a direct call.
TEST_F(StreamingFrame, AsynchronousCommandsDecodeInTheirTaskWithTheSameTexts) {
    install_recorders();
    // `term` may be left out in GiphyTestFireArgs but not in GiphySearchPreviewArgs, so ["hype"]
    // passes for one and fails for the other. The five element pick leaves `bannedTerms` at its
    // default, an empty list. The term " a " keeps its spaces, `topN` stays 0 and `durationMs`
    // stays 100. Variant names are matched by case, so `Clip` is not `clip`.
    check(*this, {
        {"streaming_giphy_test_fire", R"({"args":5})",
         wrapped("streaming_giphy_test_fire", "invalid type: integer `5`, expected struct GiphyTestFireArgs"), ""},
        {"streaming_giphy_test_fire", "{}",
         wrapped("streaming_giphy_test_fire", "command streaming_giphy_test_fire missing required key args"), ""},
        {"streaming_giphy_test_fire", R"({"args":["hype"]})", "ok null", R"({"commandId":"hype","term":null})"},
        {"streaming_giphy_test_fire", R"({"args":["hype",null]})", "ok null", R"({"commandId":"hype","term":null})"},
        {"streaming_giphy_search_preview", R"({"args":["hype"]})",
         wrapped("streaming_giphy_search_preview",
                 "invalid length 1, expected struct GiphySearchPreviewArgs with 2 elements"),
         ""},
        {"streaming_giphy_test_pick", R"({"args":{"pick":5,"visual":{}}})",
         wrapped("streaming_giphy_test_pick", "`args.pick`: invalid type: integer `5`, expected struct GiphyPick"), ""},
        {"streaming_giphy_test_pick", R"({"args":{"pick":{}}})",
         wrapped("streaming_giphy_test_pick", "missing field `visual`"), ""},
        {"streaming_giphy_test_pick", R"({"args":[["term_pool","",[" a "],"r",0],{"durationMs":-1}]})",
         wrapped("streaming_giphy_test_pick", "`args.visual.durationMs`: invalid value: integer `-1`, expected u32"), ""},
        // Read as given: the test plays use the pick and visual without tidying them.
        {"streaming_giphy_test_pick", R"({"args":[["term_pool","",[" a "],"r",0],{"durationMs":100}]})",
         "ok null",
         R"({"pick":{"kind":"term_pool","groupId":"","terms":[" a "],"ratingCap":"r","topN":0,"bannedTerms":[]},)"
         R"("visual":{"placement":{"anchor":"top-right","order":0,"dx":0,"dy":0,"random":false},"sizePct":100.0,)"
         R"("opacity":100.0,"filters":{"grayscale":false,"blur":0.0,"hueRotate":0.0,"invert":false,"rounded":8.0,)"
         R"("borderGlow":false,"glowBright":1.0,"glowColor":"#16f2b3"},"sound":{"enabled":true,"volume":70.0},)"
         R"("durationMs":100}})"},
        {"streaming_giphy_resolve_item", R"({"args":["abc","sticker"]})", "ok null",
         R"({"id":"abc","media":"sticker"})"},
        {"streaming_giphy_resolve_item", R"({"args":{"id":"abc","media":"Clip"}})",
         wrapped("streaming_giphy_resolve_item", "`args.media`: unknown variant `Clip`, expected one of `gif`, `sticker`, `clip`"),
         ""},
    });
}

// The visual has three states to keep apart: none, a visual made wholly of defaults, and a visual
// with some values given.
TEST_F(StreamingFrame, TheTestMediaVisualIsNoneWhenAbsentOrNullAndAVisualWhenGiven) {
    install_recorders();
    const std::string media = "streaming_giphy_test_media";
    // An absent or null visual stays null, while `[]` is a given visual and is filled with the
    // defaults. A partly given one keeps its values, `sizePct` 50 and `dx` 5000, and takes
    // defaults for the rest, inside `placement` too. `sticker` is refused here although the
    // resolve command takes it, because this media type has only the variants `gif` and `clip`.
    check(*this, {
        {media, R"({"args":{"url":"u"}})", "ok null", R"({"url":"u","mediaType":"gif","visual":null})"},
        {media, R"({"args":["u","clip",null]})", "ok null", R"({"url":"u","mediaType":"clip","visual":null})"},
        {media, R"({"args":{"url":"u","visual":{"sizePct":50,"placement":{"dx":5000}}}})", "ok null",
         R"({"url":"u","mediaType":"gif","visual":{"placement":{"anchor":"top-right","order":0,"dx":5000,"dy":0,)"
         R"("random":false},"sizePct":50.0,"opacity":100.0,"filters":{"grayscale":false,"blur":0.0,"hueRotate":0.0,)"
         R"("invert":false,"rounded":8.0,"borderGlow":false,"glowBright":1.0,"glowColor":"#16f2b3"},)"
         R"("sound":{"enabled":true,"volume":70.0},"durationMs":5000}})"},
        {media, R"({"args":{"url":"u","visual":[]}})", "ok null",
         R"({"url":"u","mediaType":"gif","visual":)" + write_json_text(alerts::giphy_visual_default()) + "}"},
        {media, R"({"args":{"url":"u","visual":"top"}})",
         wrapped(media, R"(`args.visual`: invalid type: string "top", expected struct GiphyVisual)"), ""},
        // The media type is its record: a number or another text is refused.
        {media, R"({"args":{"url":"u","mediaType":5}})",
         wrapped(media, "`args.mediaType`: invalid type: integer `5`, expected string or map"), ""},
        {media, R"({"args":{"url":"u","mediaType":"sticker"}})",
         wrapped(media, "`args.mediaType`: unknown variant `sticker`, expected `gif` or `clip`"), ""},
    });
}

// Every streaming command with an argument record is bound through the
// frame with the record the command table names, which it decodes before
// anything else.
TEST_F(StreamingFrame, EveryCommandWithARecordDecodesItsOwnRecordFirst) {
    // Binds the built bodies instead of recorders, so from here on a call whose record decodes
    // does real work.
    install();
    std::set<std::string> bound;
    for (const auto& spec : app::kCommandTable) {
        // Keeps the streaming commands whose first argument is the record under the key `args`.
        // The empty check has to come before `args[0]` is read.
        if (!spec.name.starts_with("streaming_") || spec.args.empty() || spec.args[0].key != "args") continue;
        const std::string name(spec.name);
        bound.insert(name);
        EXPECT_TRUE(dispatcher->is_bound(name)) << name;
        // A plain string is neither of the two forms a record accepts, so each command refuses it
        // before its body runs. The record's name in the text proves that the command was bound
        // with the type its table entry names.
        EXPECT_EQ(call(name, R"({"args":"x"})"),
                  wrapped(name, R"(invalid type: string "x", expected struct )" + std::string(spec.args[0].record)));
        // Compares for equality, so it fails both when one of the three loses its optional mark
        // and when another command gains one.
        EXPECT_EQ(spec.args[0].optional,
                  name == "streaming_clip_now" || name == "streaming_test_flash_raffle" ||
                      name == "streaming_recent_activity")
            << name;
    }
    // Guards the loop itself: a filter that matched nothing would otherwise pass without a single
    // check. The names are kept in a set, so a command listed twice counts once.
    EXPECT_EQ(bound.size(), 40u);
    // Has to come before the streaming state is put in place below, because the empty list is the
    // answer given without it.
    EXPECT_EQ(call("streaming_clip_now", "{}"), "ok []") << "a built body runs (without the streaming state)";
    EXPECT_EQ(call("streaming_ledger_adjust", R"({"args":["k",1]})"), "ok 0")
        << "without stats.db the adjustment answers a balance of 0";
    app->states().put(streaming::engine::streaming_state_new());  // the GIF test reads the settings
    // Two empty objects are enough to decode, since the pick and the visual have defaults for
    // their fields. The answer has no "ok " prefix: the body ran and failed with this text.
    EXPECT_EQ(call("streaming_giphy_test_pick", R"({"args":[{},{}]})"), "no_result")
        << "a pick from an empty library finds nothing";
}

// ------------------------------------------------------- the 38 records

// "<key> <kind>" per field (R required, O required but optional, D with a
// default), then the length text, or "none" when an empty array reads.
template <class R>
std::string shape() {
    std::string out;
    // Expands the tuple of field declarations and runs the lambda once per field. The fold is over
    // the comma operator, which goes from left to right, so the fields come out in declared order.
    std::apply(
        [&](const auto&... f) {
            (([&] {
                 using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                 if (!out.empty()) out += ", ";
                 // The default is tested first, so an optional field that also has one counts as
                 // D. `term` of GiphyTestFireArgs shows as D, `code` of CrosshairCodeArgs as O.
                 out += std::string(f.key) + " " + (!f.required ? "D" : qivo::detail::is_optional<M>::value ? "O" : "R");
             }()),
             ...);
        },
        record_decl_v<R>.fields);
    // An empty array reads only when each field has a default. Otherwise the error gives the
    // record's name and field count.
    auto empty = read_json<R>(JsonView(json::array()));
    const std::string prefix = "invalid length 0, expected ";
    out += " | ";
    // Cuts the shared beginning off: "invalid length 0, expected struct LedgerSetArgs with 2
    // elements" leaves "struct LedgerSetArgs with 2 elements". Any other error is kept whole, so
    // it shows up in the comparison.
    out += empty ? "none" : empty.error().starts_with(prefix) ? empty.error().substr(prefix.size()) : empty.error();
    return out;
}

// Pins the field order because the array form depends on it: reordering two fields of one type
// would still compile but would swap their values for callers that send arrays.
TEST(StreamingArgRecords, DeclareTheirFieldsInOrderWithTheirKindsAndLengthTexts) {
    // The length text counts all fields, those with defaults too: DisconnectArgs needs only
    // `platform` but says 2 elements. A single R or O field is enough to make the empty array
    // fail, as `url` does in DiscordWebhookArgs.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {shape<TwitchBeginArgs>(),
         "identity R, requestPredictions R, requestBroadcast D, requestChatRead D, requestViewerEvents D | "
         "struct TwitchBeginArgs with 5 elements"},
        {shape<DisconnectArgs>(), "platform R, identity D | struct DisconnectArgs with 2 elements"},
        {shape<KickBeginArgs>(), "channel D | none"},
        {shape<SaveConfigArgs>(), "config R | struct SaveConfigArgs with 1 element"},
        {shape<PreviewArgs>(), "template R, event R, streamer D | struct PreviewArgs with 3 elements"},
        {shape<CrosshairCodeArgs>(), "code O, profile O | struct CrosshairCodeArgs with 2 elements"},
        {shape<PostManualArgs>(), "platforms R, message R | struct PostManualArgs with 2 elements"},
        {shape<PollCreateArgs>(),
         "title R, choices R, durationSeconds R | struct PollCreateArgs with 3 elements"},
        {shape<PredictionCreateArgs>(),
         "title R, outcomes R, windowSeconds R | struct PredictionCreateArgs with 3 elements"},
        {shape<PredictionResolveArgs>(), "winningOutcomeId R | struct PredictionResolveArgs with 1 element"},
        {shape<TestFlashArgs>(), "event D | none"},
        {shape<ClipNowArgs>(), "platform D | none"},
        {shape<RecentActivityArgs>(), "limit D | none"},
        {shape<LedgerAdjustArgs>(), "viewerKey R, delta R | struct LedgerAdjustArgs with 2 elements"},
        {shape<LedgerSetArgs>(), "viewerKey R, balance R | struct LedgerSetArgs with 2 elements"},
        {shape<LedgerBanArgs>(), "viewerKey R, banned R | struct LedgerBanArgs with 2 elements"},
        {shape<LedgerHistoryArgs>(), "viewerKey R | struct LedgerHistoryArgs with 1 element"},
        {shape<LedgerGrantByHandleArgs>(),
         "platform R, handle R, amount R | struct LedgerGrantByHandleArgs with 3 elements"},
        {shape<BetManualStartArgs>(), "id R | struct BetManualStartArgs with 1 element"},
        {shape<BetManualResolveArgs>(), "option R | struct BetManualResolveArgs with 1 element"},
        {shape<BetCancelMarketArgs>(), "id R | struct BetCancelMarketArgs with 1 element"},
        {shape<DiscordWebhookArgs>(), "url O | struct DiscordWebhookArgs with 1 element"},
        {shape<DiscordBannerTestArgs>(), "label R, png R | struct DiscordBannerTestArgs with 2 elements"},
        {shape<DiscordMatchArgs>(), "data R, png D | struct DiscordMatchArgs with 2 elements"},
        {shape<LensSyncCatalogArgs>(), "entries R | struct LensSyncCatalogArgs with 1 element"},
        {shape<LensResolveNameArgs>(), "typed R | struct LensResolveNameArgs with 1 element"},
        {shape<LensTestFireArgs>(), "id D, requestId D | none"},
        {shape<LensFireManualArgs>(), "id R, requestId D | struct LensFireManualArgs with 2 elements"},
        {shape<LensSetPinArgs>(), "lensId D, groupId D | none"},
        {shape<EffectTestFireArgs>(), "specId R | struct EffectTestFireArgs with 1 element"},
        {shape<EffectsPanicArgs>(), "on D | none"},
        {shape<GiphyTestFireArgs>(), "commandId R, term D | struct GiphyTestFireArgs with 2 elements"},
        {shape<GiphySearchPreviewArgs>(), "commandId R, term R | struct GiphySearchPreviewArgs with 2 elements"},
        {shape<GiphyResolveArgs>(), "id R, media D | struct GiphyResolveArgs with 2 elements"},
        {shape<GiphyTestMediaArgs>(),
         "url R, mediaType D, visual D | struct GiphyTestMediaArgs with 3 elements"},
        {shape<GiphyTestPickArgs>(), "pick R, visual R | struct GiphyTestPickArgs with 2 elements"},
        {shape<GiphyFireManualArgs>(), "id R | struct GiphyFireManualArgs with 1 element"},
        {shape<HubSaveArgs>(), "config R | struct HubSaveArgs with 1 element"},
    };
    // Keeps the table complete: a row added or removed has to be matched by a change to this
    // number.
    ASSERT_EQ(rows.size(), 38u);
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);

    // Defaults of the fields whose own records come later.
    auto media = read_json<GiphyTestMediaArgs>(JsonView(json::array({"https://x/y.gif"})));
    // Stops the test here if decoding failed, since the next line dereferences the result.
    ASSERT_TRUE(media);
    EXPECT_EQ(write_json_text(*media), R"({"url":"https://x/y.gif","mediaType":"gif","visual":null})");
    // Uses the object form, where the record above was read from an array; an absent `media` must
    // become `gif` by either way.
    auto resolve = read_json<GiphyResolveArgs>(JsonView(json{{"id", "a1"}}));
    ASSERT_TRUE(resolve);
    EXPECT_EQ(write_json_text(*resolve), R"({"id":"a1","media":"gif"})");
}

// Only the NotConfigured kind changes the text. Its message holds the name of the setting, and "
// not configured" is added to it.
TEST(StreamingErrorMessage, NamesAMissingSettingElseGivesTheMessage) {
    using K = StreamingError::Kind;
    EXPECT_EQ(streaming_error_message({K::NotConfigured, "Kick proxy URL"}), "Kick proxy URL not configured");
    // For the other kinds tried here the message is already a full sentence and must come back
    // without a prefix or any mention of the kind.
    EXPECT_EQ(streaming_error_message({K::Relay, "relay answered 502"}), "relay answered 502");
    EXPECT_EQ(streaming_error_message({K::Parse, "bad reply"}), "bad reply");
}

}  // namespace
}  // namespace qivo::streaming::commands
