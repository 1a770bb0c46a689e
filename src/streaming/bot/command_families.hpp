#pragma once
// The chat bot's command families that the chat message handler hands a
// command to before its configured commands: GIF commands, lens commands
// and the throttled system replies (the lens ones in lens_chat.cpp).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lens/lenses_config.hpp"
#include "streaming/alerts/giphy_triggers.hpp"
#include "streaming/bot/chat_message.hpp"
#include "streaming/config/chat_commands.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::bot {

// The system replies sent at most once per ten seconds across platforms.
enum class SystemReply { lens_help, lens_camera_offline };

// A searching pick waits on the proxy on the runtime; `hold` is kept until
// the command is done.
void run_giphy_chat_command(app::App& app, const alerts::GiphyCommand& command, const IncomingChatMessage& message,
                            const config::StreamingConfig& config, std::string_view rest,
                            std::shared_ptr<void> hold = {});

// A lens command waits on the lens page's answer on the runtime; `hold` is
// kept until the command is done.
void run_lens_chat_command(app::App& app, const lens::LensCommand& command, const IncomingChatMessage& message,
                           const config::StreamingConfig& config, std::shared_ptr<void> hold = {});
void run_generic_lens_chat_command(app::App& app, const IncomingChatMessage& message,
                                   const config::StreamingConfig& config, std::string_view lens_name,
                                   std::shared_ptr<void> hold = {});
void send_throttled_system_reply(app::App& app, SystemReply reply, config::PlatformId platform,
                                 const config::StreamingConfig& config);

}  // namespace qivo::streaming::bot
