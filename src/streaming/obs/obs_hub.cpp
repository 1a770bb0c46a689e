#include "streaming/obs/obs_hub.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"

#include "app/app.hpp"
#include "app/stand_in_calls.hpp"
#include "core/json_record.hpp"
#include "platform/elevated_runner.hpp"

namespace qivo::streaming::obs {

std::shared_ptr<ObsHub> init_obs_hub(app::App& app) {
    auto hub = std::make_shared<ObsHub>();
    app.states().put(hub);
    return hub;
}

// The overlay pages come with the OBS hub itself; until then its routes
// answer that they are not available, and there are no clients to
// broadcast to.
game::Router obs_hub_router(app::App&, std::shared_ptr<ObsHub>) {
    return game::not_available_routes({"/obs", "/obs/ws", "/assets/*path"}, "the OBS overlay is not available");
}

// The broadcast half is a stand-in until the hub has clients: it notes the
// call (event, hub type, payload) for tests. The payload (the whole game
// state on every post) is handed on, not copied.
void emit_and_broadcast(app::App& app, std::string_view event, std::string_view hub_type, std::string payload_json) {
    app::note_stand_in(app, "emit_and_broadcast", [&] {
        return fmt::format("[{},{},{}]", write_json_text(std::string(event)), write_json_text(std::string(hub_type)),
                           payload_json);
    });
    (void)app.shell().emit(event, std::move(payload_json));
}

std::size_t obs_hub_receiver_count(app::App& app, ObsHub&) {
    auto scripted = app::stand_in_answer(app, "obs_hub_receiver_count");
    if (!scripted) return 0;
    return parse_integer<std::size_t>(*scripted).value_or(0);
}

namespace {
// Notes a message for the overlay pages as the stand-in call `name`.
void note_hub_message(app::App& app, std::string_view name, std::string_view type, const nlohmann::json& payload) {
    app::note_stand_in(app, name, [&] { return fmt::format("[{},{}]", write_json_text(std::string(type)), payload.dump()); });
}
}  // namespace

void obs_hub_broadcast(app::App& app, ObsHub&, std::string_view type, const nlohmann::json& payload) {
    note_hub_message(app, "obs_hub_broadcast", type, payload);
}

void broadcast_to_obs(app::App& app, std::string_view type, const nlohmann::json& payload) {
    note_hub_message(app, "broadcast_to_obs", type, payload);
}

int run_elevated_cmd(app::App& app, const std::string& args) {
    auto runner = app.states().get<platform::ElevatedRunner>();
    if (!runner) return -1;
    auto code = runner->run("cmd.exe", args);
    return code ? *code : -1;
}

}  // namespace qivo::streaming::obs
