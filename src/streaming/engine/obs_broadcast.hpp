#pragma once
// Overlay messages from records: the front-end event carries the record as
// its own writer puts it (keys in declaration order); the overlay pages get
// it converted to a JSON value (keys in byte order), and only when a page
// listens, so nothing is converted for nobody.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace qivo::streaming::obs {

// Emits `event` with `payload`, then broadcasts it as message `type`.
template <class Payload>
void emit_and_broadcast(app::App& app, std::string_view event, std::string_view type, const Payload& payload) {
    emit_event_text(app, event, write_json_text(payload));
    if (auto hub = obs_hub_listening(app))
        obs_hub_broadcast_built(*hub, type, [&](nlohmann::json& out) { write_json_value(payload, out); });
}

// The same without the front-end event.
template <class Payload>
void broadcast_to_obs(app::App& app, std::string_view type, const Payload& payload) {
    if (auto hub = obs_hub_listening(app))
        obs_hub_broadcast_built(*hub, type, [&](nlohmann::json& out) { write_json_value(payload, out); });
}

}  // namespace qivo::streaming::obs
