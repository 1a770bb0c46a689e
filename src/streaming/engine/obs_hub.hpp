#pragma once
// The OBS browser-source overlay hub: its shared state (token, switches,
// counters and the broadcast channel of overlay messages), its stored
// record "obs", and the broadcasts the rest of the program sends to the
// overlay pages. The routes and sessions are in obs_routes.hpp; the
// record-taking emitters in obs_broadcast.hpp.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/broadcast_channel.hpp"
#include "core/function_ref.hpp"
#include "core/hub_token.hpp"
#include "core/result.hpp"
#include "game/http_router.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::obs {

// Overlay messages kept for slow readers; one more unread ends a session.
inline constexpr std::size_t kObsChannelCapacity = 256;

using ObsChannel = BroadcastChannel<std::string>;

struct ObsHub {
    ObsHub(std::string token, bool giphy_on_obs, bool effects_on_obs, bool configured)
        : giphy_on_obs(giphy_on_obs), effects_on_obs(effects_on_obs), configured(configured), token(std::move(token)) {}

    // Every overlay message as one compact JSON text {"payload":…,"type":…}.
    ObsChannel channel{kObsChannelCapacity};
    std::atomic<std::uint64_t> client_count{0};
    std::atomic<std::uint64_t> source_count{0};
    // Page sockets taken in and not yet ended, handshakes included; bounded
    // by the overlay routes.
    std::atomic<std::size_t> sockets{0};
    std::atomic<bool> giphy_on_obs;
    std::atomic<bool> effects_on_obs;
    std::atomic<bool> configured;
    // A session whose write makes no progress for this long ends (a page
    // that stopped reading); set before sessions start, tests shorten it.
    std::chrono::milliseconds write_bound{5'000};
    // The overlay token (empty only when none could be made: it then accepts
    // nothing); a new one ends the sockets opened with the old.
    HubToken token;
};

// Reads the stored record "obs" (defaults for what is missing or mistyped,
// a new token when none is stored), writes it back at once, and registers
// the hub.
std::shared_ptr<ObsHub> init_obs_hub(app::App& app);

inline std::string obs_hub_token(const ObsHub& hub) { return hub.token.value(); }
inline void obs_hub_set_token(ObsHub& hub, std::string token) { hub.token.set(std::move(token)); }
// Byte-for-byte, in constant time; an empty stored token accepts nothing.
inline bool obs_hub_token_ok(const ObsHub& hub, std::string_view presented) { return hub.token.ok(presented); }

// Writes the record "obs" from the hub's values and saves the settings
// file; the store's error text when it cannot.
Status save_obs_hub_settings(app::App& app, const ObsHub& hub);
// The same with `token` in place of the hub's (a renewal saves before it
// puts the new token in use).
Status save_obs_hub_settings(app::App& app, const ObsHub& hub, std::string token);

// Page sockets listening to the hub's broadcasts (and the stream hub link).
std::size_t obs_hub_receiver_count(const ObsHub& hub);

// The registered hub when it has at least one subscriber, else null: the
// test that comes before any JSON work for the overlay.
std::shared_ptr<ObsHub> obs_hub_listening(app::App& app);

// Sends {"payload": payload, "type": type} to every connected overlay page;
// nothing at all (no text written) without a subscriber.
void obs_hub_broadcast(ObsHub& hub, std::string_view type, const nlohmann::json& payload);

// The same from a payload already written as compact JSON text whose object
// keys are in byte order.
void obs_hub_broadcast_text(ObsHub& hub, std::string_view type, std::string_view payload_json);

// The same from a payload that `build` writes into a JSON value, called
// only when there is a subscriber. A payload that cannot be written is
// dropped without a message.
void obs_hub_broadcast_built(ObsHub& hub, std::string_view type, FunctionRef<void(nlohmann::json&)> build);

// {"payload":<payload_json>,"type":"<type>"}.
std::string obs_envelope(std::string_view type, std::string_view payload_json);

// Emits a front-end event (its outcome ignored).
void emit_event_text(app::App& app, std::string_view event, std::string payload_json);

// Emits `event` to the front end with `payload_json` (any JSON text) and,
// when a page listens, broadcasts the same payload. The payload must be in
// its byte-ordered form (a dumped JSON value); records go through
// obs_broadcast.hpp.
void emit_and_broadcast_text(app::App& app, std::string_view event, std::string_view type, std::string payload_json);

// The same for a JSON value: dumped once for both.
void emit_and_broadcast(app::App& app, std::string_view event, std::string_view type, const nlohmann::json& payload);

// No payload: the event carries null and the overlay gets {"payload":null,…}.
void emit_and_broadcast(app::App& app, std::string_view event, std::string_view type);

// To the overlay pages only, no front-end event.
void broadcast_to_obs(app::App& app, std::string_view type, const nlohmann::json& payload);

// "/obs", "/obs/ws", "/assets/*path" (obs_routes.cpp).
game::Router obs_hub_router(app::App& app, std::shared_ptr<ObsHub> hub);

}  // namespace qivo::streaming::obs
