#pragma once
// The virtual camera's driver: the framegate library shipped in the
// program's resource folder, what the classes root says is registered for
// the camera's class, the check that the shipped file is the one built with
// the program, and its registration as a COM server (elevated), with the two
// commands that run it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lens/vcam.hpp"
#include "platform/elevated_runner.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::lens {

inline constexpr std::string_view kVcamDriverRelative = "binaries/qivo_framegate_x64.dll";
inline constexpr std::string_view kVcamClassKey = "CLSID\\{F0AF7510-0A2D-4351-A69E-9D6E1E446B95}\\InprocServer32";
// The longest registered path read, in UTF-16 units (a 4096-byte buffer).
inline constexpr std::size_t kVcamRegistrationMaxUnits = 2048;
// The environment variable that carries the driver's path to the script.
inline constexpr std::string_view kVcamDllVariable = "QIVO_VCAM_DLL";

inline constexpr std::string_view kVcamFlag = "lenses_vcam";
inline constexpr std::string_view kVcamDisabledText = "The virtual camera is currently disabled by Qivo.";
inline constexpr std::string_view kVcamTurnOffFirstText = "Turn off the virtual camera first.";
inline constexpr std::string_view kVcamIntegrityText =
    "The virtual-camera driver failed its integrity check and was not registered \u2014 reinstall Qivo.";
inline constexpr std::string_view kVcamNotLiveText =
    "Registration finished but the virtual camera didn't register \u2014 please try again.";
inline constexpr std::string_view kVcamDeclinedText = "The administrator prompt was declined.";

// Where the driver comes from and the digest it must have; a test registers
// its own in the state registry. Unset parts: the running program's folder
// and the digest of the library built with the program.
struct VcamDriverPaths {
    std::optional<std::filesystem::path> resource_dir;
    std::optional<std::string> digest;
};

// The SHA-256 digest (64 hex digits) of the library built with the program
// (generated at build time).
std::string_view built_vcam_driver_digest();

// What the classes root says about the camera's class.
struct VcamRegistration {
    enum class Kind { NotRegistered, Ours, Dangling, Foreign };
    Kind kind = Kind::NotRegistered;
    std::string path;  // the registered path (Dangling, Foreign)

    bool live() const { return kind == Kind::Ours || kind == Kind::Foreign; }
    bool operator==(const VcamRegistration&) const = default;
};

// The driver's path in the resource folder (not checked to exist).
Result<std::filesystem::path> locate_vcam_driver(app::App& app);
// Never fails: anything unreadable is NotRegistered.
VcamRegistration read_vcam_registration(app::App& app, const std::filesystem::path& dll);
bool vcam_registration_live(app::App& app, const std::filesystem::path& dll);
// Success, or the integrity text.
Status verify_vcam_driver(app::App& app, const std::filesystem::path& dll);

// The registration tool run elevated through PowerShell: the program, its
// arguments and the environment. The path reaches the script only through
// the environment, inside double quotes, so no character of it can end a
// string of the script.
platform::DriverRegistrationRequest vcam_registration_request(const std::filesystem::path& dll, bool unregister);
Status run_regsvr32_elevated(app::App& app, const std::filesystem::path& dll, bool unregister);

// Locate, check the file, verify, register, and check that a live
// registration is there afterwards. Blocks while the prompt is open.
Status register_vcam_driver(app::App& app);
// Locate, check the file, verify, unregister.
Status unregister_vcam_driver(app::App& app);

// The commands: the camera's status after the change, or the failure text.
Result<VcamStatus> vcam_register(app::App& app);
Result<VcamStatus> vcam_unregister(app::App& app);
void bind_vcam_driver_commands(app::Dispatcher& d);

}  // namespace qivo::lens
