#pragma once
// The handler of the game's state posts: token check, spectating, the
// merge into the latest state, and the events and hooks that follow from
// comparing the state before and after the merge.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/json_flat.hpp"
#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

struct GsiShared;

// Event payloads, each written as a JSON object with exactly these keys in
// this order.
struct GsiTeammatePayload {  // gsi:teammate
    std::string steamid;
    std::string team;
};
constexpr auto json_record(const GsiTeammatePayload*) {
    using R = GsiTeammatePayload;
    return qivo::record("GsiTeammatePayload", qivo::required("steamid", &R::steamid), qivo::required("team", &R::team));
}

struct GsiBombPayload {  // gsi:bomb / "gsi_bomb"
    std::string state;
};
constexpr auto json_record(const GsiBombPayload*) {
    using R = GsiBombPayload;
    return qivo::record("GsiBombPayload", qivo::required("state", &R::state));
}

struct GsiKillPayload {  // gsi:kill / "gsi_kill"
    std::int64_t roundKills = 0;
    bool headshot = false;
};
constexpr auto json_record(const GsiKillPayload*) {
    using R = GsiKillPayload;
    return qivo::record("GsiKillPayload", qivo::required("roundKills", &R::roundKills),
                        qivo::required("headshot", &R::headshot));
}

struct GsiWeaponPayload {  // gsi:weapon
    std::string name;
    std::string type;
    bool isScoped = false;
    bool isReloading = false;
    std::int64_t ammoClip = 0;
    std::int64_t ammoClipMax = 0;
    bool lowAmmo = false;
};
constexpr auto json_record(const GsiWeaponPayload*) {
    using R = GsiWeaponPayload;
    return qivo::record("GsiWeaponPayload", qivo::required("name", &R::name), qivo::required("type", &R::type),
                        qivo::required("isScoped", &R::isScoped), qivo::required("isReloading", &R::isReloading),
                        qivo::required("ammoClip", &R::ammoClip), qivo::required("ammoClipMax", &R::ammoClipMax),
                        qivo::required("lowAmmo", &R::lowAmmo));
}

struct GsiRoundPayload {  // gsi:round / "gsi_round"
    std::string phase;
};
constexpr auto json_record(const GsiRoundPayload*) {
    using R = GsiRoundPayload;
    return qivo::record("GsiRoundPayload", qivo::required("phase", &R::phase));
}

// Handles one post (already read; its text outlives the call): 403 when the
// token is wrong and nothing else happens; otherwise the post is merged, its
// events emitted and its hooks called, and the answer is 200. Never fails
// otherwise.
unsigned handle_gsi_post(GsiShared& gsi, app::App& app, const FlatJson& body);

// The same for a post held as a value (written out and read back first).
unsigned handle_gsi_post(GsiShared& gsi, app::App& app, const nlohmann::json& body);

}  // namespace qivo::game
