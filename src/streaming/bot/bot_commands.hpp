#pragma once
// The chat bot's front-end commands.
namespace qivo::app {
class Dispatcher;
}

namespace qivo::streaming::bot {

// "streaming_test_raffle", "streaming_test_poke", "streaming_flash_state",
// "streaming_prediction_lock" and "streaming_prediction_cancel".
void bind_chat_bot_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::bot
