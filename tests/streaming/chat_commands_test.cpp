// The chat commands section of the streaming configuration: the thirteen
// built-ins with their replies byte for byte, a command's values when
// absent, the exact failure texts, and both written forms read back.
#include "streaming/config/chat_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "streaming/config/streaming_config.hpp"
#include "support/record_forms.hpp"

namespace qivo::streaming::config {
namespace {

using testing::changed;
using testing::expect_both_forms_read_back;
using testing::record_outcome;

TEST(ChatCommandsConfig, TheThirteenBuiltInsAreTheAbsentList) {
    const std::vector<std::pair<std::string_view, std::string_view>> want = {
        {"rank", "\xF0\x9F\x8F\x86 Premier {rating} ({sessionWins}W-{sessionLosses}L today) \xC2\xB7 peak {peakRating}"},
        {"session", "\xF0\x9F\x93\x8A Today: {sessionWins}W-{sessionLosses}L ({sessionForm}) \xC2\xB7 K/D {sessionKd}"},
        {"map", "\xF0\x9F\x97\xBA\xEF\xB8\x8F Playing {map} ({mode})"},
        {"score", "{map} \xC2\xB7 {scoreSelf}-{scoreEnemy} on {side} side"},
        {"crosshair", "\xF0\x9F\x8E\xAF Crosshair: {crosshairCode}"},
        {"lastmatch",
         "Last: {lastMap} {lastScore} ({lastResult}) \xC2\xB7 {lastKills}-{lastDeaths} K-D \xC2\xB7 {lastRankChange}"},
        {"stats", "K/D {sessionKd} \xC2\xB7 HS {sessionHsPct}% \xC2\xB7 ADR {sessionAdr} today"},
        {"peak", "\xF0\x9F\x8F\x94\xEF\xB8\x8F Peak CS Rating: {peakRating}"},
        {"uptime", "\xE2\x8F\xB1\xEF\xB8\x8F Live for {uptime}"},
        {"clip", "\xF0\x9F\x8E\xAC Clipping the last 30s\xE2\x80\xA6"},
        {"help", "Commands: {commandList}"},
        {"wallet", "\xF0\x9F\x92\xB0 @{user} you have {balance} {currency}"},
        {"tickethelp", "\xF0\x9F\x8E\x9F\xEF\xB8\x8F Effect commands: {effectCommands}"},
    };
    // "List" is not `list`: it is skipped.
    for (const char* form : {"{}", "[]", R"({"List":[]})"}) {
        auto r = read_json<CommandsConfig>(JsonView(json::parse(form)));
        ASSERT_TRUE(r) << form << ": " << r.error();
        EXPECT_FALSE(r->enabled);
        EXPECT_FALSE(r->wallet_seeded);
        EXPECT_FALSE(r->tickethelp_seeded);
        ASSERT_EQ(r->list.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const ChatCommand& c = r->list[i];
            const auto [key, reply] = want[i];
            EXPECT_EQ(c.id, key);
            EXPECT_EQ(c.name, key);
            EXPECT_EQ(c.builtin, std::optional<std::string>(key));
            EXPECT_EQ(c.response_template, reply) << key;
            EXPECT_EQ(c.permission, key == "clip" ? CommandPermission::moderator : CommandPermission::everyone);
            EXPECT_EQ(std::tuple(c.cooldown_seconds, c.user_cooldown_seconds, c.enabled, c.price),
                      std::tuple(30u, 10u, true, 0u));
            EXPECT_FALSE(c.action);
            EXPECT_FALSE(c.spend_reply_template);
        }
    }
    EXPECT_EQ(StreamingConfig{}.commands.list, default_chat_commands());
    EXPECT_EQ(write_json_text(default_chat_commands()[9]),
              R"({"id":"clip","name":"clip","builtin":"clip","responseTemplate":"🎬 Clipping the last 30s…",)"
              R"("permission":"moderator","cooldownSeconds":30,"userCooldownSeconds":10,"enabled":true,)"
              R"("action":null,"price":0,"spendReplyTemplate":null})");

    // An explicitly empty list stays empty, in the section and in the document.
    auto empty = read_json<CommandsConfig>(JsonView(json::parse(R"({"list":[],"enabled":true})")));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->list.empty());
    auto doc = streaming_config_from_json_value(json::parse(R"({"commands":[false,[]]})"));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_TRUE(doc->commands.list.empty());
}

TEST(ChatCommandsConfig, ACommandReadsWithItsAbsentValuesOrFailsWithItsText) {
    EXPECT_EQ(record_outcome<ChatCommand>(R"({"id":"x","name":"y","note":1})"),
              R"({"id":"x","name":"y","builtin":null,"responseTemplate":"","permission":"everyone",)"
              R"("cooldownSeconds":30,"userCooldownSeconds":10,"enabled":true,"action":null,"price":0,)"
              R"("spendReplyTemplate":null})");
    EXPECT_EQ(record_outcome<ChatCommand>(
                  R"(["x","Y!",null,"hi",{"vip":null},4294967295,0,false,"fx_confetti",7,"{user} paid"])"),
              R"({"id":"x","name":"Y!","builtin":null,"responseTemplate":"hi","permission":"vip",)"
              R"("cooldownSeconds":4294967295,"userCooldownSeconds":0,"enabled":false,"action":"fx_confetti",)"
              R"("price":7,"spendReplyTemplate":"{user} paid"})");

    const std::vector<std::pair<std::string, std::string>> rows = {
        {record_outcome<ChatCommand>("[]"), "invalid length 0, expected struct ChatCommand with 11 elements"},
        {record_outcome<ChatCommand>(R"(["x"])"), "invalid length 1, expected struct ChatCommand with 11 elements"},
        {record_outcome<ChatCommand>(R"(["x","y",null,"","everyone",30,10,true,null,0,null,1])"),
         "invalid length 12, expected fewer elements in array"},
        {record_outcome<ChatCommand>(R"({"name":"y"})"), "missing field `id`"},
        {record_outcome<ChatCommand>(R"({"id":"x"})"), "missing field `name`"},
        {record_outcome<ChatCommand>(R"({"id":"x","name":"y","cooldownSeconds":-1})"),
         "invalid value: integer `-1`, expected u32"},
        {record_outcome<ChatCommand>(R"({"id":"x","name":"y","cooldownSeconds":4294967296})"),
         "invalid value: integer `4294967296`, expected u32"},
        {record_outcome<ChatCommand>(R"({"id":"x","name":"y","price":1.0})"),
         "invalid type: floating point `1.0`, expected u32"},
        {record_outcome<ChatCommand>(R"({"id":"x","name":"y","permission":"Moderator"})"),
         "unknown variant `Moderator`, expected one of `everyone`, `subscriber`, `vip`, `moderator`, `broadcaster`"},
        {record_outcome<ChatCommand>(R"({"id":"x","name":"y","builtin":5})"), "invalid type: integer `5`, expected a string"},
        {record_outcome<CommandsConfig>(R"([true,[],false,false,0])"), "invalid length 5, expected fewer elements in array"},
        {record_outcome<CommandsConfig>(R"({"list":null})"), "invalid type: null, expected a sequence"},
        {record_outcome<CommandsConfig>("true"), "invalid type: boolean `true`, expected struct CommandsConfig"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);

    // One bad command fails the whole document.
    auto doc = streaming_config_from_json_value(
        json::parse(R"({"commands":{"list":[{"id":"a","name":"a"},{"id":"b","name":"b","price":-1}]}})"));
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "invalid value: integer `-1`, expected u32");
}

TEST(ChatCommandsConfig, BothWrittenFormsReadBackEqual) {
    CommandsConfig c;
    c.enabled = true;
    c.wallet_seeded = true;
    ChatCommand custom{.id = "c1",
                       .name = "hype",
                       .builtin = std::nullopt,
                       .response_template = "\"{user}\" \\ ok",
                       .permission = CommandPermission::broadcaster,
                       .cooldown_seconds = 4294967295u,
                       .user_cooldown_seconds = 0,
                       .enabled = false,
                       .action = "fx_confetti",
                       .price = 12,
                       .spend_reply_template = ""};
    c.list.push_back(custom);
    c.list.push_back(builtin_chat_command("wallet", "", CommandPermission::subscriber));
    for (const CommandsConfig& value : {c, changed<CommandsConfig>([](CommandsConfig& e) { e.list.clear(); })}) {
        expect_both_forms_read_back(value);
    }
}

}  // namespace
}  // namespace qivo::streaming::config
