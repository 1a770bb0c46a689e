#pragma once
// Finding Steam and the game: the Steam folder from the registry, the
// library that holds the game from Steam's library list, the game's folder
// from its app manifest, and from those the game's cfg folder.
//
// Everything here only reads and keeps no state: every call reads the
// registry value and the files again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/registry.hpp"

namespace qivo::game {

// The game's Steam app id and the folder name used when its manifest names none.
inline constexpr std::string_view kCs2AppId = "730";
inline constexpr std::string_view kCs2DefaultInstallDir = "Counter-Strike Global Offensive";

// The registry value that holds the Steam folder.
inline constexpr std::string_view kSteamRegistryKey = "Software\\Valve\\Steam";
inline constexpr std::string_view kSteamPathValue = "SteamPath";
// The longest SteamPath read, in UTF-16 units (a 520-unit buffer with its NUL).
inline constexpr std::size_t kSteamPathMaxUnits = 519;

// Every "/" turned into "\" (the Windows form of a Steam path); nothing else
// changes.
std::string backslash_separators(std::string text);

// A path text as Steam stores it, in the form this system's file functions
// take: the Windows form on Windows, unchanged elsewhere (a Linux Steam
// keeps its "/" separators).
std::string native_steam_path(std::string text);

// The Steam folder: the current user's SteamPath, in native form; nothing
// when the value is missing, not a text or longer than 519 UTF-16 units. An
// empty value gives an empty text.
std::optional<std::string> steam_install_dir(const platform::Registry& registry);

// One library of steamapps/libraryfolders.vdf.
struct LibraryFolder {
    std::string path;               // required
    std::vector<std::string> apps;  // the keys of the "apps" block, byte order
};

// The library list, keyed by the libraries' own keys (byte order, so "10"
// comes before "2").
Result<std::map<std::string, LibraryFolder>> parse_library_folders(std::string_view text);

// The game's folder name under steamapps/common from its app manifest
// (appmanifest_730.acf): its required "installdir".
Result<std::string> parse_app_manifest_installdir(std::string_view text);

// `base` followed by the given components, each after one separator (a text
// join: a component never replaces what comes before it).
std::filesystem::path join_under(const std::filesystem::path& base, std::initializer_list<std::string_view> components);

// The game's cfg folder of an existing installation under the Steam folder
// `steam_dir`: the library that lists the game first (when the library list
// reads), then the Steam folder itself; nothing when neither holds it.
std::optional<std::filesystem::path> find_cs2_cfg_dir_under(const std::string& steam_dir);

// The game's cfg folder, or nothing (no Steam folder in the registry, or no
// installation found). Each caller words the failure itself.
std::optional<std::filesystem::path> find_cs2_cfg_dir(const platform::Registry& registry);

}  // namespace qivo::game
