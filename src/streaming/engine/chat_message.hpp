#pragma once
// One chat command line as the chat connections hand it to the chat bot,
// and the one definition of a command line and of a chatter's rank.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/config/platform_id.hpp"

namespace qivo::streaming::bot {

struct IncomingChatMessage {
    std::string user_id;    // Twitch user id; Kick user id in decimal
    std::string user_name;  // display name, fills {user}
    std::string text;       // the whole line as received
    config::PlatformId platform = config::PlatformId::Twitch;
    std::uint8_t permission = 0;  // 0 everyone .. 4 broadcaster, as CommandPermission
};

struct ParsedChatCommand {
    std::string name;  // the word after "!", ASCII letters lower-cased
    std::string rest;  // the remainder, trimmed
};

// A command when the text, past leading white space, starts with "!" and
// the word right after it is ASCII letters, digits and "_" only.
std::optional<ParsedChatCommand> parse_chat_command(std::string_view text);

// 4 for the broadcaster; else the highest of the badges ("broadcaster" 4,
// "moderator" 3, "vip" 2, "subscriber" and "founder" 1, compared byte for
// byte), 0 without one.
std::uint8_t chat_permission_from_badges(const std::vector<std::string>& badges, bool is_broadcaster);

}  // namespace qivo::streaming::bot
