#pragma once
// Lens chat commands: a configured lens command (a fixed lens or a draw from
// a price group) or the generic command naming a lens, gated by permission,
// the shared and own cooldowns, the ban list and the effect switches, then
// resolved, charged and fired on the lens pages; and the throttled "lenses"
// help and camera-offline texts. The chat bot hands a command to the lens
// family (take_lens_chat_command) after its GIF commands.
//
// The two cooldown maps of the streaming state are locked lens_cooldowns
// first, then lens_user_cooldowns, and neither is held while the ledger,
// the lens look-up or the fire runs: the check and the stamp are two short
// critical sections with the look-up between them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "streaming/engine/chat_message.hpp"
#include "streaming/config/lenses_config.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::lens {

// The system replies sent at most once per ten seconds across platforms.
enum class SystemReply { lens_help, lens_camera_offline };

// The cooldown key of the generic command, also the lens cooldown every
// lens request shares.
inline constexpr std::string_view kGenericLensKey = "generic";
inline constexpr std::string_view kLensHelpKey = "sys:help";
inline constexpr std::string_view kLensOfflineKey = "sys:offline_reply";
inline constexpr std::string_view kLensOfflineText =
    "\U0001F3A5 Lens cam is offline \u2014 the streamer needs to connect it (Lenses \u2192 Setup)";
inline constexpr std::string_view kLensHelpPrefix = "\U0001F3AD Lens commands: ";
// The help and offline texts go out again only after more than this many
// whole seconds.
inline constexpr std::uint32_t kLensSystemReplyQuietSecs = 9;

// One lens request, from a configured lens command or the generic command.
struct LensChatRequest {
    std::string id;       // the command's id, or "generic"
    std::string trigger;  // the word after "!"
    std::optional<std::string> spend_reply_template;
    std::uint32_t price = 0;
    std::uint32_t cooldown_seconds = 0;
    std::uint32_t user_cooldown_seconds = 0;
    std::uint32_t duration_ms = 0;
    CommandPermission permission = CommandPermission::everyone;
};

// What the request fires: the configured command's pick, or the lens name
// the viewer typed.
using LensChoice = std::variant<LensPick, std::string>;

// The typed lens name of a generic command line: trimmed, then without
// double quotes and apostrophes at both ends, then trimmed again.
std::string typed_lens_name(std::string_view rest);

// Gates, resolves, charges and fires one request; answers in chat where
// the rules say so. Never reports. The page's answer is awaited on the
// runtime, not on this thread: `hold` is kept until the request is done
// (its refund made, or its use noted and its reply queued).
void fire_lens_chat_command(app::App& app, const streaming::bot::IncomingChatMessage& message,
                            const streaming::config::StreamingConfig& config, const LensChatRequest& request,
                            const LensChoice& choice, std::shared_ptr<void> hold = {});

// A lens command waits on the lens page's answer on the runtime; `hold` is
// kept until the command is done.
void run_lens_chat_command(app::App& app, const LensCommand& command,
                           const streaming::bot::IncomingChatMessage& message,
                           const streaming::config::StreamingConfig& config, std::shared_ptr<void> hold = {});
void run_generic_lens_chat_command(app::App& app, const streaming::bot::IncomingChatMessage& message,
                                   const streaming::config::StreamingConfig& config, std::string_view lens_name,
                                   std::shared_ptr<void> hold = {});
void send_throttled_system_reply(app::App& app, SystemReply reply, streaming::config::PlatformId platform,
                                 const streaming::config::StreamingConfig& config);

// The lens family of the chat bot's commands: with lenses on (the settings'
// switch and the "lenses" flag), a configured lens command, the generic
// command or the "lenses" help takes the command (true; `hold` then belongs
// to it); any other command is left to the next family (false).
bool take_lens_chat_command(app::App& app, const streaming::config::StreamingConfig& config,
                            const streaming::bot::IncomingChatMessage& message,
                            const streaming::bot::ParsedChatCommand& command, std::shared_ptr<void>& hold);

}  // namespace qivo::lens
