#pragma once
// The chat bot's front-end commands.
namespace qivo::app {
class Dispatcher;
}

namespace qivo::streaming::bot {

// "streaming_test_raffle" and "streaming_test_poke".
void bind_chat_bot_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::bot
