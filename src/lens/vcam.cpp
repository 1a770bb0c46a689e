#include "lens/vcam.hpp"

#include <nlohmann/json.hpp>

namespace qivo::lens {

std::string_view vcam_state_name(VcamState state) {
    switch (state) {
        case VcamState::Uninstalled: return "uninstalled";
        case VcamState::NeedsInstall: return "needsInstall";
        case VcamState::Registered: return "registered";
        case VcamState::Running: return "running";
        case VcamState::Error: return "error";
    }
    return "error";
}

// The camera engine keeps the live status; until it exists the camera is in
// its initial state.
VcamStatus vcam_status(app::App&) { return VcamStatus{}; }

std::string vcam_status_json(const VcamStatus& s) {
    auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(); };
    nlohmann::ordered_json j;
    j["state"] = std::string(vcam_state_name(s.state));
    j["error"] = opt(s.error);
    j["enabled"] = s.enabled;
    j["registered"] = s.registered;
    j["fps"] = s.fps;
    j["browserClientsWhileVcam"] = s.browser_clients_while_vcam;
    j["pageStatus"] = opt(s.page_status);
    j["pageDetail"] = opt(s.page_detail);
    j["devStub"] = s.dev_stub;
    j["registrationDangling"] = s.registration_dangling;
    j["orphanedRegistrationPath"] = opt(s.orphaned_registration_path);
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The camera engine and the relay own these steps; until they exist there is
// no camera to start or stop and no frame-source window.
void vcam_on_ready(app::App&) {}
void relay_on_ready(app::App&) {}
void shutdown_vcam(app::App&) {}
void destroy_frame_source_window(app::App&, std::string_view) {}

}  // namespace qivo::lens
