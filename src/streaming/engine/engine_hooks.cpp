// Stand-ins until the streaming engine is built: each notes its call; the
// hurt flag answers what a test scripts (false otherwise).
#include "streaming/engine/engine_hooks.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::engine {

void detect_note_health(app::App& app, std::int64_t previous_health, std::int64_t health,
                        const std::optional<std::string>& previous_phase) {
    // A missing phase is written as JSON null, so the noted array has three elements either way,
    // for example [100,63,"live"] or [100,63,null].
    app::note_stand_in(app, "detect_note_health", [&] {
        return nlohmann::json::array(
                   {previous_health, health, previous_phase ? nlohmann::json(*previous_phase) : nlohmann::json()})
            .dump();
    });
}

bool detect_was_hurt(app::App& app) {
    app::note_stand_in(app, "detect_was_hurt");
    // The flag is true only for the exact text "true"; an answer such as "1" or "True" reads as
    // false.
    return app::stand_in_answer(app, "detect_was_hurt") == "true";
}

void detect_reset_round(app::App& app) { app::note_stand_in(app, "detect_reset_round"); }

void detect_round_end(app::App& app, bool won, std::int64_t own_score, std::int64_t enemy_score,
                      const nlohmann::json& merged) {
    // The replace handler writes U+FFFD for invalid UTF-8 inside merged; with the default strict
    // handler dump() would throw on such text.
    app::note_stand_in(app, "detect_round_end", [&] {
        return nlohmann::json::array({won, own_score, enemy_score, merged})
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
}

void engine_fire(app::App& app, std::string_view event, game::EventContext context) {
    // The event name is dumped as a JSON string, so quotes in it are escaped, while the context is
    // already JSON text and goes in as it is.
    app::note_stand_in(app, "engine_fire", [&] {
        return fmt::format("[{},{}]", nlohmann::json(std::string(event)).dump(), write_json_text(context));
    });
}

}  // namespace qivo::streaming::engine
