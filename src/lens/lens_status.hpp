#pragma once
// What the lens settings screen reads about the hub in one call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "lens/lens_page.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

struct LensHubStatus {
    std::uint16_t port = 0;
    std::string url;
    std::string preview_url;
    std::string token;
    bool configured = false;
    std::uint64_t clients = 0;
    std::uint64_t previews = 0;
    std::uint64_t remote_clients = 0;
    bool lan_mode = false;
    std::optional<std::string> lan_ip;
    std::string camera_kit_token;
    bool has_token = false;
    std::optional<std::string> token_env;
    std::optional<std::string> remote_config_note;
    std::optional<LensPageStatus> status;
    std::string view_url;
    std::uint64_t relay_sources = 0;
    std::uint64_t viewers = 0;
    std::vector<LensClientInfo> pages;
};
constexpr auto json_record(const LensHubStatus*) {
    using R = LensHubStatus;
    return qivo::record(
        "LensHubStatus", qivo::field("port", &R::port), qivo::field("url", &R::url),
        qivo::field("previewUrl", &R::preview_url), qivo::field("token", &R::token),
        qivo::field("configured", &R::configured), qivo::field("clients", &R::clients),
        qivo::field("previews", &R::previews), qivo::field("remoteClients", &R::remote_clients),
        qivo::field("lanMode", &R::lan_mode), qivo::field("lanIp", &R::lan_ip),
        qivo::field("cameraKitToken", &R::camera_kit_token), qivo::field("hasToken", &R::has_token),
        qivo::field("tokenEnv", &R::token_env), qivo::field("remoteConfigNote", &R::remote_config_note),
        qivo::field("status", &R::status), qivo::field("viewUrl", &R::view_url),
        qivo::field("relaySources", &R::relay_sources), qivo::field("viewers", &R::viewers),
        qivo::field("pages", &R::pages));
}

// "production" or "staging" from the "sub" of a Camera Kit token (a JSON
// Web Token: the second "~" piece, upper case); none otherwise.
std::optional<std::string> camera_kit_token_env(std::string_view token);

// Never fails; changes nothing.
LensHubStatus lens_get_config(app::App& app);

}  // namespace qivo::lens
