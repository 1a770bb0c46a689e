/*
 * Installs, reads and removes qivo.cfg and keeps the autoexec.cfg block that runs it. Text
 * functions find, insert or cut the block in memory; the commands read the whole file, pass it
 * through them and write the result back by way of a temporary file. Each command has a form that
 * takes the cfg folder and a form on the application that gets the folder from app_cfg_dir and
 * passes it on. Writing and clearing touch the two files in opposite orders, so that the block is
 * not left pointing at a missing qivo.cfg.
 */
#include "game/cfg_tools.hpp"

#include <unistd.h>

#include <utility>

#include "app/app.hpp"
#include "core/atomic_file.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "game/text_file.hpp"

namespace qivo::game {

namespace fs = std::filesystem;

std::string managed_block(const BlockMarkers& markers, std::string_view line) {
    std::string block;
    block.reserve(markers.begin.size() + line.size() + markers.end.size() + 2);
    block.append(markers.begin).append("\n").append(line).append("\n").append(markers.end);
    return block;
}

std::string managed_block() { return managed_block(kQivoBlockMarkers, kBlockExecLine); }

std::optional<std::pair<std::size_t, std::size_t>> find_managed_block(std::string_view text,
                                                                      const BlockMarkers& markers) {
    // Each end marker is tried in turn, so a stray one before the real block is passed over. With
    // markers B and E, the text "E B x E" has no B before the E at 0; the E at 6 pairs with the B
    // at 2 and gives {2, 7}.
    for (std::size_t end = text.find(markers.end); end != std::string_view::npos;
         end = text.find(markers.end, end + markers.end.size())) {
        const std::size_t begin = text.rfind(markers.begin, end);
        // rfind also accepts a begin marker that starts at `end` itself, so the begin marker must
        // be finished before the end marker starts.
        if (begin != std::string_view::npos && begin + markers.begin.size() <= end)
            return std::pair{begin, end + markers.end.size()};
    }
    return std::nullopt;
}

std::string upsert_managed_block(std::string_view text, const BlockMarkers& markers, std::string_view line) {
    const std::string block = managed_block(markers, line);
    if (auto found = find_managed_block(text, markers)) {
        std::string out(text.substr(0, found->first));
        out += block;
        out += text.substr(found->second);
        return out;
    }
    // Only the appending path trims the user's text: "a\n\n\n" becomes "a", a blank line, the
    // block and one LF. Running this again finds the block and changes nothing.
    const std::string_view kept = trim_end_ws(text);
    if (kept.empty()) return block + "\n";
    std::string out(kept);
    out += "\n\n";
    out += block;
    out += "\n";
    return out;
}

Result<std::string> read_autoexec(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        // A missing file is the normal first install, while any other read error must stop the
        // caller before it writes.
        if (is_not_found(bytes.error())) return std::string();
        return fail(os_error_text(bytes.error()));
    }
    if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    return std::move(*bytes);
}

Status set_autoexec_block(const fs::path& cfg_dir, const BlockMarkers& markers, std::string_view line) {
    const fs::path autoexec = cfg_dir / kAutoexecName;
    auto old_text = read_autoexec(autoexec);
    if (!old_text) return fail("Couldn't update autoexec.cfg: " + old_text.error());
    if (auto written = write_cfg_atomic(autoexec, upsert_managed_block(*old_text, markers, line)); !written)
        return fail("Couldn't update autoexec.cfg: " + written.error());
    return {};
}

Status write_cfg_atomic(const fs::path& target, std::string_view bytes) {
    const fs::path parent = target.parent_path();
    if (parent.empty() || !target.has_filename()) return fail("no parent dir");
    std::string name = target.filename().native();
    // The temporary name is built from the target's, so autoexec.cfg goes through
    // .autoexec.cfg.tmp; a name that is not UTF-8 uses .qivo.tmp.
    if (name.empty() || !is_valid_utf8(name)) name = "qivo";
    return write_file_atomically_via(target, parent / ("." + name + ".tmp"), bytes, FileAccess::Shared);
}

std::string autoexec_with_block(std::string_view text) {
    return upsert_managed_block(text, kQivoBlockMarkers, kBlockExecLine);
}

std::string autoexec_without_block(std::string_view text) {
    std::string out(text);
    // One pass cuts one block, and cutting can bring outer markers together: "B B x E E" first
    // loses the inner block, then the pair left around it.
    while (auto block = find_managed_block(out, kQivoBlockMarkers)) {
        // The text after the block still begins with the LF that ended the marker line, and that
        // LF now ends the line before: "a\n\n", block, "\nb\n" gives "a\nb\n". A text that was
        // only the block ends up as a single LF.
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

// A file that is already missing counts as success, so clearing twice does not fail.
Status remove_cfg_file(const fs::path& path) {
    // unlink, never rmdir: a folder of that name is not ours to remove.
    if (metadata_readable(path) && ::unlink(path.c_str()) != 0) return fail(last_os_error_text());
    return {};
}

CfgStatus cfg_status(const std::optional<fs::path>& cfg_dir) {
    if (!cfg_dir) return CfgStatus{};
    return CfgStatus{true, path_text(*cfg_dir), metadata_readable(*cfg_dir / kAutoexecName),
                     metadata_readable(*cfg_dir / kQivoCfgName)};
}

// Three outcomes: an error, success without a value when qivo.cfg is not installed, and success
// with its text, which may be empty.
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
    // Both refusals come before the backup, so a rejected call does not use up one of the kept
    // backup places. Exactly 262144 bytes still passes.
    if (contents.size() > kQivoCfgMaxBytes) return fail(std::string(kConfigTooLargeText));
    if (!cfg_dir) return fail(std::string(kNoCfgDirText));
    backup_before_change(place, *cfg_dir, "cfg", "write");

    const fs::path qivo_cfg = *cfg_dir / kQivoCfgName;
    if (auto written = write_cfg_atomic(qivo_cfg, contents); !written)
        return fail("Couldn't write qivo.cfg: " + written.error());

    // The block goes in last, once the file it runs exists. If this step fails, the new qivo.cfg
    // stays although the command reports an error.
    if (auto updated = set_autoexec_block(*cfg_dir, kQivoBlockMarkers, kBlockExecLine); !updated)
        return fail(std::move(updated.error()));
    return CfgWriteResult{path_text(qivo_cfg), true};
}

Status clear_qivo_cfg(const BackupPlace& place, const std::optional<fs::path>& cfg_dir) {
    if (!cfg_dir) return fail(std::string(kNoCfgDirText));
    backup_before_change(place, *cfg_dir, "cfg", "clear");

    const fs::path autoexec = *cfg_dir / kAutoexecName;
    // Without an autoexec.cfg there is no block to cut, and writing here would create the file.
    if (metadata_readable(autoexec)) {
        auto old_text = read_utf8_file(autoexec);
        if (!old_text) return fail("Couldn't update autoexec.cfg: " + old_text.error());
        if (auto written = write_cfg_atomic(autoexec, autoexec_without_block(*old_text)); !written)
            return fail("Couldn't update autoexec.cfg: " + written.error());
    }
    // Deleted only after the block is gone; a failure above returns early and leaves qivo.cfg in
    // place.
    const fs::path qivo_cfg = *cfg_dir / kQivoCfgName;
    if (auto removed = remove_cfg_file(qivo_cfg); !removed)
        return fail("Couldn't remove qivo.cfg: " + removed.error());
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
