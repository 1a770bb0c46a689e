#include "game/steam_users.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "steam_tree.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using qivo::testing::TempDir;
using qivo::testing::write_file;

std::string login_user(std::string_view id, std::string_view most_recent, std::string_view timestamp) {
    std::string s = "\t\"" + std::string(id) + "\"\n\t{\n";
    s += "\t\t\"AccountName\"\t\t\"player\"\n\t\t\"PersonaName\"\t\t\"Player\"\n";
    s += "\t\t\"RememberPassword\"\t\t\"1\"\n\t\t\"WantsOfflineMode\"\t\t\"0\"\n";
    if (!most_recent.empty()) s += "\t\t\"MostRecent\"\t\t\"" + std::string(most_recent) + "\"\n";
    if (!timestamp.empty()) s += "\t\t\"Timestamp\"\t\t\"" + std::string(timestamp) + "\"\n";
    return s + "\t}\n";
}

std::string login_users(std::string_view entries) { return "\"users\"\n{\n" + std::string(entries) + "}\n"; }

// A localconfig.vdf as Steam writes it, with the game's entry under
// UserLocalConfigStore/Software/Valve/Steam/apps/730 holding `app_lines`.
std::string localconfig(std::string_view app_lines) {
    return "\"UserLocalConfigStore\"\n{\n"
           "\t\"Broadcast\"\n\t{\n\t\t\"Permissions\"\t\t\"1\"\n\t}\n"
           "\t\"apptickets\"\n\t{\n\t\t\"730\"\t\t\"AQAAAAIAAAB\"\n\t}\n"
           "\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
           "\t\t\t\t\"apps\"\n\t\t\t\t{\n"
           "\t\t\t\t\t\"228980\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-wrong\"\n\t\t\t\t\t}\n"
           "\t\t\t\t\t\"730\"\n\t\t\t\t\t{\n"
           "\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n" +
           std::string(app_lines) +
           "\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"last_sync_state\"\t\t\"synchronized\"\n\t\t\t\t\t\t}\n"
           "\t\t\t\t\t}\n"
           "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

TEST(SteamAccount, MostRecentAccountFromLoginUsers) {
    struct Case {
        std::string name;
        std::string users;  // the whole loginusers.vdf
        std::optional<std::uint32_t> account;
    };
    const Case cases[] = {
        {"MostRecent beats a greater Timestamp",
         login_users(login_user("76561197960265730", "0", "1800000000") +
                     login_user("76561197960265731", "1", "1700000000")),
         3},
        {"the first marked in key order",
         login_users(login_user("76561197960265735", "1", "") + login_user("76561197960265734", "1", "")), 6},
        {"letters count as 0",
         login_users(login_user("76561197960265730", "", "abc") + login_user("76561197960265731", "0", "5")), 3},
        {"equal Timestamps: the key sorting last",
         login_users(login_user("76561197960265740", "", "1700000000") +
                     login_user("76561197960265739", "", "1700000000")),
         12},
        {"only exactly 1 marks the account",
         login_users(login_user("76561197960265730", "01", "1") + login_user("76561197960265731", " 1", "2")), 3},
        {"low 32 bits of the SteamID64", login_users(login_user("76561197960265729", "1", "")), 1},
        {"a '+' before the digits", login_users(login_user("+76561197960265729", "1", "")), 1},
        {"the chosen key is not a number",
         login_users(login_user("steam-id", "1", "") + login_user("76561197960265731", "0", "")), std::nullopt},
        {"the key overflows 64 bits", login_users(login_user("18446744073709551616", "1", "")), std::nullopt},
        {"no accounts", login_users(""), std::nullopt},
        {"MostRecent as a block", login_users("\t\"76561197960265729\"\n\t{\n\t\t\"MostRecent\" { }\n\t}\n"),
         std::nullopt},
        {"a repeated MostRecent",
         login_users("\t\"76561197960265729\"\n\t{\n\t\t\"MostRecent\" \"1\"\n\t\t\"MostRecent\" \"1\"\n\t}\n"),
         std::nullopt},
        {"not UTF-8", login_users(login_user("76561197960265729", "1", "") + "\t\"\xFF\" { }\n"), std::nullopt},
    };
    TempDir steam;
    EXPECT_EQ(most_recent_steam_account(steam.path()), std::nullopt);
    for (const Case& c : cases) {
        write_file(steam / "config" / "loginusers.vdf", c.users);
        EXPECT_EQ(most_recent_steam_account(steam.path()), c.account) << c.name;
    }
}

TEST(LaunchOptions, LineTokens) {
    const std::vector<std::pair<std::string_view, std::vector<std::string>>> cases = {
        {"\t\t\"LaunchOptions\"\t\t\"-novid\"", {"LaunchOptions", "-novid"}},
        {"\t{", {}},
        {"key \"a\" junk \"\" {", {"a", ""}},
        {R"("v" "say \"hi\" \\ \n\t\x")", {"v", "say \"hi\" \\ \n\tx"}},
        {R"("unclosed)", {"unclosed"}},
        {"\"ends with a backslash\\", {"ends with a backslash\\"}},
        {"\"a\"\r", {"a"}},
    };
    for (const auto& [line, tokens] : cases) EXPECT_EQ(vdf_line_tokens(line), tokens) << line;
}

