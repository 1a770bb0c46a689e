#pragma once
// The user's own game config, qivo.cfg in the game's cfg folder, and the
// managed block in autoexec.cfg that makes the game run it at start
// ("exec qivo" between two marker lines). Five commands: status, read, write,
// clear and the manual-install hint. Writing and clearing back the cfg
// folder up first.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "game/cfg_backups.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

inline constexpr std::string_view kQivoCfgName = "qivo.cfg";
inline constexpr std::string_view kAutoexecName = "autoexec.cfg";
inline constexpr std::size_t kQivoCfgMaxBytes = 262144;

inline constexpr std::string_view kBlockBegin = "// >>> Qivo BEGIN (managed \u2014 do not edit)";
inline constexpr std::string_view kBlockExecLine = "exec qivo";
inline constexpr std::string_view kBlockEnd = "// <<< Qivo END";

// Where the manual install is suggested when the cfg folder is not found.
inline constexpr std::string_view kQivoCfgFallbackPath =
    "\u2026\\Counter-Strike Global Offensive\\game\\csgo\\cfg\\qivo.cfg";

inline constexpr std::string_view kConfigTooLargeText = "Config too large.";

struct CfgStatus {
    bool resolved = false;
    std::optional<std::string> path;
    bool autoexec_exists = false;
    bool qivo_installed = false;
    bool operator==(const CfgStatus&) const = default;
};
constexpr auto json_record(const CfgStatus*) {
    using R = CfgStatus;
    return qivo::record("CfgStatus", qivo::required("resolved", &R::resolved), qivo::required("path", &R::path),
                        qivo::required("autoexecExists", &R::autoexec_exists),
                        qivo::required("qivoInstalled", &R::qivo_installed));
}

struct CfgWriteResult {
    std::string path;
    bool restart_required = true;
};
constexpr auto json_record(const CfgWriteResult*) {
    using R = CfgWriteResult;
    return qivo::record("CfgWriteResult", qivo::required("path", &R::path),
                        qivo::required("restartRequired", &R::restart_required));
}

struct CfgManualInfo {
    std::string path;
    std::string autoexec_line = std::string(kBlockExecLine);
};
constexpr auto json_record(const CfgManualInfo*) {
    using R = CfgManualInfo;
    return qivo::record("CfgManualInfo", qivo::required("path", &R::path),
                        qivo::required("autoexecLine", &R::autoexec_line));
}

// The two marker lines of one managed block in autoexec.cfg. The program
// keeps two such blocks there, each under markers of its own.
struct BlockMarkers {
    std::string_view begin;
    std::string_view end;
};
inline constexpr BlockMarkers kQivoBlockMarkers{kBlockBegin, kBlockEnd};

// The three block lines (begin marker, `line`, end marker) joined by LF,
// without a final LF.
std::string managed_block(const BlockMarkers& markers, std::string_view line);
// The block of qivo.cfg.
std::string managed_block();

// The byte range [first, second) of the first well-formed block: the first
// end marker that has a begin marker before it, with the nearest such begin
// marker. A lone or misplaced marker is the user's text.
std::optional<std::pair<std::size_t, std::size_t>> find_managed_block(std::string_view text,
                                                                      const BlockMarkers& markers);

// The text with the block holding `line` in place: a block found is replaced
// where it stands (every other byte kept), else the block is appended after
// the text's trimmed end and a blank line.
std::string upsert_managed_block(std::string_view text, const BlockMarkers& markers, std::string_view line);

// autoexec.cfg as text: a missing file is empty; a file that is not UTF-8
// (or cannot be read) is an error, so that it is never overwritten.
Result<std::string> read_autoexec(const std::filesystem::path& path);

// Puts the block holding `line` into autoexec.cfg of `cfg_dir` (created when
// missing) and writes it back atomically. Fails with "Couldn't update
// autoexec.cfg: " and the reason; the file is then left as it was.
Status set_autoexec_block(const std::filesystem::path& cfg_dir, const BlockMarkers& markers, std::string_view line);

// Writes `bytes` to `target` through ".<name>.tmp" beside it, renamed over
// the target. "no parent dir" for a target without a folder.
Status write_cfg_atomic(const std::filesystem::path& target, std::string_view bytes);

// The text of autoexec.cfg with the qivo.cfg block in place.
std::string autoexec_with_block(std::string_view text);
// The text with every block removed, its outer white space tidied, ending
// in one LF; a text without a block comes back unchanged.
std::string autoexec_without_block(std::string_view text);

// Deletes the file at `path` when its metadata can be read; a folder of that
// name is never removed. Gives the system's reason on failure.
Status remove_cfg_file(const std::filesystem::path& path);

// The commands over a cfg folder found beforehand (nothing: not found).
CfgStatus cfg_status(const std::optional<std::filesystem::path>& cfg_dir);
Result<std::optional<std::string>> read_qivo_cfg(const std::optional<std::filesystem::path>& cfg_dir);
Result<CfgWriteResult> write_qivo_cfg(const BackupPlace& place, const std::optional<std::filesystem::path>& cfg_dir,
                                      std::string_view contents);
Status clear_qivo_cfg(const BackupPlace& place, const std::optional<std::filesystem::path>& cfg_dir);
CfgManualInfo cfg_manual_info(const std::optional<std::filesystem::path>& cfg_dir);

// The same on the application's registry, data folder and clock.
CfgStatus cfg_status(app::App& app);
Result<std::optional<std::string>> read_qivo_cfg(app::App& app);
Result<CfgWriteResult> write_qivo_cfg(app::App& app, std::string_view contents);
Status clear_qivo_cfg(app::App& app);
CfgManualInfo cfg_manual_info(app::App& app);

}  // namespace qivo::game
