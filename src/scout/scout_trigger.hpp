#pragma once
// The scout trigger: qivo_scout.cfg in the game's cfg folder makes the
// scoreboard key also print the console "status" list, which the console
// log reader hands to the roster; a managed block in autoexec.cfg runs it
// when the game starts. Uninstalling keeps the block with the game's own
// scoreboard binding in it and deletes qivo_scout.cfg.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "game/cfg_backups.hpp"
#include "game/cfg_tools.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::scout {

inline constexpr std::string_view kScoutCfgName = "qivo_scout.cfg";
inline constexpr std::string_view kScoutBlockBegin = "// >>> Qivo Scout BEGIN (managed \u2014 do not edit)";
inline constexpr std::string_view kScoutBlockEnd = "// <<< Qivo Scout END";
inline constexpr game::BlockMarkers kScoutBlockMarkers{kScoutBlockBegin, kScoutBlockEnd};
inline constexpr std::string_view kScoutExecLine = "exec qivo_scout";
inline constexpr std::string_view kScoutUnboundLine = "bind \"tab\" \"+showscores\"";

inline constexpr std::string_view kScoutUninstallNoCfgDirText = "CS2 cfg folder not found.";

// The whole of qivo_scout.cfg.
extern const std::string_view kScoutCfgText;

struct ScoutTriggerStatus {
    bool resolved = false;
    bool installed = false;
    std::optional<std::string> cfg_path;
    bool operator==(const ScoutTriggerStatus&) const = default;
};
constexpr auto json_record(const ScoutTriggerStatus*) {
    using R = ScoutTriggerStatus;
    return qivo::record("ScoutTriggerStatus", qivo::required("resolved", &R::resolved),
                        qivo::required("installed", &R::installed), qivo::required("cfgPath", &R::cfg_path));
}

struct ScoutTriggerInstallResult {
    std::string path;
    bool restart_required = true;
};
constexpr auto json_record(const ScoutTriggerInstallResult*) {
    using R = ScoutTriggerInstallResult;
    return qivo::record("ScoutTriggerInstallResult", qivo::required("path", &R::path),
                        qivo::required("restartRequired", &R::restart_required));
}

// autoexec.cfg's text with the scout block holding `line`.
std::string upsert_scout_block(std::string_view text, std::string_view line);

// The commands over a cfg folder found beforehand (nothing: not found).
ScoutTriggerStatus scout_trigger_status(const std::optional<std::filesystem::path>& cfg_dir);
Result<ScoutTriggerInstallResult> scout_trigger_install(const game::BackupPlace& place,
                                                        const std::optional<std::filesystem::path>& cfg_dir);
Status scout_trigger_uninstall(const game::BackupPlace& place, const std::optional<std::filesystem::path>& cfg_dir);

// The same on the application's registry, data folder and clock.
ScoutTriggerStatus scout_trigger_status(app::App& app);
Result<ScoutTriggerInstallResult> scout_trigger_install(app::App& app);
Status scout_trigger_uninstall(app::App& app);

// Binds `scout_trigger_status`, `scout_trigger_install` and
// `scout_trigger_uninstall`.
void bind_scout_trigger_commands(app::Dispatcher& d);

}  // namespace qivo::scout