TEST(LaunchOptions, ScannedFromLocalConfig) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {localconfig("\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-novid +exec \\\"my cfg.cfg\\\" -console\"\n"),
         "-novid +exec \"my cfg.cfg\" -console"},
        {localconfig("\t\t\t\t\t\t\"launchoptions\"\t\t\"-high\"\n"), "-high"},
        {localconfig("\t\t\t\t\t\t\"LaunchOptions\"\t\t\"\"\n"), ""},
        {localconfig(""), std::nullopt},
        // One level deeper than the block's own entries: not taken.
        {localconfig("\t\t\t\t\t\t\"nested\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-deep\"\n\t\t\t\t\t\t}\n"),
         std::nullopt},
        // Braces inside quoted values do not move the depth.
        {localconfig("\t\t\t\t\t\t\"note\"\t\t\"} closing { and \\\" }}\"\n"
                     "\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-after-braces\"\n"),
         "-after-braces"},
        // The first "730" block without LaunchOptions is passed over for a later one.
        {"\"a\"\n{\n\t\"730\"\n\t{\n\t\t\"cloud\"\t\"1\"\n\t}\n\t\"x\"\n\t{\n\t\t\"730\"\n\t\t{\n"
         "\t\t\t\"LaunchOptions\"\t\"-second\"\n\t\t}\n\t}\n}\n",
         "-second"},
        // A "730" block nested in another "730" block is examined too.
        {"\"730\"\n{\n\t\"sub\"\n\t{\n\t\t\"730\"\n\t\t{\n\t\t\t\"LaunchOptions\"\t\"-inner\"\n\t\t}\n\t}\n}\n", "-inner"},
        // "730" with a value is a key, not a block opener.
        {"\"a\"\n{\n\t\"730\"\t\"1\"\n\t{\n\t\t\"LaunchOptions\"\t\"-no\"\n\t}\n}\n", std::nullopt},
        // The block ends at its closing brace.
        {"\"730\"\n{\n}\n\"LaunchOptions\"\t\"-outside\"\n", std::nullopt},
        // Windows line endings and the opener on the brace's line.
        {"\"730\" {\r\n\t\"LaunchOptions\"\t\"-crlf\"\r\n}\r\n", "-crlf"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(launch_options_from_localconfig(text), expected) << text;
}

// A Steam folder with accounts under userdata.
class SteamUserFolders : public ::testing::Test {
protected:
    fs::path account(std::string_view name) { return steam / "userdata" / std::string(name); }
    void write_localconfig(std::string_view name, const std::string& text) {
        write_file(account(name) / "config" / "localconfig.vdf", text);
    }
    void set_localconfig_time(std::string_view name, fs::file_time_type t) {
        fs::last_write_time(account(name) / "config" / "localconfig.vdf", t);
    }
    fs::directory_iterator userdata() { return fs::directory_iterator(steam / "userdata"); }

    TempDir tmp;
    fs::path steam = tmp / "Steam";
    const fs::file_time_type ten = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const fs::file_time_type eleven = ten + std::chrono::hours(1);
};

