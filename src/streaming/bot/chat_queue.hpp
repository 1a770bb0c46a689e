#pragma once
// The outgoing chat queue of the chat bot.
#include "streaming/bot/engagement.hpp"

namespace qivo::streaming::bot {

// Queues one message for the chat sender (which paces, sends and reports).
void enqueue_chat_message(app::App& app, OutgoingChatMessage message);

}  // namespace qivo::streaming::bot
