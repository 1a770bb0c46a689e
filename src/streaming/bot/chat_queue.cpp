#include "streaming/bot/chat_queue.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"
#include "core/json_record.hpp"

namespace qivo::streaming::bot {

// The sender comes with the chat bot; until then a queued message is noted
// as [text, kind, platform, sender, not-before (milliseconds on the clock, or
// null), attempts].
void enqueue_chat_message(app::App& app, OutgoingChatMessage message) {
    app::note_stand_in(app, "enqueue_chat_message", [&] {
        nlohmann::json not_before;
        if (message.not_before)
            not_before = std::chrono::duration_cast<std::chrono::milliseconds>(message.not_before->time_since_epoch())
                             .count();
        return nlohmann::json::array({message.text, message.kind,
                                      std::string(config::platform_id_name(message.platform)),
                                      message.sender == config::SenderIdentity::bot ? "bot" : "streamer", not_before,
                                      message.attempts})
            .dump();
    });
}

}  // namespace qivo::streaming::bot