TEST_F(SteamUserFolders, LaunchOptionsFromAnOlderAccountWhenTheNewestHasNone) {
    write_file(steam / "config" / "loginusers.vdf",
               login_users(login_user("76561197960265839", "1", "1800000000") +
                           login_user("76561197960265840", "0", "1700000000")));
    write_localconfig("111", localconfig(""));
    write_localconfig("112", localconfig("\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-older\"\n"));
    set_localconfig_time("111", eleven);
    set_localconfig_time("112", ten);
    EXPECT_EQ(read_cs2_launch_options(steam), "-older");

    // The most recent account's own file wins over a newer file elsewhere.
    write_localconfig("111", localconfig("\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-mine\"\n"));
    set_localconfig_time("111", ten - std::chrono::hours(1));
    EXPECT_EQ(read_cs2_launch_options(steam), "-mine");
}

TEST_F(SteamUserFolders, UnnamedAccountFallsBackToEveryFolder) {
    // The chosen key is no number; userdata holds a stray file, a folder
    // without the file and a folder whose name is no account id.
    write_file(steam / "config" / "loginusers.vdf", login_users(login_user("not-a-number", "1", "")));
    write_file(steam / "userdata" / "stray.txt", "x");
    fs::create_directories(account("222"));
    write_localconfig("anonymous", localconfig("\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-anon\"\n"));
    write_localconfig("333", std::string("\"UserLocalConfigStore\"\n{\n\"730\"\n{\n\"LaunchOptions\"\t\"-bad\xFF\"\n}\n}\n"));
    set_localconfig_time("333", eleven);  // newest, but not UTF-8: skipped
    set_localconfig_time("anonymous", ten);
    EXPECT_EQ(read_cs2_launch_options(steam), "-anon");

    fs::remove_all(steam / "userdata");
    EXPECT_EQ(read_cs2_launch_options(steam), std::nullopt);
}

TEST_F(SteamUserFolders, AccountsAreTriedNewestFirst) {
    write_localconfig("100", localconfig(""));
    write_localconfig("200", localconfig(""));
    fs::create_directories(account("300"));  // no localconfig.vdf
    set_localconfig_time("100", ten);
    set_localconfig_time("200", eleven);
    EXPECT_EQ(account_folders_newest_first(userdata()),
              (std::vector<fs::path>{account("200"), account("100"), account("300")}));
    EXPECT_EQ(localconfig_mtime(account("300")), std::nullopt);
    EXPECT_EQ(localconfig_mtime(account("200")), eleven);

    // Equal times: the one listed later comes first.
    set_localconfig_time("100", eleven);
    std::vector<fs::path> listed;
    for (const fs::path& p : subfolders(userdata()))
        if (p != account("300")) listed.push_back(p);
    ASSERT_EQ(listed.size(), 2u);
    auto tried = account_folders_newest_first(userdata());
    EXPECT_EQ(tried, (std::vector<fs::path>{listed[1], listed[0], account("300")}));
}

TEST_F(SteamUserFolders, VideoFilesAndSubfolderWalks) {
    write_file(account("111") / "730" / "local" / "cfg" / "cs2_video.txt", "\"video.cfg\" { }");
    fs::create_directories(account("222") / "730" / "local" / "cfg");
    fs::create_directories(account("333") / "730" / "local" / "cfg" / "cs2_video.txt");  // a folder
    write_file(steam / "userdata" / "stray", "x");
    fs::create_directory_symlink(account("111"), account("444"));   // a link to an account folder
    fs::create_directory_symlink(tmp / "missing", account("555"));  // a dangling link

    std::vector<fs::path> videos;
    for (const fs::path& p : user_cs2_video_files(userdata())) videos.push_back(p);
    std::sort(videos.begin(), videos.end());
    EXPECT_EQ(videos, (std::vector<fs::path>{account("111") / "730" / "local" / "cfg" / "cs2_video.txt",
                                             account("444") / "730" / "local" / "cfg" / "cs2_video.txt"}));

    std::vector<std::string> names;
    for (const fs::path& p : subfolders(userdata())) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"111", "222", "333", "444"}));

    // A conversion that rejects some folders leaves them out.
    std::vector<int> ids;
    for (int id : map_subfolders(userdata(), [](const fs::path& p) -> std::optional<int> {
             const std::string name = p.filename().string();
             if (name == "222") return std::nullopt;
             return std::stoi(name);
         }))
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{111, 333, 444}));
}

}  // namespace
}  // namespace qivo::game
