#include "streaming/bot/chat_queue.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"
#include "core/json_record.hpp"

namespace qivo::streaming::bot {

// The sender comes with the chat bot; until then a queued message is noted
// as [text, kind, platform, sender].
void enqueue_chat_message(app::App& app, OutgoingChatMessage message) {
    app::note_stand_in(app, "enqueue_chat_message", [&] {
        return nlohmann::json::array({message.text, message.kind, std::string(config::platform_id_name(message.platform)),
                                      message.sender == config::SenderIdentity::bot ? "bot" : "streamer"})
            .dump();
    });
}

}  // namespace qivo::streaming::bot
