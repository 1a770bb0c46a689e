#pragma once
// The chat bot's command families that the chat message handler hands a
// command to before its configured commands: the GIF commands here, then the
// families registered at set-up (streaming_hooks.hpp), then the betting
// commands.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/config/giphy_triggers.hpp"
#include "streaming/engine/chat_message.hpp"
#include "streaming/config/chat_commands.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::bot {

// A searching pick waits on the proxy on the runtime; `hold` is kept until
// the command is done.
void run_giphy_chat_command(app::App& app, const alerts::GiphyCommand& command, const IncomingChatMessage& message,
                            const config::StreamingConfig& config, std::string_view rest,
                            std::shared_ptr<void> hold = {});

}  // namespace qivo::streaming::bot
