/*
 * Walks from a registry value to a folder on disk. find_cs2_cfg_dir takes the Steam folder from
 * steam_install_dir and hands it to find_cs2_cfg_dir_under, which lists the places to look, gets a
 * folder name for each from install_dir_name and returns the first cfg path that is a directory.
 * The two parsers say what went wrong through their Result; the finders turn such errors into
 * nothing or a default name.
 */
#include "game/steam_locate.hpp"

#include <algorithm>
#include <system_error>

#include "game/text_file.hpp"
#include "game/vdf.hpp"

namespace qivo::game {

std::string backslash_separators(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string native_steam_path(std::string text) {
#ifdef _WIN32
    return backslash_separators(std::move(text));
#else
    return text;
#endif
}

std::optional<std::string> steam_install_dir(const platform::Registry& registry) {
    auto value = registry.get_string(platform::Hive::CurrentUser, kSteamRegistryKey, kSteamPathValue);
    if (!value) return std::nullopt;
    // Counted in UTF-16 units, not in the bytes of the string: 519 units still pass, 520 give
    // nothing.
    if (utf16_length(*value) > kSteamPathMaxUnits) return std::nullopt;
    return native_steam_path(std::move(*value));
}

Result<std::map<std::string, LibraryFolder>> parse_library_folders(std::string_view text) {
    auto doc = vdf::parse(text);
    if (!doc) return fail(std::move(doc.error()));
    return vdf::read_map(doc->root(), [](vdf::Node entry) -> Result<LibraryFolder> {
        auto fields = vdf::Fields::pick(entry, {"path", "apps"});
        if (!fields) return fail(std::move(fields.error()));
        auto path = fields->text("path");
        if (!path) return fail(std::move(path.error()));
        auto apps = fields->optional_block("apps");
        if (!apps) return fail(std::move(apps.error()));
        LibraryFolder folder{std::move(*path), {}};
        // A library without an "apps" block is kept with an empty list; only a block that cannot
        // be read is an error.
        if (*apps) {
            auto map = vdf::read_text_map(**apps);
            if (!map) return fail(std::move(map.error()));
            // Keys are pushed in the map's order, and library_with_game's binary search depends on
            // that order.
            for (auto& [app, _] : *map) folder.apps.push_back(app);
        }
        return folder;
    });
}

Result<std::string> parse_app_manifest_installdir(std::string_view text) {
    auto doc = vdf::parse(text);
    if (!doc) return fail(std::move(doc.error()));
    auto fields = vdf::Fields::pick(doc->root(), {"installdir"});
    if (!fields) return fail(std::move(fields.error()));
    return fields->text("installdir");
}

std::filesystem::path join_under(const std::filesystem::path& base, std::initializer_list<std::string_view> components) {
    // Built as text because the path operator "/" drops the base when a component is absolute:
    // "/a" and "/b" give "/a//b" here, not "/b".
    std::filesystem::path::string_type text = base.native();
    for (std::string_view c : components) {
        text += std::filesystem::path::preferred_separator;
        text += std::filesystem::path(c).native();
    }
    return std::filesystem::path(std::move(text));
}

namespace {

// The path of the first library, in key order, that lists the game.
std::optional<std::string> library_with_game(const std::string& steam_dir) {
    auto text = read_utf8_file(join_under(steam_dir, {"steamapps", "libraryfolders.vdf"}));
    if (!text) return std::nullopt;
    auto libraries = parse_library_folders(*text);
    if (!libraries) return std::nullopt;
    for (const auto& [key, library] : *libraries) {
        if (std::binary_search(library.apps.begin(), library.apps.end(), kCs2AppId))
            return native_steam_path(library.path);
    }
    return std::nullopt;
}

// Whether a folder name climbs out of the folder it is joined under: a
// ".." between separators of either kind.
bool climbs_out(std::string_view name) {
    // For "a/../b" the pieces are "a", then ".." at 2 to 4, which answers true; "a..b" is one
    // piece and passes. The last piece ends at the size, so start becomes size + 1 and the loop
    // stops.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The game's folder name in the library; nothing when the manifest names a
// folder outside the library's common folder.
std::optional<std::string> install_dir_name(const std::string& library) {
    const std::string manifest = "appmanifest_" + std::string(kCs2AppId) + ".acf";
    auto text = read_utf8_file(join_under(library, {"steamapps", manifest}));
    if (text) {
        if (auto name = parse_app_manifest_installdir(*text)) {
            // A climbing name rules the library out; the default name stands in only when the
            // manifest cannot be read or parsed.
            if (climbs_out(*name)) return std::nullopt;
            return std::move(*name);
        }
    }
    return std::string(kCs2DefaultInstallDir);
}

}  // namespace

std::optional<std::filesystem::path> find_cs2_cfg_dir_under(const std::string& steam_dir) {
    std::vector<std::string> candidates;
    if (auto library = library_with_game(steam_dir)) candidates.push_back(std::move(*library));
    candidates.push_back(steam_dir);
    for (const std::string& candidate : candidates) {
        const auto folder = install_dir_name(candidate);
        // Skips just this candidate, so the Steam folder is still tried after a rejected library.
        if (!folder) continue;
        auto cfg = join_under(candidate, {"steamapps", "common", *folder, "game", "csgo", "cfg"});
        // With an error code the check does not throw; a path that cannot be examined counts as no
        // directory.
        std::error_code ec;
        if (std::filesystem::is_directory(cfg, ec)) return cfg;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_cs2_cfg_dir(const platform::Registry& registry) {
    auto steam_dir = steam_install_dir(registry);
    if (!steam_dir) return std::nullopt;
    return find_cs2_cfg_dir_under(*steam_dir);
}

}  // namespace qivo::game
