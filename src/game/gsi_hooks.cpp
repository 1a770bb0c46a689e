/*
 * Gives the game link one way to reach the registered hooks and the front end, whether or not
 * hooks are set.
 */
#include "game/gsi_hooks.hpp"

#include "app/app.hpp"

namespace qivo::game {

std::shared_ptr<const GameHooks> game_hooks(app::App& app) {
    if (auto hooks = app.states().get<GameHooks>()) return hooks;
    // Never destroyed: a thread that outlives the exit still finds it.
    static const auto& none = *new std::shared_ptr<const GameHooks>(std::make_shared<const GameHooks>());
    return none;
}

void emit_game_event(app::App& app, std::string_view event, std::string payload_json) {
    (void)app.shell().emit(event, std::move(payload_json));
}

bool overlay_listening(app::App& app, const GameHooks& hooks) {
    // The hook is tested first because calling an empty std::function throws.
    return hooks.overlay.listening && hooks.overlay.listening(app);
}

void announce_text(app::App& app, const GameHooks& hooks, std::string_view event, std::string_view type,
                   std::string payload_json) {
    // The hook emits to the program's pages itself, so the plain emit is the alternative; doing
    // both would announce the event twice.
    if (hooks.overlay.emit_text)
        hooks.overlay.emit_text(app, event, type, std::move(payload_json));
    else
        emit_game_event(app, event, std::move(payload_json));
}

}  // namespace qivo::game
