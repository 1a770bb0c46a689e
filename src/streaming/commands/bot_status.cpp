/*
 * Stores the Twitch chat status and tells the front end when there is news.
 */
#include "streaming/commands/bot_status.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::commands {

void report_twitch_bot_status(app::App& app, bool connected, std::optional<std::string> error) {
    bool was = engine::streaming_state(app).twitch_chat_connected.exchange(connected);
    if (was == connected && !error) return;
    // The error member starts as null so that the payload carries it even without an error.
    nlohmann::ordered_json payload{{"platform", "twitch"}, {"connected", connected}, {"error", nullptr}};
    if (error) payload["error"] = std::move(*error);
    (void)app.shell().emit(kBotStatusEvent, payload.dump());
}

}  // namespace qivo::streaming::commands
