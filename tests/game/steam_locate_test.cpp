#include "game/steam_locate.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "steam_tree.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessRegistry;
using platform::Hive;
using testing::app_manifest;
using testing::install_game;
using testing::library_entry;
using testing::library_folders;
using testing::write_file;

constexpr std::string_view kGameApps = "\t\t\t\"730\"\t\t\"36864211222\"\n";
constexpr std::string_view kOtherApps = "\t\t\t\"228980\"\t\t\"386625193\"\n";

void set_steam_path(HeadlessRegistry& registry, const std::string& value) {
    registry.set(Hive::CurrentUser, kSteamRegistryKey, kSteamPathValue, value);
}

TEST(SteamInstallDir, ReadsSteamPathAsStored) {
    HeadlessRegistry registry;
    EXPECT_EQ(steam_install_dir(registry), std::nullopt);

    const std::string smiley = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const std::vector<std::pair<platform::RegistryValue, std::optional<std::string>>> cases = {
        {std::string("/home/u/.local/share/Steam"), "/home/u/.local/share/Steam"},
        {std::string("/Home/U/Steam/"), "/Home/U/Steam/"},  // case and trailing separator kept
        {std::string(""), ""},                              // empty is a text, not nothing
        {std::uint32_t{1}, std::nullopt},                   // not a text
        {std::string(519, 'a'), std::string(519, 'a')},
        {std::string(520, 'a'), std::nullopt},
        {std::string(517, 'a') + smiley, std::string(517, 'a') + smiley},
        {std::string(518, 'a') + smiley, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        registry.set(Hive::CurrentUser, "SOFTWARE\\VALVE\\STEAM", "steampath", stored);
        EXPECT_EQ(steam_install_dir(registry), expected);
    }
}

TEST(SteamInstallDir, WindowsFormTurnsSlashesIntoBackslashesOnly) {
    EXPECT_EQ(backslash_separators("c:/program files (x86)/Steam"), "c:\\program files (x86)\\Steam");
    EXPECT_EQ(backslash_separators("D:/Games/SteamLibrary/"), "D:\\Games\\SteamLibrary\\");
    EXPECT_EQ(backslash_separators("C:\\Steam/mixed"), "C:\\Steam\\mixed");
    EXPECT_EQ(backslash_separators(""), "");
}

// A Steam folder and two more library folders in a temp folder; the registry
// names the Steam folder.
class FindCfgDir : public ::testing::Test {
protected:
    FindCfgDir() { set_steam_path(registry, steam.string()); }

    void write_libraries(const std::string& entries) {
        write_file(steam / "steamapps" / "libraryfolders.vdf", library_folders(entries));
    }

    qivo::testing::TempDir tmp;
    fs::path steam = tmp / "Steam";
    fs::path lib1 = tmp / "Library One";
    fs::path lib2 = tmp / "lib2";
    HeadlessRegistry registry;
};

TEST_F(FindCfgDir, GameInASecondLibrary) {
    write_libraries(library_entry("0", steam.string(), kOtherApps) + library_entry("1", lib1.string(), kGameApps));
    write_file(lib1 / "steamapps" / "appmanifest_730.acf", app_manifest("cs2 install"));
    auto cfg = install_game(lib1, "cs2 install");
    fs::create_directories(steam / "steamapps" / "common");
    EXPECT_EQ(find_cs2_cfg_dir(registry), cfg);
}

TEST_F(FindCfgDir, LibraryKeysAreWalkedInByteOrder) {
    // "10" sorts before "2": library 10 wins, and library 2 is never tried
    // even though only it holds the game.
    write_libraries(library_entry("0", steam.string(), kOtherApps) + library_entry("2", lib2.string(), kGameApps) +
                    library_entry("10", lib1.string(), kGameApps));
    install_game(lib2, kCs2DefaultInstallDir);
    EXPECT_EQ(find_cs2_cfg_dir(registry), std::nullopt);

    auto cfg10 = install_game(lib1, kCs2DefaultInstallDir);
    EXPECT_EQ(find_cs2_cfg_dir(registry), cfg10);
}

TEST_F(FindCfgDir, FallsBackToTheSteamFolder) {
    // The game sits in the Steam folder's own library and in lib2, so a
    // library list that is read and names lib2 would be seen to win.
    const fs::path in_steam = steam / "steamapps" / "common" / "cs2 here" / "game" / "csgo" / "cfg";
    const std::string game_in_lib2 = library_entry("0", lib2.string(), kGameApps);
    struct Case {
        std::string name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no library list", [] {}},
        {"a library without path",
         [&] {
             write_libraries(game_in_lib2 + "\t\"1\"\n\t{\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n" +
                             std::string(kGameApps) + "\t\t}\n\t}\n");
         }},
        {"a library list that is not UTF-8",
         [&] { write_libraries(game_in_lib2 + library_entry("1", lib1.string() + "\xFF", kOtherApps)); }},
        {"no library lists the game", [&] { write_libraries(library_entry("0", lib2.string(), kOtherApps)); }},
        {"the game's cfg path in the library is a file",
         [&] {
             write_libraries(library_entry("1", lib1.string(), kGameApps));
             write_file(lib1 / "steamapps" / "appmanifest_730.acf", app_manifest("cs2 here"));
             write_file(lib1 / "steamapps" / "common" / "cs2 here" / "game" / "csgo" / "cfg", "not a folder");
         }},
        {"the library listing the game is the Steam folder",
         [&] {
             write_libraries(library_entry("0", steam.string(), kGameApps) +
                             library_entry("1", lib2.string(), kOtherApps));
         }},
    };
    for (const Case& c : cases) {
        for (const fs::path& p : {steam, lib1, lib2}) fs::remove_all(p);
        for (const fs::path& p : {steam, lib2}) {
            write_file(p / "steamapps" / "appmanifest_730.acf", app_manifest("cs2 here"));
            install_game(p, "cs2 here");
        }
        c.arrange();
        EXPECT_EQ(find_cs2_cfg_dir(registry), in_steam) << c.name;
    }
    // And the control: a sound list naming lib2 does win.
    write_libraries(game_in_lib2);
    EXPECT_EQ(find_cs2_cfg_dir(registry), lib2 / "steamapps" / "common" / "cs2 here" / "game" / "csgo" / "cfg");
}

TEST_F(FindCfgDir, ManifestDecidesTheFolderName) {
    write_libraries(library_entry("1", lib1.string(), kGameApps));
    auto default_cfg = install_game(lib1, kCs2DefaultInstallDir);
    auto named_cfg = install_game(lib1, "cs2 renamed");

    // Missing, not UTF-8, malformed or without installdir: the default name.
    const std::string manifests[] = {"", "\"AppState\" { \"installdir\" \"cs2 renamed\xFF\" }",
                                     "\"AppState\" { \"installdir\" ", "\"AppState\" { \"name\" \"x\" }"};
    for (const std::string& manifest : manifests) {
        fs::remove(lib1 / "steamapps" / "appmanifest_730.acf");
        if (!manifest.empty()) write_file(lib1 / "steamapps" / "appmanifest_730.acf", manifest);
        EXPECT_EQ(find_cs2_cfg_dir(registry), default_cfg) << manifest;
    }
    write_file(lib1 / "steamapps" / "appmanifest_730.acf", app_manifest("cs2 renamed"));
    EXPECT_EQ(find_cs2_cfg_dir(registry), named_cfg);
}

TEST_F(FindCfgDir, LinkToAFolderIsAcceptedAndAnAbsoluteInstallDirStaysUnderTheLibrary) {
    write_libraries(library_entry("1", lib1.string(), kGameApps));
    const fs::path real_cfg = tmp / "elsewhere" / "cfg";
    fs::create_directories(real_cfg);
    fs::create_directories(lib1 / "steamapps" / "common" / kCs2DefaultInstallDir / "game" / "csgo");
    const fs::path link = lib1 / "steamapps" / "common" / kCs2DefaultInstallDir / "game" / "csgo" / "cfg";
    fs::create_directory_symlink(real_cfg, link);
    EXPECT_EQ(find_cs2_cfg_dir(registry), link);

    // An installdir naming an absolute folder is still joined under the library.
    write_file(lib1 / "steamapps" / "appmanifest_730.acf", app_manifest((tmp / "elsewhere").string()));
    fs::create_directories(tmp / "elsewhere" / "game" / "csgo" / "cfg");
    EXPECT_EQ(find_cs2_cfg_dir(registry), std::nullopt);
}

TEST_F(FindCfgDir, InstallDirClimbingOutOfTheLibraryCountsAsNotInstalled) {
    write_libraries(library_entry("1", lib1.string(), kGameApps));
    // Each escape reaches a real game folder outside the library's common folder.
    fs::create_directories(tmp / "elsewhere" / "game" / "csgo" / "cfg");
    fs::create_directories(lib1 / "steamapps" / "game" / "csgo" / "cfg");
    for (const char* installdir : {"../../../elsewhere", "..", "x/../../../../elsewhere", "..\\..\\..\\elsewhere",
                                   "x\\..\\.."}) {
        write_file(lib1 / "steamapps" / "appmanifest_730.acf", app_manifest(installdir));
        EXPECT_EQ(find_cs2_cfg_dir(registry), std::nullopt) << installdir;
    }
    // Dots inside a name are only a name.
    auto dotted = install_game(lib1, "cs2..beta");
    write_file(lib1 / "steamapps" / "appmanifest_730.acf", app_manifest("cs2..beta"));
    EXPECT_EQ(find_cs2_cfg_dir(registry), dotted);
}

TEST_F(FindCfgDir, NoSteamPathMeansNothingEvenWithTheGameInstalled) {
    install_game(steam, kCs2DefaultInstallDir);
    EXPECT_TRUE(find_cs2_cfg_dir(registry));
    registry.remove(Hive::CurrentUser, kSteamRegistryKey, kSteamPathValue);
    EXPECT_EQ(find_cs2_cfg_dir(registry), std::nullopt);
}

}  // namespace
}  // namespace qivo::game
