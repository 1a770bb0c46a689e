/*
 * Builds one cfg text from a token and a port, then either writes it into the game's cfg folder or
 * hands it back for the user to place. The functions ending in _in work on a folder they are
 * given; the others look the folder up through the registry on each call and keep nothing between
 * calls. Install, removal and the presence test therefore meet on the same file only through
 * find_cs2_cfg_dir and kGsiFileName.
 */
#include "game/gsi_install.hpp"

#include <unistd.h>

#include "core/atomic_file.hpp"
#include "core/fs.hpp"
#include "game/gsi_shared.hpp"
#include "game/steam_locate.hpp"
#include "game/text_file.hpp"

namespace qivo::game {

namespace fs = std::filesystem;

std::string gsi_config_text(std::string_view token, std::uint16_t port) {
    std::string text;
    // The text with its port stays under 400 bytes, so a token of about 100 bytes still fits in
    // this single allocation.
    text.reserve(512);
    text += "\"Qivo Integration\"\n"
            "{\n"
            "\"uri\"       \"http://127.0.0.1:";
    text += std::to_string(port);
    text += "/\"\n"
            "\"timeout\"   \"5.0\"\n"
            "\"buffer\"    \"0.1\"\n"
            "\"throttle\"  \"0.1\"\n"
            "\"heartbeat\" \"10.0\"\n"
            "\"auth\"\n"
            "{\n"
            "\"token\" \"";
    text += token;
    text += "\"\n"
            "}\n"
            "\"data\"\n"
            "{\n"
            "\"provider\"           \"1\"\n"
            "\"map\"                \"1\"\n"
            "\"map_round_wins\"     \"1\"\n"
            "\"round\"              \"1\"\n"
            "\"phase_countdowns\"   \"1\"\n"
            "\"player_id\"          \"1\"\n"
            "\"player_state\"       \"1\"\n"
            "\"player_weapons\"     \"1\"\n"
            "\"player_match_stats\" \"1\"\n"
            "}\n"
            "}\n";
    return text;
}

namespace {

Status check_gsi_token(std::string_view token) {
    for (char ch : token) {
        // Where plain char is signed, a UTF-8 byte such as 0xC3 is -61 and would count as below
        // 0x20; unsigned it is 195 and passes.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F)
            return fail(
                "Couldn't write the cfg: the game-state token holds a quote, a backslash or a control character, "
                "which the game's file cannot carry.");
    }
    return {};
}

}  // namespace

Result<GsiInstallResult> install_gsi_config_in(const fs::path& cfg_dir, std::string_view token, std::uint16_t port) {
    // Checked before any file is touched, so a refused token leaves an earlier cfg as it was.
    if (auto ok = check_gsi_token(token); !ok) return fail(std::move(ok.error()));
    const std::string text = gsi_config_text(token, port);
    const fs::path target = cfg_dir / kGsiFileName;
    // In the same folder as the target because a rename is atomic only within one filesystem.
    const fs::path temp = cfg_dir / kGsiTempFileName;
    // The game reads the file: it is written as an ordinary program writes
    // its files, then renamed over the target so it never sees half of it.
    if (auto written = write_file_atomically_via(target, temp, text, FileAccess::Shared); !written)
        return fail("Couldn't write the cfg: " + written.error());
    return GsiInstallResult{true, path_text(target), true};
}

Status uninstall_gsi_config_in(const fs::path& cfg_dir) {
    const fs::path target = cfg_dir / kGsiFileName;
    // Asked first because unlink fails on a missing name, and a second removal must still succeed.
    if (!metadata_readable(target)) return {};
    // unlink, never rmdir: a folder of that name is not ours to remove.
    if (::unlink(target.c_str()) != 0) return fail("Couldn't remove the cfg: " + last_os_error_text());
    return {};
}

// Goes by the name alone: a cfg written with an older token or port still counts as present, and a
// folder that isn't found gives false.
bool gsi_config_present(const platform::Registry& registry) {
    auto cfg_dir = find_cs2_cfg_dir(registry);
    return cfg_dir && metadata_readable(*cfg_dir / kGsiFileName);
}

Result<GsiInstallResult> install_gsi_config(const platform::Registry& registry, const GsiShared& gsi) {
    auto cfg_dir = find_cs2_cfg_dir(registry);
    if (!cfg_dir) return fail(std::string(kGsiNoCfgDirForInstall));
    return install_gsi_config_in(*cfg_dir, gsi.token, gsi.preferred_port);
}

Status uninstall_gsi_config(const platform::Registry& registry) {
    auto cfg_dir = find_cs2_cfg_dir(registry);
    // Unlike a missing file, a missing folder is an error here.
    if (!cfg_dir) return fail(std::string(kGsiNoCfgDirForUninstall));
    return uninstall_gsi_config_in(*cfg_dir);
}

GsiManualInstallInfo gsi_manual_install_info(const platform::Registry& registry, const GsiShared& gsi) {
    GsiManualInstallInfo info;
    info.cfg_text = gsi_config_text(gsi.token, gsi.preferred_port);
    if (auto cfg_dir = find_cs2_cfg_dir(registry)) info.suggested_path = path_text(*cfg_dir / kGsiFileName);
    else info.suggested_path = std::string(kGsiFallbackSuggestedPath);
    return info;
}

}  // namespace qivo::game
