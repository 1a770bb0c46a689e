/*
 * Finds the video settings file of a Steam user, reads its fullscreen entry and rewrites two
 * entries to switch the mode. The overloads narrow step by step: the application yields the
 * registry, the registry the Steam folder, the folder a file path, and the functions taking that
 * path do the work. Lookups answer with nothing on failure, while the switch answers with a text
 * for either outcome. No state is kept between calls, so each one searches and reads the disk
 * afresh.
 */
#include "game/fullscreen_fix.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/app.hpp"
#include "core/atomic_file.hpp"
#include "core/text.hpp"
#include "game/steam_locate.hpp"
#include "game/steam_users.hpp"
#include "game/text_file.hpp"
#include "game/vdf.hpp"

namespace qivo::game {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
    // stat follows symbolic links, so a link to a regular file counts too; a stat that fails for
    // whatever reason counts as no file.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    // The suffix goes after the whole file name, so the result stays in the same folder as the
    // original.
    fs::path out = path;
    out += suffix;
    return out;
}

std::optional<std::string> usable_steam_dir(const platform::Registry& registry) {
    auto dir = steam_install_dir(registry);
    if (!dir || dir->empty()) return std::nullopt;
    return dir;
}

}  // namespace

std::optional<fs::path> find_cs2_video_cfg_under(const fs::path& steam_dir) {
    // The most recent account's own file wins even when another account's file was written later;
    // times matter only in the fallback below.
    if (auto account = most_recent_steam_account(steam_dir)) {
        fs::path own = join_under(steam_dir, {"userdata", std::to_string(*account), "730", "local", "cfg",
                                              "cs2_video.txt"});
        if (is_file(own)) return own;
    }
    std::error_code ec;
    fs::directory_iterator listing(join_under(steam_dir, {"userdata"}), ec);
    if (ec) return std::nullopt;
    struct Candidate {
        fs::path path;
        std::optional<fs::file_time_type> written;
    };
    std::vector<Candidate> candidates;
    for (const fs::path& p : user_cs2_video_files(std::move(listing))) {
        std::error_code time_ec;
        auto t = fs::last_write_time(p, time_ec);
        // A file whose time can't be read stays a candidate, but it is chosen only when no file
        // has a readable time.
        candidates.push_back({p, time_ec ? std::nullopt : std::optional(t)});
    }
    if (candidates.empty()) return std::nullopt;
    // Nothing sorts before every time; of equal times the one listed later wins.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.written < b.written; });
    return candidates.back().path;
}

std::optional<fs::path> find_cs2_video_cfg(const platform::Registry& registry) {
    auto steam = usable_steam_dir(registry);
    if (!steam) return std::nullopt;
    return find_cs2_video_cfg_under(*steam);
}

std::optional<bool> exclusive_fullscreen_in(const fs::path& video_cfg) {
    auto text = read_utf8_file(video_cfg);
    if (!text) return std::nullopt;
    auto doc = vdf::parse(*text);
    if (!doc) return std::nullopt;
    auto settings = vdf::read_text_map(doc->root());
    if (!settings) return std::nullopt;
    auto it = settings->find(std::string(kVideoFullscreenKey));
    if (it == settings->end()) return std::nullopt;
    // Exactly "1" means exclusive; another value, such as "0" or "2", gives false and not an
    // undetermined answer.
    return it->second == "1";
}

std::optional<bool> cs2_exclusive_fullscreen(const platform::Registry& registry) {
    auto path = find_cs2_video_cfg(registry);
    if (!path) return std::nullopt;
    return exclusive_fullscreen_in(*path);
}

// Copies the text line by line, line ends included, and splices the new value into the first
// matching line. The needle carries both quotes, so a longer key that merely starts with `key`
// doesn't match.
Result<std::string> set_video_setting(std::string_view text, std::string_view key, std::string_view value) {
    std::string needle = "\"";
    needle.append(key).append("\"");
    std::string out;
    out.reserve(text.size() + value.size());
    bool changed = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        eol = eol == std::string_view::npos ? text.size() : eol + 1;
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol;
        if (!changed) {
            std::size_t lead = 0;
            while (std::size_t n = white_space_length_at(line, lead)) lead += n;
            if (line.substr(lead).starts_with(needle)) {
                // For a tab, "setting.fullscreen", two tabs and "1", lead is 1 and the needle 20
                // long, so the search starts at 21 and finds open at 23 and close at 25. A
                // matching key without a quoted value falls through and is copied, and a later
                // line may still match.
                const std::size_t open = line.find('"', lead + needle.size());
                const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
                if (close != std::string_view::npos) {
                    out.append(line.substr(0, open + 1)).append(value).append(line.substr(close));
                    changed = true;
                    continue;
                }
            }
        }
        out.append(line);
    }
    // Replacing a value by an equal one counts as a change here, so this error means that no
    // usable entry was found.
    if (!changed)
        return fail("cs2_video.txt has no \"" + std::string(key) + "\" entry \u2014 not changing an unfamiliar file");
    return out;
}

Result<std::string> apply_fullscreen_windowed_to(const fs::path& video_cfg) {
    auto old_text = read_utf8_file(video_cfg);
    if (!old_text) return fail("Reading " + path_text(video_cfg) + ": " + old_text.error());
    // Both edits are made in memory before anything is written, so a file lacking either entry is
    // left as it was, with no backup made.
    auto step = set_video_setting(*old_text, kVideoFullscreenKey, "0");
    if (!step) return step;
    auto new_text = set_video_setting(*step, kVideoNoBorderKey, "1");
    if (!new_text) return new_text;
    // Returning before the backup keeps a repeated switch from replacing the backup of the earlier
    // settings with the already switched text.
    if (*new_text == *old_text) return std::string(kAlreadyWindowedText);

    // The backup must succeed before the new text is written; a failure here leaves the settings
    // file untouched.
    if (auto saved = write_synced_file(with_suffix(video_cfg, kVideoBackupSuffix), *old_text, FileAccess::Shared);
        !saved)
        return fail("Backing up: " + saved.error());
    const fs::path temp = with_suffix(video_cfg, kVideoTempSuffix);
    if (auto written = write_synced_file(temp, *new_text, FileAccess::Shared); !written)
        return fail("Writing: " + written.error());
    // One rename replaces the file: at no moment is it missing.
    if (::rename(temp.c_str(), video_cfg.c_str()) != 0) return fail("Swapping: " + last_os_error_text());
    return std::string(kSwitchedText);
}

Result<std::string> apply_fullscreen_windowed(const platform::Registry& registry) {
    auto path = find_cs2_video_cfg(registry);
    if (!path) return fail(std::string(kNoVideoCfgText));
    return apply_fullscreen_windowed_to(*path);
}

std::optional<bool> cs2_exclusive_fullscreen(app::App& app) {
    auto registry = app.states().get<platform::Registry>();
    if (!registry) return std::nullopt;
    return cs2_exclusive_fullscreen(*registry);
}

Result<std::string> apply_fullscreen_windowed(app::App& app) {
    auto registry = app.states().get<platform::Registry>();
    // A missing registry gives the same text as a missing file, so callers can't tell the two
    // apart.
    if (!registry) return fail(std::string(kNoVideoCfgText));
    return apply_fullscreen_windowed(*registry);
}

}  // namespace qivo::game
