#pragma once
// The form of a chat command word that viewers type after "!": chat
// commands, flash-raffle keywords, lens and GIF commands are cleaned alike.
#include <string>
#include <string_view>

namespace qivo::streaming::config {

// The full Unicode lower-case mapping of `name`, then only the ASCII letters
// a to z, the digits and "_" kept ("Clip Now!" gives "clipnow", "café"
// gives "caf"). May be empty.
std::string command_word_form(std::string_view name);

}  // namespace qivo::streaming::config
