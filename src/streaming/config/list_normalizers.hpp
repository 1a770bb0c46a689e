#pragma once
// The list clean-ups of the streaming configuration's normalisation. Each
// keeps the order of what it keeps, removes what it cannot repair, compares
// names exactly (byte for byte) and never fails.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "streaming/config/giphy_triggers.hpp"
#include "streaming/config/chat_commands.hpp"
#include "streaming/config/lenses_config.hpp"

namespace qivo::streaming::config {

// Names compared exactly; the views point into lists the caller owns.
using NameSet = std::unordered_set<std::string_view>;

// `name` itself when no taken name equals it, else `name` followed by 2, 3,
// ... : the first such candidate no taken name equals.
std::string make_unique_name(std::string_view name, const std::vector<std::string>& taken);

// Cleans one chat command: the name lower-cased and kept to a-z, 0-9 and
// "_" (an empty name becomes the built-in key, or the command goes), made
// unique against `kept` and added to it; an empty id becomes the name; the
// replies lose leading spaces and "!" and are cut to 500 characters; the
// cooldowns are capped at an hour. Answers whether the command stays.
bool normalize_chat_command(ChatCommand& command, std::vector<std::string>& kept);

// `normalize_chat_command` over the list, first to last, removing what it
// rejects. `kept` must be empty on entry; it ends holding the final names.
void normalize_chat_commands(std::vector<ChatCommand>& commands, std::vector<std::string>& kept);

// The text without its leading spaces (U+0020) and "!" characters, cut to
// `max` characters: a chat reply that cannot start a command.
std::string strip_reply_lead(std::string_view text, std::size_t max);

// Removes the GIF commands whose non-empty trigger is in `names`.
void drop_shadowed_gif_commands(std::vector<alerts::GiphyCommand>& commands, const NameSet& names);

// For each lens command whose non-empty trigger is in `names`: a built-in one
// stays with an empty trigger, any other is removed.
void release_shadowed_lens_triggers(std::vector<lens::LensCommand>& commands, const NameSet& names);

// Keeps the entries that are exactly "fire", "clap", "shock", "laugh",
// "skull" or "heart", each at its first occurrence.
void filter_reaction_emotes(std::vector<std::string>& emotes);

// Characters a choice text keeps.
inline constexpr std::size_t kChoiceChars = 25;

// At most `limit` texts of `entries`, in order: each trimmed and cut to 25
// characters, the empty ones skipped (a skipped entry does not count).
std::vector<std::string> collect_choice_texts(const std::vector<std::string>& entries, std::size_t limit);

}  // namespace qivo::streaming::config
