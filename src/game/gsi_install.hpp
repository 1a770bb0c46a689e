#pragma once
// The game's integration file, gamestate_integration_qivo.cfg in the game's
// cfg folder: it makes the game post its state, with our token, to the local
// game-state server. Installed, reported, removed and shown for a manual
// install by four commands.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "platform/registry.hpp"

namespace qivo::game {

struct GsiShared;

inline constexpr std::string_view kGsiFileName = "gamestate_integration_qivo.cfg";
inline constexpr std::string_view kGsiTempFileName = ".gamestate_integration_qivo.cfg.tmp";

// Where the manual install is suggested when the cfg folder is not found.
inline constexpr std::string_view kGsiFallbackSuggestedPath =
    "\u2026\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\csgo\\cfg\\gamestate_integration_qivo.cfg";

inline constexpr std::string_view kGsiNoCfgDirForInstall = "Couldn't find your CS2 cfg folder. Use manual install.";
inline constexpr std::string_view kGsiNoCfgDirForUninstall = "CS2 cfg folder not found.";

struct GsiInstallResult {
    bool installed = true;
    std::string path;
    bool restart_required = true;
};
constexpr auto json_record(const GsiInstallResult*) {
    using R = GsiInstallResult;
    return qivo::record("GsiInstallResult", qivo::required("installed", &R::installed), qivo::required("path", &R::path),
                        qivo::required("restartRequired", &R::restart_required));
}

struct GsiManualInstallInfo {
    std::string cfg_text;
    std::string suggested_path;
};
constexpr auto json_record(const GsiManualInstallInfo*) {
    using R = GsiManualInstallInfo;
    return qivo::record("GsiManualInstallInfo", qivo::required("cfgText", &R::cfg_text),
                        qivo::required("suggestedPath", &R::suggested_path));
}

// The file's text for the game-state server's preferred port (the one the
// game must always post to, whatever port the server holds right now) and
// token, inserted as they are.
std::string gsi_config_text(std::string_view token, std::uint16_t port);

// Writes the file into `cfg_dir` through a temporary file renamed over it.
// A token holding a quote, a backslash or a control character would end its
// value early or add keys to the file: such a token is refused with a text
// saying so, and nothing is written.
Result<GsiInstallResult> install_gsi_config_in(const std::filesystem::path& cfg_dir, std::string_view token,
                                               std::uint16_t port);

// Removes the file from `cfg_dir` (a file only: anything else in its place
// fails the removal); nothing there is success.
Status uninstall_gsi_config_in(const std::filesystem::path& cfg_dir);

// The commands, finding the cfg folder through the registry. The file takes
// the game link's token and its preferred port (42775), never the port the
// server happens to hold while that one is taken.
bool gsi_config_present(const platform::Registry& registry);
Result<GsiInstallResult> install_gsi_config(const platform::Registry& registry, const GsiShared& gsi);
Status uninstall_gsi_config(const platform::Registry& registry);
GsiManualInstallInfo gsi_manual_install_info(const platform::Registry& registry, const GsiShared& gsi);


}  // namespace qivo::game
