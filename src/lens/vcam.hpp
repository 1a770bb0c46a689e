#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "streaming/config/lenses_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

// Where the virtual camera stands.
enum class VcamState { Uninstalled, NeedsInstall, Registered, Running, Error };
constexpr auto json_enum_names(VcamState) {
    return std::to_array<std::string_view>({"uninstalled", "needsInstall", "registered", "running", "error"});
}

// The camera's status as the front end sees it.
struct VcamStatus {
    VcamState state = VcamState::Uninstalled;
    std::optional<std::string> error;
    bool enabled = false;
    bool registered = false;
    std::uint32_t fps = 0;
    bool browser_clients_while_vcam = false;
    std::optional<std::string> page_status;
    std::optional<std::string> page_detail;
    bool dev_stub = false;
    bool registration_dangling = false;
    std::optional<std::string> orphaned_registration_path;
};

constexpr auto json_record(const VcamStatus*) {
    using R = VcamStatus;
    return qivo::record("VcamStatus", qivo::field("state", &R::state), qivo::field("error", &R::error),
                        qivo::field("enabled", &R::enabled), qivo::field("registered", &R::registered),
                        qivo::field("fps", &R::fps),
                        qivo::field("browserClientsWhileVcam", &R::browser_clients_while_vcam),
                        qivo::field("pageStatus", &R::page_status), qivo::field("pageDetail", &R::page_detail),
                        qivo::field("devStub", &R::dev_stub),
                        qivo::field("registrationDangling", &R::registration_dangling),
                        qivo::field("orphanedRegistrationPath", &R::orphaned_registration_path));
}

// The camera's current status with its computed fields; never fails. Before
// any reconcile: not installed, nothing enabled, 0 fps.
VcamStatus vcam_status(app::App& app);

// At Ready: the hidden frame-source window of the virtual camera, then the
// camera reconciled with the lens settings.
void vcam_on_ready(app::App& app);
// At Ready, after the camera: the relay's window, then the relay reconciled.
void relay_on_ready(app::App& app);
// Starts, stops or restarts the camera as the lens settings now ask.
void reconcile_vcam(app::App& app, const LensesConfig& config);
// Starts or parks the lens relay source as the lens settings now ask.
void reconcile_relay(app::App& app, const LensesConfig& config);
// At exit: destroys "lens-vcam", then stops the camera thread (waiting at
// most 2 s); no status is reported.
void shutdown_vcam(app::App& app);
// Destroys the window `label` when there is one.
void destroy_frame_source_window(app::App& app, std::string_view label);

// The camera page's own report, shown with the camera's status.
void set_vcam_page_status(app::App& app, std::string_view state, std::optional<std::string> detail);
// One picture of the camera page (a JPEG image or raw RGBA pixels) for the
// camera thread; ownership passes.
void push_vcam_frame(app::App& app, std::string frame);

}  // namespace qivo::lens
