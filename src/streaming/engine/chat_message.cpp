/*
 * Decides from a line's text what counts as a chat command, and from badges how high a chatter
 * ranks. Both functions work on their arguments alone and keep no state.
 */
#include "streaming/engine/chat_message.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace qivo::streaming::bot {

std::optional<ParsedChatCommand> parse_chat_command(std::string_view text) {
    text = trim_start_ws(text);
    if (text.empty() || text.front() != '!') return std::nullopt;
    text.remove_prefix(1);
    // The first word ends at the first white-space character.
    std::size_t end = 0;
    while (end < text.size() && white_space_length_at(text, end) == 0) ++end;
    const std::string_view word = text.substr(0, end);
    // A lone "!" or "! hello" has no word and is no command.
    if (word.empty()) return std::nullopt;
    ParsedChatCommand parsed;
    parsed.name.reserve(word.size());
    for (char c : word) {
        const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
        // One other character, such as the hyphen in "!so-cool", rejects the whole line instead of
        // ending the name.
        if (!lower && !upper && !digit && c != '_') return std::nullopt;
        parsed.name += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // "!Hello  world " gives the name "hello" and the rest "world".
    parsed.rest = std::string(trim_ws(text.substr(end)));
    return parsed;
}

std::uint8_t chat_permission_from_badges(const std::vector<std::string>& badges, bool is_broadcaster) {
    if (is_broadcaster) return 4;
    std::uint8_t level = 0;
    for (const auto& b : badges) {
        std::uint8_t l = 0;
        if (b == "broadcaster")
            l = 4;
        else if (b == "moderator")
            l = 3;
        else if (b == "vip")
            l = 2;
        else if (b == "subscriber" || b == "founder")
            l = 1;
        // The highest wins whatever the order: "vip" with "subscriber" gives 2, and an unknown
        // badge counts as 0.
        level = std::max(level, l);
    }
    return level;
}

}  // namespace qivo::streaming::bot
