/*
 * Brings the game link up in one pass: the settings give the token and the LAN flag, the binder
 * gives the socket, and GsiShared is built from them and registered. The settings are written only
 * once the bind has succeeded, so a failed start leaves them as they were. The socket goes back to
 * the caller beside the shared object.
 */
#include "game/gsi_startup.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/token.hpp"
#include "game/http_server.hpp"
#include "platform/settings_store.hpp"

namespace qivo::game {

std::optional<GameLink> start_gsi_listener(app::App& app, platform::SettingsStore* store, std::uint16_t preferred_port,
                                           GsiBinder bind) {
    // 1. The token kept across runs, or a new one.
    std::optional<nlohmann::json> stored;
    if (store) stored = store->get("gsi");
    std::string token;
    if (stored && stored->is_object()) {
        auto t = stored->find("token");
        if (t != stored->end() && t->is_string()) token = t->get<std::string>();
    }
    // Covers no store, a missing or non-string token and an empty one alike.
    if (token.empty()) {
        auto fresh = new_random_token();
        if (!fresh) {
            diag("GSI", "could not create the game-state token: " + fresh.error());
            return std::nullopt;
        }
        token = std::move(*fresh);
    }

    // 2. LAN mode from obsLan.lanMode.
    bool lan_mode = false;
    if (store) {
        if (auto obs_lan = store->get("obsLan"); obs_lan && obs_lan->is_object()) {
            auto v = obs_lan->find("lanMode");
            lan_mode = v != obs_lan->end() && v->is_boolean() && v->get<bool>();
        }
    }

    // 3. The listener.
    auto fd = bind(preferred_port, lan_mode);
    if (!fd) {
        diag("GSI", "could not bind listener: " + fd.error());
        return std::nullopt;
    }
    // 4. The port actually bound.
    std::uint16_t port = local_port(*fd).value_or(preferred_port);

    // 5. `gsi` written back with exactly three members.
    if (store) {
        bool installed = false;
        if (stored && stored->is_object()) {
            auto i = stored->find("installed");
            installed = i != stored->end() && i->is_boolean() && i->get<bool>();
        }
        nlohmann::json gsi_key = nlohmann::json::object();
        gsi_key["installed"] = installed;
        // The preferred port, not the bound one: if 42775 was taken and the system gave 50000,
        // 42775 is stored while GsiShared holds 50000, and that difference is what lets the port
        // reclaimer start.
        gsi_key["port"] = preferred_port;
        // Copied, since the token is moved into GsiShared only afterwards.
        gsi_key["token"] = token;
        store->set("gsi", std::move(gsi_key));
        (void)store->save();
    }

    // 6. The shared state.
    auto gsi = std::make_shared<GsiShared>(std::move(token), port, lan_mode, preferred_port);
    app.states().put(gsi);
    return GameLink{std::move(gsi), *fd};
}

}  // namespace qivo::game
