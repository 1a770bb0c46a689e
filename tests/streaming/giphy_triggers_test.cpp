// GIF commands, game-event triggers and manual triggers: their reading in
// both forms with the exact failure texts, and the record rules that keep,
// drop and tidy them.
#include "streaming/config/giphy_triggers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qivo::streaming::alerts {
namespace {

// The text goes through json::parse first, so the reader sees a finished document. A failed read
// is reported without ending the test, and the caller goes on with a default T. The message reads
// r.error() only when the check fails.
template <class T>
T parsed_ok(std::string_view text) {
    auto r = read_json<T>(JsonView(json::parse(text)));
    EXPECT_TRUE(r) << text << ": " << r.error();
    return r ? *r : T{};
}

// A read that succeeds by mistake returns its JSON after "read: ", so it shows up as a mismatch
// against the expected error text.
template <class T>
std::string failure(std::string_view text) {
    auto r = read_json<T>(JsonView(json::parse(text)));
    return r ? "read: " + write_json_text(*r) : r.error();
}

constexpr std::string_view kPermissions =
    "unknown variant `VIP`, expected one of `everyone`, `subscriber`, `vip`, `moderator`, `broadcaster`";

TEST(GiphyTriggerRecords, EmptyFormsReadAsTheAbsentValuesAndWriteEveryKey) {
    // The nested pick and visual are spliced in as their own written defaults, so the literals
    // below pin only the keys of the outer records.
    const std::string pick(write_json_text(GiphyPick{}));
    const std::string visual(write_json_text(giphy_visual_default()));
    // An object names its fields and an array gives them by position. Both may stop early, and
    // empty ones must give the same record.
    for (const char* text : {"{}", "[]"}) {
        const auto command = parsed_ok<GiphyCommand>(text);
        EXPECT_EQ(write_json_text(command),
                  R"({"id":"","enabled":false,"trigger":"","permission":"everyone","price":0,"cooldownSeconds":0,)"
                  R"("userCooldownSeconds":0,"spendReplyTemplate":null,"pick":)" +
                      pick + R"(,"visual":)" + visual + "}");
        EXPECT_EQ(command.visual, giphy_visual_default());
        EXPECT_EQ(write_json_text(parsed_ok<GiphyCs2Trigger>(text)),
                  R"({"id":"","enabled":false,"event":"round_win","conditions":[],"cooldownSeconds":0,"pick":)" + pick +
                      R"(,"visual":)" + visual + "}");
        EXPECT_EQ(write_json_text(parsed_ok<GiphyManualTrigger>(text)),
                  R"({"id":"","enabled":false,"name":"","hotkey":"","schedule":{"mode":"off","intervalMinutes":10},)"
                  R"("cooldownSeconds":0,"pick":)" +
                      pick + R"(,"visual":)" + visual + "}");
    }
    // A short array fills fields from the front: the mode is given and the interval keeps its
    // default of 10.
    EXPECT_EQ(parsed_ok<GiphySchedule>(R"(["interval"])"),
              (GiphySchedule{.mode = GiphyScheduleMode::interval, .interval_minutes = 10}));
    // A null template is the same as an absent one, but a blank string is a value of its own and
    // is kept.
    EXPECT_EQ(parsed_ok<GiphyCommand>(R"({"spendReplyTemplate":null})").spend_reply_template, std::nullopt);
    EXPECT_EQ(parsed_ok<GiphyCommand>(R"({"spendReplyTemplate":" "})").spend_reply_template, " ");
    // 4294967295 is the largest u32 and still reads; one more is among the failures below.
    EXPECT_EQ(parsed_ok<GiphyCommand>(R"({"permission":"vip","price":4294967295})").price, 4294967295u);
    // An event may also be written as an object with the variant as its only key and null as the
    // value.
    EXPECT_EQ(parsed_ok<GiphyCs2Trigger>(R"({"event":{"round_win":null}})"),
              parsed_ok<GiphyCs2Trigger>(R"({"event":"round_win"})"));
    EXPECT_EQ(parsed_ok<GiphyCs2Trigger>(R"({"conditions":[["kills","gte","3"]]})").conditions,
              (std::vector<config::RuleCondition>{{"kills", config::CondOp::gte, "3"}}));

    // The length rows each carry one element too many: a command has 10 fields, a CS2 trigger 7, a
    // manual trigger 8 and a schedule 2. Variant names are matched with their case, so "VIP" is
    // unknown although "vip" exists. A rule condition, unlike the records around it, has no
    // default for a missing value.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {failure<GiphyCommand>(R"({"permission":"VIP"})"), std::string(kPermissions)},
        {failure<GiphyCommand>(R"({"price":-1})"), "invalid value: integer `-1`, expected u32"},
        {failure<GiphyCommand>(R"({"price":2.5})"), "invalid type: floating point `2.5`, expected u32"},
        {failure<GiphyCommand>(R"({"userCooldownSeconds":4294967296})"),
         "invalid value: integer `4294967296`, expected u32"},
        {failure<GiphyCommand>(R"({"spendReplyTemplate":1})"), "invalid type: integer `1`, expected a string"},
        {failure<GiphyCommand>(R"({"pick":5})"), "invalid type: integer `5`, expected struct GiphyPick"},
        {failure<GiphyCommand>(R"(["c",false,"t","vip",0,0,0,null,{},{},null])"),
         "invalid length 11, expected fewer elements in array"},
        {failure<GiphyCs2Trigger>(R"(["t",false,"ace",[],0,{},{},null])"),
         "invalid length 8, expected fewer elements in array"},
        {failure<GiphyManualTrigger>(R"(["m",false,"n","h",{},0,{},{},null])"),
         "invalid length 9, expected fewer elements in array"},
        {failure<GiphySchedule>(R"(["off",1,2])"), "invalid length 3, expected fewer elements in array"},
        {failure<GiphySchedule>(R"({"mode":"weekly"})"),
         "unknown variant `weekly`, expected one of `off`, `interval`, `daily`"},
        {failure<GiphyManualTrigger>(R"({"schedule":{"intervalMinutes":-1}})"),
         "invalid value: integer `-1`, expected u32"},
        {failure<GiphyCs2Trigger>(R"({"conditions":{}})"), "invalid type: map, expected a sequence"},
        {failure<GiphyCs2Trigger>(R"({"conditions":[{"field":"kills","op":"gte"}]})"), "missing field `value`"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
    // Only the start is compared, which leaves the rest of the variant list free to grow.
    EXPECT_TRUE(failure<GiphyCs2Trigger>(R"({"event":"Ace"})")
                    .starts_with("unknown variant `Ace`, expected one of `triple_kill`, `quad_kill`, `ace`, "));
}

TEST(GiphyTriggerRules, CommandWordsTakeTheChatFormAndTheFirstOfARepeatedWordOrIdWins) {
    const std::vector<std::pair<std::string, std::string>> words = {
        {"!Dance-2", "dance2"}, {"GIF_Party", "gif_party"}, {"\u212Aick", "kick"},
        {"\u00c4\u00d6!?", ""}, {" hype ", "hype"},         {"", ""},
    };
    for (const auto& [typed, want] : words) {
        GiphyCommand command;
        command.id = "c";
        command.trigger = typed;
        // Fresh sets for each word, because every command here has the id "c" and would otherwise
        // be dropped as a repeat. A command with an empty word is still kept.
        GiphySeen ids, triggers;
        EXPECT_TRUE(normalize_giphy_command(command, ids, triggers)) << typed;
        EXPECT_EQ(command.trigger, want) << typed;
    }

    // The list "a Dance", "b dance!", "b Other", " c ", "d" (empty word), "e"
    // (empty word), "" (empty id): the first b loses its repeated word and
    // the second b its repeated id; empty words never clash.
    const std::vector<std::pair<std::string, std::string>> list = {
        {"a", "Dance"}, {"b", "dance!"}, {"b", "Other"}, {" c ", "c"}, {"d", "!!"}, {"e", ""}, {"", "f"},
    };
    // These sets live through the whole list, as they carry what earlier entries have claimed. The
    // id is claimed before the word is checked: the first b is dropped for its word "dance" but
    // has already used up the id, so the second b is dropped as well.
    GiphySeen ids, triggers;
    std::vector<std::string> kept;
    for (const auto& [id, trigger] : list) {
        GiphyCommand command;
        command.id = id;
        command.trigger = trigger;
        if (normalize_giphy_command(command, ids, triggers)) kept.push_back(command.id + ":" + command.trigger);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"a:dance", "c:c", "d:", "e:"}));

