#pragma once
// Message templates: the texts the streaming tool set posts on its own are
// written with placeholders such as {kills} or {map}, filled from the values
// of one game event, and cut to the chat limit. Pure functions, no state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/event_context.hpp"
#include "streaming/config/config_enums.hpp"

namespace qivo::streaming::config {

// Characters (Unicode scalar values) a chat message may hold.
inline constexpr std::size_t kChatLimit = 500;

// The text a placeholder shows for the variable `name`: none for a name that
// is not a variable or a value the context does not hold.
inline std::optional<std::string> template_var_lookup(const game::EventContext& context, std::string_view name) {
    return game::event_context_text(context, name);
}

// Replaces every {name} (letters, digits and "_") that has a value; other
// brace texts stay as written. A value is never scanned again. The result is
// cut to the chat limit.
std::string render_template(std::string_view tmpl, const game::EventContext& context);

// (placeholder name, value) pairs, filled in their order.
using PlaceholderPairs = std::vector<std::pair<std::string_view, std::string>>;

// Replaces every "{name}" of each pair in turn; each pass works on what the
// previous ones left, so a value holding a later placeholder is filled too.
// Placeholders without a pair stay as written. Not cut.
//
// A text the program ships (`shipped_chat_text`) counts what it names as
// the window does: after a placeholder whose value is one, "{currency}"
// reads "gem" and a "winner(s)" reads "winner"; after any other count,
// "gems" and "winners". A text the streamer wrote is filled as written.
std::string fill_placeholder_pairs(std::string text, const PlaceholderPairs& pairs);

// Whether the template is one of the chat texts the program ships, byte for
// byte (a default the streamer kept); an edited one is the streamer's own.
bool shipped_chat_text(std::string_view tmpl);

// The form for one of a name given in the plural, as the window writes it:
// "gems" "gem", "rubies" "ruby"; a name that is no plural ("cash", "glass",
// "bonus") as it stands.
std::string singular_of(std::string_view name);

// A count and the name of what it counts, as the window writes it: "1 gem",
// "0 gems", "25 gems".
std::string counted(std::int64_t n, std::string_view name);

// The first `max` characters of the text, never cutting one in two.
std::string truncate_chars(std::string_view text, std::size_t max);

// The text without white space at either end, cut to `max` characters.
std::string trim_and_truncate(std::string_view text, std::size_t max);

// The text without white space at either end, cut to the chat limit.
std::string trim_to_chat_limit(std::string_view text);

// The values a template preview shows before any game runs: a premier match
// on de_mirage with sample figures.
game::EventContext base_sample_context();

// The preview values of one event: the base sample with the event's own
// values, or the match-end sample (won or lost) for the events that end a
// match.
game::EventContext sample_event_context(TriggerEvent event);

}  // namespace qivo::streaming::config
