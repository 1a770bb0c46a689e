#include "game/cfg_tools.hpp"

#include <unistd.h>

#include <utility>

#include "app/app.hpp"
#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "game/text_file.hpp"

namespace qivo::game {

namespace fs = std::filesystem;

namespace {

// The byte range of the first well-formed block: the first end marker that
// has a begin marker before it, with the nearest such begin marker. A lone
// or misplaced marker is left where it is, as the user's text.
std::optional<std::pair<std::size_t, std::size_t>> find_block(std::string_view text) {
    for (std::size_t end = text.find(kBlockEnd); end != std::string_view::npos;
         end = text.find(kBlockEnd, end + kBlockEnd.size())) {
        const std::size_t begin = text.rfind(kBlockBegin, end);
        if (begin != std::string_view::npos && begin + kBlockBegin.size() <= end)
            return std::pair{begin, end + kBlockEnd.size()};
    }
    return std::nullopt;
}

// autoexec.cfg as text: a missing file is empty; a file that is not UTF-8
// (or cannot be read) is an error, so that it is never overwritten.
Result<std::string> read_autoexec(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        if (is_not_found(bytes.error())) return std::string();
        return fail(os_error_text(bytes.error()));
    }
    if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    return std::move(*bytes);
}

void backup_before(const BackupPlace& place, const fs::path& cfg_dir, std::string_view what) {
    if (auto backup = backup_cfg_dir(place, cfg_dir); !backup)
        diag("cfg", "backup before " + std::string(what) + " failed: " + backup.error());
}

}  // namespace

std::string managed_block() {
    std::string block;
    block.reserve(kBlockBegin.size() + kBlockExecLine.size() + kBlockEnd.size() + 2);
    block.append(kBlockBegin).append("\n").append(kBlockExecLine).append("\n").append(kBlockEnd);
    return block;
}

Status write_cfg_atomic(const fs::path& target, std::string_view bytes) {
    const fs::path parent = target.parent_path();
    if (parent.empty() || !target.has_filename()) return fail("no parent dir");
    std::string name = target.filename().native();
    if (name.empty() || !is_valid_utf8(name)) name = "qivo";
    return write_file_atomically_via(target, parent / ("." + name + ".tmp"), bytes, FileAccess::Shared);
}

std::string autoexec_with_block(std::string_view text) {
    if (auto block = find_block(text)) {
        std::string out(text.substr(0, block->first));
        out += managed_block();
        out += text.substr(block->second);
        return out;
    }
    const std::string_view kept = trim_end_ws(text);
    if (kept.empty()) return managed_block() + "\n";
    std::string out(kept);
    out += "\n\n";
    out += managed_block();
    out += "\n";
    return out;
}

std::string autoexec_without_block(std::string_view text) {
    std::string out(text);
    while (auto block = find_block(out)) {
        std::string joined(trim_end_ws(std::string_view(out).substr(0, block->first)));
        joined += std::string_view(out).substr(block->second);
        std::string_view rest = joined;
        while (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
        std::string next(trim_end_ws(rest));
        next += "\n";
        out = std::move(next);
    }
    return out;
}

CfgStatus cfg_status(const std::optional<fs::path>& cfg_dir) {
    if (!cfg_dir) return CfgStatus{};
    return CfgStatus{true, path_text(*cfg_dir), metadata_readable(*cfg_dir / kAutoexecName),
                     metadata_readable(*cfg_dir / kQivoCfgName)};
}

Result<std::optional<std::string>> read_qivo_cfg(const std::optional<fs::path>& cfg_dir) {
    if (!cfg_dir) return fail(std::string(kNoCfgDirText));
    const fs::path path = *cfg_dir / kQivoCfgName;
    if (!metadata_readable(path)) return std::optional<std::string>();
    auto text = read_utf8_file(path);
    if (!text) return fail(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

Result<CfgWriteResult> write_qivo_cfg(const BackupPlace& place, const std::optional<fs::path>& cfg_dir,
                                      std::string_view contents) {
    if (contents.size() > kQivoCfgMaxBytes) return fail(std::string(kConfigTooLargeText));
    if (!cfg_dir) return fail(std::string(kNoCfgDirText));
    backup_before(place, *cfg_dir, "write");

    const fs::path qivo_cfg = *cfg_dir / kQivoCfgName;
    if (auto written = write_cfg_atomic(qivo_cfg, contents); !written)
        return fail("Couldn't write qivo.cfg: " + written.error());

    const fs::path autoexec = *cfg_dir / kAutoexecName;
    auto old_text = read_autoexec(autoexec);
    if (!old_text) return fail("Couldn't update autoexec.cfg: " + old_text.error());
    if (auto written = write_cfg_atomic(autoexec, autoexec_with_block(*old_text)); !written)
        return fail("Couldn't update autoexec.cfg: " + written.error());
    return CfgWriteResult{path_text(qivo_cfg), true};
}

Status clear_qivo_cfg(const BackupPlace& place, const std::optional<fs::path>& cfg_dir) {
    if (!cfg_dir) return fail(std::string(kNoCfgDirText));
    backup_before(place, *cfg_dir, "clear");

    const fs::path autoexec = *cfg_dir / kAutoexecName;
    if (metadata_readable(autoexec)) {
        auto old_text = read_utf8_file(autoexec);
        if (!old_text) return fail("Couldn't update autoexec.cfg: " + old_text.error());
        if (auto written = write_cfg_atomic(autoexec, autoexec_without_block(*old_text)); !written)
            return fail("Couldn't update autoexec.cfg: " + written.error());
    }
    const fs::path qivo_cfg = *cfg_dir / kQivoCfgName;
    // unlink, never rmdir: a folder of that name is not ours to remove.
    if (metadata_readable(qivo_cfg) && ::unlink(qivo_cfg.c_str()) != 0)
        return fail("Couldn't remove qivo.cfg: " + last_os_error_text());
    return {};
}

CfgManualInfo cfg_manual_info(const std::optional<fs::path>& cfg_dir) {
    CfgManualInfo info;
    info.path = cfg_dir ? path_text(*cfg_dir / kQivoCfgName) : std::string(kQivoCfgFallbackPath);
    return info;
}

CfgStatus cfg_status(app::App& app) { return cfg_status(app_cfg_dir(app)); }

Result<std::optional<std::string>> read_qivo_cfg(app::App& app) { return read_qivo_cfg(app_cfg_dir(app)); }

Result<CfgWriteResult> write_qivo_cfg(app::App& app, std::string_view contents) {
    // The size check comes before anything else, the cfg folder search included.
    if (contents.size() > kQivoCfgMaxBytes) return fail(std::string(kConfigTooLargeText));
    return write_qivo_cfg(backup_place(app), app_cfg_dir(app), contents);
}

Status clear_qivo_cfg(app::App& app) { return clear_qivo_cfg(backup_place(app), app_cfg_dir(app)); }

CfgManualInfo cfg_manual_info(app::App& app) { return cfg_manual_info(app_cfg_dir(app)); }

}  // namespace qivo::game