    GiphySeen cs2_ids;
    std::vector<std::string> kept_cs2;
    // Ids are compared after trimming, so " x " repeats "x", and a tab is an empty id, which is
    // refused.
    for (const char* id : {"x", " x ", "", "\t"}) {
        GiphyCs2Trigger trigger;
        trigger.id = id;
        if (normalize_giphy_cs2_trigger(trigger, cs2_ids)) kept_cs2.push_back(trigger.id);
    }
    EXPECT_EQ(kept_cs2, std::vector<std::string>{"x"});
}

TEST(GiphyTriggerRules, CapCooldownsTidySchedulesAndTurnATriggerSearchIntoACollection) {
    GiphySeen ids, triggers;
    // Both command cooldowns are capped at 600 s, so 900 and 601 end there, while the price has no
    // cap. The nested pick and visual are tidied in the same call: topN 0 becomes 1, " x " is
    // trimmed and a duration of 100 ms is raised to 250. The blank reply template stays as typed.
    auto command = parsed_ok<GiphyCommand>(
        R"({"id":" c1 ","trigger":"Hype","permission":"moderator","price":4294967295,"cooldownSeconds":900,)"
        R"("userCooldownSeconds":601,"spendReplyTemplate":"  ","pick":{"topN":0,"terms":[" x "]},)"
        R"("visual":{"durationMs":100}})");
    ASSERT_TRUE(normalize_giphy_command(command, ids, triggers));
    EXPECT_EQ(command.id, "c1");
    EXPECT_EQ(command.cooldown_seconds, 600u);
    EXPECT_EQ(command.user_cooldown_seconds, 600u);
    EXPECT_EQ(command.price, 4294967295u);
    EXPECT_EQ(command.permission, config::CommandPermission::moderator);
    EXPECT_EQ(command.spend_reply_template, "  ");
    // A command may keep a search pick, since its kind is left alone here; the triggers below have
    // theirs changed to a collection.
    EXPECT_EQ(command.pick.kind, GiphyPickKind::search);
    EXPECT_EQ(command.pick.top_n, 1u);
    EXPECT_EQ(command.pick.terms, std::vector<std::string>{"x"});
    EXPECT_EQ(command.visual.duration_ms, 250u);

    struct Cs2Row {
        std::string text;
        std::uint32_t cooldown;
        GiphyPickKind kind;
        std::string group_id;
    };
    // Trigger cooldowns are capped at 3600 s, not at the 600 of a command: 900 stays and 5000
    // becomes 3600. A pick without a kind reads as a search, which becomes a collection, while a
    // term pool or a collection keeps its kind.
    for (const Cs2Row& row : std::vector<Cs2Row>{
             {R"({"id":"t","cooldownSeconds":900})", 900, GiphyPickKind::collection, ""},
             {R"({"id":"t","cooldownSeconds":5000,"pick":{"kind":"term_pool"}})", 3600, GiphyPickKind::term_pool, ""},
             {R"({"id":"t","pick":{"kind":"collection","groupId":" g "}})", 0, GiphyPickKind::collection, "g"},
         }) {
        // The rows share the id "t", so each one needs its own set.
        GiphySeen seen;
        auto trigger = parsed_ok<GiphyCs2Trigger>(row.text);
        ASSERT_TRUE(normalize_giphy_cs2_trigger(trigger, seen));
        EXPECT_EQ(trigger.cooldown_seconds, row.cooldown) << row.text;
        EXPECT_EQ(trigger.pick.kind, row.kind) << row.text;
        EXPECT_EQ(trigger.pick.group_id, row.group_id) << row.text;
    }

    struct ManualRow {
        std::string text;
        std::string want;  // id, name, hotkey, schedule, cooldown, pick kind
    };
    // The interval is held to 1..1440 minutes, the minutes of one day: 0 becomes 1, 2000 becomes
    // 1440 and 1440 stays. The mode "daily" is readable but is turned off by the normalisation,
    // and its interval is still clamped. Id, name and hotkey are trimmed.
    for (const ManualRow& row : std::vector<ManualRow>{
             {R"({"id":" m ","name":" Hype ","hotkey":" Control+Alt+H ","cooldownSeconds":5000,)"
              R"("schedule":["interval",0]})",
              R"(m|Hype|Control+Alt+H|{"mode":"interval","intervalMinutes":1}|3600|"collection")"},
             {R"({"id":"m","schedule":{"mode":"daily","intervalMinutes":2000},"cooldownSeconds":900})",
              R"(m|||{"mode":"off","intervalMinutes":1440}|900|"collection")"},
             {R"({"id":"m","schedule":{"mode":"interval","intervalMinutes":1440},"pick":{"kind":"term_pool"}})",
              R"(m|||{"mode":"interval","intervalMinutes":1440}|0|"term_pool")"},
         }) {
        GiphySeen seen;
        auto t = parsed_ok<GiphyManualTrigger>(row.text);
        ASSERT_TRUE(normalize_giphy_manual_trigger(t, seen));
        EXPECT_EQ(t.id + "|" + t.name + "|" + t.hotkey + "|" + write_json_text(t.schedule) + "|" +
                      std::to_string(t.cooldown_seconds) + "|" + write_json_text(t.pick.kind),
                  row.want)
            << row.text;
    }
}

}  // namespace
}  // namespace qivo::streaming::alerts
