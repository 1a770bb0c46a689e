#pragma once
// The handler of the game's state posts: token check, spectating, the
// merge into the latest state, and the events and hooks that follow from
// comparing the state before and after the merge.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qivo::app {
class App;
}

namespace qivo::game {

struct GsiShared;

// Event payloads; each writes a JSON object with exactly these keys, in
// this order.
struct GsiTeammatePayload {  // gsi:teammate
    std::string steamid;
    std::string team;
};
struct GsiBombPayload {  // gsi:bomb / "gsi_bomb"
    std::string state;
};
struct GsiKillPayload {  // gsi:kill / "gsi_kill"
    std::int64_t roundKills = 0;
    bool headshot = false;
};
struct GsiWeaponPayload {  // gsi:weapon
    std::string name;
    std::string type;
    bool isScoped = false;
    bool isReloading = false;
    std::int64_t ammoClip = 0;
    std::int64_t ammoClipMax = 0;
    bool lowAmmo = false;
};
struct GsiRoundPayload {  // gsi:round / "gsi_round"
    std::string phase;
};

std::string to_json_text(const GsiTeammatePayload& p);
std::string to_json_text(const GsiBombPayload& p);
std::string to_json_text(const GsiKillPayload& p);
std::string to_json_text(const GsiWeaponPayload& p);
std::string to_json_text(const GsiRoundPayload& p);

// Handles one post (already parsed): 403 when the token is wrong and nothing
// else happens; otherwise the post is merged, its events emitted and its
// hooks called, and the answer is 200. Never fails otherwise.
unsigned handle_gsi_post(GsiShared& gsi, app::App& app, nlohmann::json body);

}  // namespace qivo::game
