#pragma once
// Fake Steam trees for the tests of the game finder and the Steam user files:
// real-format files written into a temp folder.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace qivo::testing {

// One library entry of libraryfolders.vdf as Steam writes it; `apps` holds
// the lines of its "apps" block.
inline std::string library_entry(std::string_view key, std::string_view path, std::string_view apps) {
    std::string s;
    s += "\t\"" + std::string(key) + "\"\n\t{\n";
    s += "\t\t\"path\"\t\t\"" + std::string(path) + "\"\n";
    s += "\t\t\"label\"\t\t\"\"\n";
    s += "\t\t\"contentid\"\t\t\"6019238391471816024\"\n";
    s += "\t\t\"totalsize\"\t\t\"0\"\n";
    s += "\t\t\"update_clean_bytes_tally\"\t\t\"5043711962\"\n";
    s += "\t\t\"time_last_update_verified\"\t\t\"1700000000\"\n";
    s += "\t\t\"apps\"\n\t\t{\n" + std::string(apps) + "\t\t}\n";
    s += "\t}\n";
    return s;
}

inline std::string library_folders(std::string_view entries) {
    return "\"libraryfolders\"\n{\n" + std::string(entries) + "}\n";
}

inline std::string app_manifest(std::string_view installdir) {
    return "\"AppState\"\n{\n"
           "\t\"appid\"\t\t\"730\"\n"
           "\t\"Universe\"\t\t\"1\"\n"
           "\t\"name\"\t\t\"Counter-Strike 2\"\n"
           "\t\"StateFlags\"\t\t\"4\"\n"
           "\t\"installdir\"\t\t\"" + std::string(installdir) + "\"\n"
           "\t\"LastUpdated\"\t\t\"1700000000\"\n"
           "\t\"SizeOnDisk\"\t\t\"36864211222\"\n"
           "\t\"InstalledDepots\"\n\t{\n\t\t\"2347770\"\n\t\t{\n"
           "\t\t\t\"manifest\"\t\t\"5215176553464445393\"\n\t\t\t\"size\"\t\t\"36864211222\"\n\t\t}\n\t}\n"
           "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n"
           "}\n";
}

// Creates the game's cfg folder under `library` and gives its path.
inline std::filesystem::path install_game(const std::filesystem::path& library, std::string_view installdir) {
    auto cfg = library / "steamapps" / "common" / std::string(installdir) / "game" / "csgo" / "cfg";
    std::filesystem::create_directories(cfg);
    return cfg;
}

}  // namespace qivo::testing
