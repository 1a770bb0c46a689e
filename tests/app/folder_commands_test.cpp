#include "app/folder_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qivo::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(CardFileName, CleansTheProposedName) {
    const std::pair<std::string, std::string> cases[] = {
        {"Match 1.PNG", "Match_1.PNG"},
        {"report", "report.png"},
        {"x.png.", "x.png"},
        {"...png", "png.png"},
        {"", "qivo-match.png"},
        {".", "qivo-match.png"},
        {"...", "qivo-match.png"},
        {".png", "png.png"},
        {"///", "___.png"},
        {"../../evil.png", "_.._evil.png"},
        {"..\\..\\evil.png", "_.._evil.png"},
        {"/etc/passwd", "_etc_passwd.png"},
        {"caf\u00e9 \U0001F600.png", "caf___.png"},  // one "_" per character
        {"a-b_c.d", "a-b_c.d.png"},
        {"shot.pNg", "shot.pNg"},
        {"png", "png.png"},
        {std::string("a\0b", 3), "a_b.png"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(card_file_name(in), out) << "[" << in << "]";
}

using testing::read_file;

// XDG_DATA_HOME points at a temp folder for the test's duration.
struct FolderCommands : ::testing::Test, testing::DispatchFixture {
    testing::TempDir home;
    std::optional<std::string> old_xdg;

    FolderCommands() {
        if (const char* v = std::getenv("XDG_DATA_HOME")) old_xdg = v;
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        install();
    }
    ~FolderCommands() override {
        if (old_xdg)
            ::setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    fs::path cards() const { return home.path() / "app.qivo" / "cards"; }

    platform::CommandAnswer save(const std::vector<std::uint8_t>& bytes, const std::string& name) {
        return shell.invoke("match_card_save_png", json{{"bytes", bytes}, {"filename", name}}.dump());
    }
};

TEST_F(FolderCommands, SavesTheBytesUnchangedInsideTheCardsFolder) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0xff};
    auto a = save(png, "Match 1.PNG");
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(a.text(), (cards() / "Match_1.PNG").string());
    EXPECT_EQ(read_file(cards() / "Match_1.PNG"), std::string(png.begin(), png.end()));

    // A name that climbs out still lands in the cards folder.
    auto evil = save({'n', 'o', 't', ' ', 'p', 'n', 'g'}, "../../evil.png");
    ASSERT_TRUE(evil.ok) << evil.text();
    EXPECT_EQ(fs::path(evil.text()).parent_path(), cards());
    EXPECT_EQ(read_file(cards() / "_.._evil.png"), "not png");
    EXPECT_FALSE(fs::exists(home.path() / "evil.png"));
    EXPECT_FALSE(fs::exists(home.path() / "app.qivo" / "evil.png"));

    // Empty bytes make an empty file; the same name again overwrites.
    auto empty = save({}, "");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.text(), (cards() / "qivo-match.png").string());
    EXPECT_TRUE(fs::exists(cards() / "qivo-match.png"));
    EXPECT_EQ(fs::file_size(cards() / "qivo-match.png"), 0u);
    ASSERT_TRUE(save({1, 2, 3}, "...").ok);
    EXPECT_EQ(read_file(cards() / "qivo-match.png"), "\x01\x02\x03");
    ASSERT_TRUE(save({9}, "qivo-match").ok);
    EXPECT_EQ(read_file(cards() / "qivo-match.png"), "\x09");
}

TEST_F(FolderCommands, AnswersTheSystemErrorWhenTheFolderOrFileCannotBeMade) {
    // The data folder is a file: the cards folder cannot be created.
    { std::ofstream(home.path() / "app.qivo") << "x"; }
    auto blocked = save({1}, "a.png");
    EXPECT_FALSE(blocked.ok);
    EXPECT_NE(blocked.text().find("(os error "), std::string::npos) << blocked.text();
    fs::remove(home.path() / "app.qivo");

    // The card's name is taken by a folder: the file cannot be opened.
    fs::create_directories(cards() / "taken.png");
    auto taken = save({1}, "taken.png");
    EXPECT_FALSE(taken.ok);
    EXPECT_EQ(taken.text(), "Is a directory (os error 21)");
}

TEST_F(FolderCommands, AnswersAPathThatIsNotUtf8WithReplacements) {
    const fs::path odd = home.path() / "d\xffta";
    ::setenv("XDG_DATA_HOME", odd.c_str(), 1);
    auto a = save({7}, "card");
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(a.text(), (home.path() / "d\uFFFDta" / "app.qivo" / "cards" / "card.png").string());
    EXPECT_EQ(read_file(odd / "app.qivo" / "cards" / "card.png"), "\x07");
}

TEST_F(FolderCommands, AnswersUnknownPathWithoutADataFolder) {
    std::optional<std::string> old_home;
    if (const char* v = std::getenv("HOME")) old_home = v;
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    auto a = save({1}, "a.png");
    if (old_home) ::setenv("HOME", old_home->c_str(), 1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "unknown path");
}

TEST_F(FolderCommands, OpenFolderHandsThePathToTheOpenerUnchanged) {
    const std::string path = (home.path() / "some folder" / "with 'quotes'; rm -rf x").string();
    auto a = shell.invoke("open_folder", json{{"path", path}}.dump());
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    auto calls = shell.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "open_path " + path), calls.end());

    shell.fail_operation("open_path", "/does/not/exist");
    auto missing = shell.invoke("open_folder", R"({"path":"/does/not/exist"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text(), "open_path failed for window /does/not/exist");
}

}  // namespace
}  // namespace qivo::app
