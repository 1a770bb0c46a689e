#pragma once
// The chat lens commands: which lens a command means this time, their
// one-line list with prices, and the chat announcement of that list
// (periodically from the streaming tick, or at once from the front end).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/engine/lens_catalog.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::lens {

// The chat queue's tag of the announcement's messages.
inline constexpr std::string_view kLensAnnounceTag = "lenses_announce";

// Whether the lens camera is online: with a remote viewer watching, any page
// client counts; otherwise there must be more page clients than relay-source
// pages. False without a lens hub.
bool lens_cam_connected(app::App& app);

// The lens a configured chat command means this time: drawn as every fire
// draws, avoiding the lens last drawn under `key` (the command's cooldown
// key), which it then records. Checks no switch, page or cooldown.
std::optional<ResolvedLens> resolve_chat_lens_command(app::App& app, const LensesConfig& config, const LensPick& pick,
                                                      std::string_view key);

// "Free Commands: !face, !cat · !spin (50 coins)": enabled commands with a
// trigger, then the generic command while any lens resolves; empty when none.
std::string lens_commands_list_text(const LensesConfig& config, const std::vector<LensCatalogEntry>& catalog,
                                    std::string_view currency);

// Posts the announcement when due (its interval on the app's clock, armed by
// the first qualifying tick); called by the streaming tick. Reports nothing.
void announce_lens_commands(app::App& app, const streaming::config::StreamingConfig& config);

// Posts the announcement now, whatever its switch, the flag and the
// interval; or the reason it cannot.
Status streaming_lenses_announce_now(app::App& app);

}  // namespace qivo::lens
