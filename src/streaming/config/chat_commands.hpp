#pragma once
// The chat commands of the streaming configuration (document key `commands`):
// the switch, the list of commands and the two markers of the one-time
// seeding, and the thirteen built-in commands every new document starts with.
//
// Reading checks form and types only: empty or repeated names, names with
// "!" or capitals, long replies and long cooldowns stay as read until the
// document's clean-up runs. An explicitly empty list stays empty.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/config_enums.hpp"

namespace qivo::streaming::config {

// The replies of two built-in commands as a new document carries them.
inline constexpr std::string_view kWalletReplyText = "\U0001F4B0 @{user} you have {balance} {currency}";
inline constexpr std::string_view kRankReplyText =
    "\U0001F3C6 Premier {rating} ({sessionWins}W-{sessionLosses}L today) \u00B7 peak {peakRating}";
// The rank reply of earlier versions, whose "(+1 today)" read as rating
// points; the clean-up replaces it by the current one.
inline constexpr std::string_view kFormerRankReplyText =
    "\U0001F3C6 Premier {rating} ({sessionNet} today) \u00B7 peak {peakRating}";

// One "!" command.
struct ChatCommand {
    std::string id;
    std::string name;                    // the word after "!"
    std::optional<std::string> builtin;  // the built-in key; none for a command the user made
    std::string response_template;
    CommandPermission permission = CommandPermission::everyone;
    std::uint32_t cooldown_seconds = 30;       // between two uses by anybody
    std::uint32_t user_cooldown_seconds = 10;  // between two uses by one viewer
    bool enabled = true;
    std::optional<std::string> action;  // an effect id the command fires
    std::uint32_t price = 0;            // points per use; 0 is free
    std::optional<std::string> spend_reply_template;  // none: the points settings' reply

    bool operator==(const ChatCommand&) const = default;
};
constexpr auto json_record(const ChatCommand*) {
    using R = ChatCommand;
    return qivo::record("ChatCommand", qivo::required("id", &R::id), qivo::required("name", &R::name),
                        qivo::field("builtin", &R::builtin), qivo::field("responseTemplate", &R::response_template),
                        qivo::field("permission", &R::permission),
                        qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("userCooldownSeconds", &R::user_cooldown_seconds),
                        qivo::field("enabled", &R::enabled), qivo::field("action", &R::action),
                        qivo::field("price", &R::price),
                        qivo::field("spendReplyTemplate", &R::spend_reply_template));
}

// A built-in command: `id`, `name` and `builtin` all `key`, with the reply
// and permission given and every other key at its usual value.
ChatCommand builtin_chat_command(std::string_view key, std::string_view reply, CommandPermission permission);

// The thirteen built-in commands, newly made on every call: rank, session,
// map, score, crosshair, lastmatch, stats, peak, uptime, clip, help, wallet,
// tickethelp (clip for moderators, the others for everyone).
std::vector<ChatCommand> default_chat_commands();

struct CommandsConfig {
    bool enabled = false;
    std::vector<ChatCommand> list = default_chat_commands();
    bool wallet_seeded = false;      // the clean-up made sure of a wallet command
    bool tickethelp_seeded = false;  // the clean-up made sure of a tickethelp command

    bool operator==(const CommandsConfig&) const = default;
};
constexpr auto json_record(const CommandsConfig*) {
    using R = CommandsConfig;
    return qivo::record("CommandsConfig", qivo::field("enabled", &R::enabled), qivo::field("list", &R::list),
                        qivo::field("walletSeeded", &R::wallet_seeded),
                        qivo::field("tickethelpSeeded", &R::tickethelp_seeded));
}

}  // namespace qivo::streaming::config

// Read and written by code compiled once, in rule_records.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::config::CommandsConfig>;
