/*
 * Tells the front end whether the chat bots are connected, from flags in the streaming state. A
 * Twitch report swaps its flag and emits on a change or an error; the resync only reads both flags
 * and emits regardless.
 */
#include "streaming/engine/bot_status.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::commands {

void emit_bot_status(app::App& app, std::string_view platform, bool connected, std::optional<std::string> error) {
    nlohmann::ordered_json payload{{"platform", platform}, {"connected", connected}, {"error", nullptr}};
    if (error) payload["error"] = std::move(*error);
    (void)app.shell().emit(kBotStatusEvent, payload.dump());
}

void report_twitch_bot_status(app::App& app, bool connected, std::optional<std::string> error) {
    // Swapping in one step returns the former value, so of two reports of the same change only one
    // sees it.
    bool was = engine::streaming_state(app).twitch_chat_connected.exchange(connected);
    if (was == connected && !error) return;
    emit_bot_status(app, "twitch", connected, std::move(error));
}

void streaming_resync_bot_status(app::App& app) {
    auto& state = engine::streaming_state(app);
    emit_bot_status(app, "twitch", state.twitch_chat_connected.load(), std::nullopt);
    emit_bot_status(app, "kick", state.kick_chat_connected.load(), std::nullopt);
}

}  // namespace qivo::streaming::commands
