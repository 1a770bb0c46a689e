#pragma once
// The commands handled by the dispatcher itself: `open_url`, `show_main`,
// `vcam_status` and the two Twitch device-flow commands.
#include <string_view>

#include "core/result.hpp"

namespace qivo::app {

class App;
class Dispatcher;

inline constexpr std::string_view kOnlyWebLinks = "Only http/https links can be opened.";

// Trims white space from both ends of `url` and hands it to the shell's link
// opener when it begins with "https://" or "http://" (exact lower-case
// bytes); anything else is refused with kOnlyWebLinks and opens nothing.
Status open_url(App& app, std::string_view url);

void bind_dispatcher_commands(Dispatcher& dispatcher);

}  // namespace qivo::app
