#pragma once
// The OBS launcher: whether the running OBS has the media-stream flag that
// a lens page in an OBS browser source needs for the camera, the user's OBS
// shortcuts and the flag appended to them, starting OBS through such a
// shortcut, and closing OBS politely and starting it again.
//
// All system work goes through hidden interpreter runs of fixed scripts that
// print one line of compact JSON, and through the shell's opener. Every
// operation blocks its caller until its children have ended (each run is
// bounded by its time-out); nothing is kept between calls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::platform {
class ProcessTable;
class ScriptHost;
class Shell;
class WindowTable;
}  // namespace qivo::platform

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::streaming::obs_launch {

inline constexpr std::string_view kObsExe = "obs64.exe";

struct ShortcutStatus {
    std::string path;
    bool patched = false;
    bool operator==(const ShortcutStatus&) const = default;
};
constexpr auto json_record(const ShortcutStatus*) {
    using R = ShortcutStatus;
    return qivo::record("ShortcutStatus", qivo::required("path", &R::path), qivo::required("patched", &R::patched));
}

struct ScanResult {
    std::vector<ShortcutStatus> shortcuts;
};
constexpr auto json_record(const ScanResult*) {
    using R = ScanResult;
    return qivo::record("ScanResult", qivo::field("shortcuts", &R::shortcuts));
}

struct PatchResult {
    std::vector<std::string> patched;
    std::vector<std::string> failed;
    bool operator==(const PatchResult&) const = default;
};
constexpr auto json_record(const PatchResult*) {
    using R = PatchResult;
    return qivo::record("PatchResult", qivo::field("patched", &R::patched), qivo::field("failed", &R::failed));
}

struct FlagResult {
    bool obsRunning = false;
    bool flagActive = false;
    bool flagKnown = false;
    bool scanOk = false;
    std::optional<std::string> scanError;
    std::vector<ShortcutStatus> shortcuts;
};
constexpr auto json_record(const FlagResult*) {
    using R = FlagResult;
    return qivo::record("FlagResult", qivo::field("obsRunning", &R::obsRunning),
                        qivo::field("flagActive", &R::flagActive), qivo::field("flagKnown", &R::flagKnown),
                        qivo::field("scanOk", &R::scanOk), qivo::field("scanError", &R::scanError),
                        qivo::field("shortcuts", &R::shortcuts));
}

struct LaunchResult {
    bool launched = false;
    std::optional<std::string> shortcut;
    std::string message;
};
constexpr auto json_record(const LaunchResult*) {
    using R = LaunchResult;
    return qivo::record("LaunchResult", qivo::field("launched", &R::launched), qivo::field("shortcut", &R::shortcut),
                        qivo::field("message", &R::message));
}

struct RelaunchResult {
    bool closed = false;
    bool relaunched = false;
    std::string message;
};
constexpr auto json_record(const RelaunchResult*) {
    using R = RelaunchResult;
    return qivo::record("RelaunchResult", qivo::field("closed", &R::closed),
                        qivo::field("relaunched", &R::relaunched), qivo::field("message", &R::message));
}

// Time-outs of the interpreter runs, in whole seconds.
inline constexpr int kFlagCheckTimeoutSecs = 8;
inline constexpr int kShortcutTimeoutSecs = 10;
// The most of each output stream of a run that is kept.
inline constexpr std::size_t kScriptOutputCap = 1 << 20;

// The scripts, as the interpreter gets them.
std::string_view obs_flag_script();
const std::string& obs_scan_script();
const std::string& obs_patch_script();

// Opens a shortcut file with the system's default handler: nothing when it
// was opened, else the opener's code (in the Windows shell opener's values,
// 32 or less).
using ShortcutOpener = std::function<std::optional<int>(const std::filesystem::path&)>;

// The shell's open_path as the opener: a refusal gives the shell's code, and
// its text goes to the diagnostic output.
ShortcutOpener shell_opener(platform::Shell& shell);

// What the launcher works through: the interpreter, the machine's processes
// and windows, the opener and the clock every wait goes by.
struct ObsLauncher {
    platform::ScriptHost& scripts;
    const platform::ProcessTable& processes;
    platform::WindowTable& windows;
    ShortcutOpener open;
    Clock& clock;
};

// Runs `script` hidden and waits at most `timeout_secs` on `clock`: the
// whole standard output text when it holds more than white space, else an
// error naming standard error. A run past its time is ended through its
// process handle.
Result<std::string> run_hidden_powershell(platform::ScriptHost& scripts, Clock& clock, std::string_view script,
                                          int timeout_secs);

// Whether a running obs64.exe has the flag on its command line.
Result<bool> check_obs_media_flag(const ObsLauncher& l);
Result<std::vector<ShortcutStatus>> scan_obs_shortcuts(const ObsLauncher& l);
Result<PatchResult> patch_obs_shortcuts(const ObsLauncher& l);
// The flag check (when OBS runs) and the scan, side by side; failures are
// reported inside the record.
FlagResult obs_media_access_status(const ObsLauncher& l);
Result<LaunchResult> launch_obs(const ObsLauncher& l);
RelaunchResult close_and_relaunch_obs(const ObsLauncher& l);

// The front end's launcher commands, on the application's interpreter
// (the registered platform::ScriptHost), processes, windows, shell and clock.
void bind_obs_launch_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::obs_launch
