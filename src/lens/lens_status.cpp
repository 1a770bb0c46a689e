/*
 * Reads the environment name out of a Camera Kit token and gathers the hub's state for the
 * settings screen in one pass. The hub and the shared game state may each be absent; their fields
 * then keep defaults. The counters are loaded one by one, so together they are no single-moment
 * snapshot.
 */
#include "lens/lens_status.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/service_requests.hpp"
#include "core/base64.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_hub.hpp"
#include "streaming/obs/obs_lan.hpp"

namespace qivo::lens {

// For a payload whose "sub" is "a~PRODUCTION~b", the tildes are at 1 and 12, so the piece is 10
// characters from index 2 and the answer is "production". The signature is not checked.
std::optional<std::string> camera_kit_token_env(std::string_view token) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    std::string_view middle = token.substr(first + 1, second - first - 1);
    if (middle.empty()) return std::nullopt;
    while (middle.ends_with('=')) middle.remove_suffix(1);
    auto bytes = base64url_decode_unpadded(middle);
    if (!bytes) return std::nullopt;
    // With exceptions off, broken JSON gives a discarded value, which the object test below turns
    // into no answer.
    auto claims = nlohmann::json::parse(*bytes, nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    auto sub = claims.find("sub");
    if (sub == claims.end() || !sub->is_string()) return std::nullopt;
    const auto& text = sub->get_ref<const std::string&>();
    const auto tilde = text.find('~');
    if (tilde == std::string::npos) return std::nullopt;
    const auto end = text.find('~', tilde + 1);
    // Without a second tilde the piece runs to the end, so "a~STAGING" still gives "staging".
    const std::string piece = text.substr(tilde + 1, end == std::string::npos ? std::string::npos : end - tilde - 1);
    if (piece == "PRODUCTION") return "production";
    if (piece == "STAGING") return "staging";
    return std::nullopt;
}

LensHubStatus lens_get_config(app::App& app) {
    LensHubStatus s;
    auto hub = app.states().get<LensHub>();
    auto gsi = app.states().get<game::GsiShared>();
    s.lan_mode = gsi && gsi->lan_mode.load();
    auto token = app::runtime_key(app::kCameraKitTokenKey);
    s.camera_kit_token = token ? std::string(*token) : std::string();
    s.port = gsi ? gsi->port.load() : 0;
    s.url = lens_page_url(app);
    s.preview_url = lens_page_url(app);
    if (hub) {
        s.token = lens_token(*hub);
        s.configured = hub->configured.load();
        s.clients = hub->clients.load();
        s.previews = hub->previews.load();
        s.remote_clients = hub->remote_clients.load();
    }
    if (s.lan_mode) s.lan_ip = streaming::obs::detect_lan_ip(app);
    s.has_token = !s.camera_kit_token.empty();
    s.token_env = camera_kit_token_env(s.camera_kit_token);
    // Asked only when no token is held, so `has_token` must be set first.
    if (!s.has_token) s.remote_config_note = app::hosted_camera_kit_token(app);
    if (hub) s.status = lens_last_status(*hub);
    s.view_url = remote_view_url(app);
    if (hub) {
        s.relay_sources = hub->relay_sources.load();
        s.viewers = hub->viewers.load();
        s.pages = list_lens_pages(*hub);
    }
    return s;
}

}  // namespace qivo::lens
