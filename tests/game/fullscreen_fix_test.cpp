/*
 * Checks the switch of the game's video settings from exclusive fullscreen to a borderless window,
 * from the edit of a single line up to the whole run on a Steam folder in a temporary directory. A
 * headless registry names that folder, and the account files in it decide which cs2_video.txt is
 * found. The run reads the file, changes two values in memory, keeps a backup and writes through a
 * temporary name, so the tests look at all three paths. A failure has to leave the settings file
 * byte for byte as it was.
 */
#include "game/fullscreen_fix.hpp"

#include <gtest/gtest.h>

#include "game/steam_locate.hpp"
#include "steam_tree.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessRegistry;
using platform::Hive;
using qivo::testing::read_file;
using qivo::testing::write_file;

// cs2_video.txt as the game writes it, with the two values and line ending
// given. Look-alike keys stand before the real ones.
std::string video_text(std::string_view fullscreen, std::string_view no_border, std::string_view eol = "\n") {
    // setting.fullscreen_min_on_focus_loss and setting.coop_fullscreen both contain part of the
    // real key and come before it, so a search for a loose piece of the name would change the
    // wrong line.
    const std::string lines[] = {
        "\"video.cfg\"",
        "{",
        "\t\"Version\"\t\t\"15\"",
        "\t\"VendorID\"\t\t\"4318\"",
        "\t\"DeviceID\"\t\t\"9861\"",
        "\t\"setting.cpu_level\"\t\t\"3\"",
        "\t\"setting.gpu_mem_level\"\t\t\"3\"",
        "\t\"setting.defaultres\"\t\t\"1920\"",
        "\t\"setting.defaultresheight\"\t\t\"1080\"",
        "\t\"setting.refreshrate_numerator\"\t\t\"144\"",
        "\t\"setting.refreshrate_denominator\"\t\t\"1\"",
        "\t\"setting.fullscreen_min_on_focus_loss\"\t\t\"1\"",
        "\t\"setting.coop_fullscreen\"\t\t\"1\"",
        "\t\"setting.fullscreen\"\t\t\"" + std::string(fullscreen) + "\"",
        "\t\"setting.nowindowborder\"\t\t\"" + std::string(no_border) + "\"",
        "\t\"setting.mat_vsync\"\t\t\"0\"",
        "\t\"setting.high_dpi\"\t\t\"0\"",
        "\t\"Autoconfig\"\t\t\"2\"",
        "\t\"setting.msaa_samples\"\t\t\"4\"",
        "\t\"setting.r_low_latency\"\t\t\"1\"",
        "\t\"setting.aspectratiomode\"\t\t\"0\"",
        "}",
    };
    std::string text;
    // Every line gets the ending, the last one included, so two texts made with the same eol
    // differ only in the two values.
    for (const auto& line : lines) text += line + std::string(eol);
    return text;
}

TEST(SetVideoSetting, ChangesOnlyTheFirstQuotedValueOfTheKey) {
    struct Case {
        std::string name;
        std::string text;
        std::string expected;  // empty: the error
    };
    // The key has to be the first thing on its line after white space, and its closing quote must
    // match, which rules out longer keys and text in front. The value may have any length between
    // its quotes: "10" and "" both become "0". An unquoted value does not end the search; the next
    // line with the key is tried. Whatever follows the value on the line stays, like the note in
    // the fourth case.
    const Case cases[] = {
        {"CR LF kept", "a\r\n\t\"setting.fullscreen\"\t\t\"1\"\r\nb\r\n", "a\r\n\t\"setting.fullscreen\"\t\t\"0\"\r\nb\r\n"},
        {"a longer value", "\"setting.fullscreen\" \"10\"\n", "\"setting.fullscreen\" \"0\"\n"},
        {"an empty value", "\"setting.fullscreen\" \"\"\n", "\"setting.fullscreen\" \"0\"\n"},
        {"last line without line ending", "x\n  \"setting.fullscreen\"   \"1\"  // note",
         "x\n  \"setting.fullscreen\"   \"0\"  // note"},
        {"an unquoted value is skipped for the next line",
         "\"setting.fullscreen\" 1\n\"setting.fullscreen\" \"1\"\n",
         "\"setting.fullscreen\" 1\n\"setting.fullscreen\" \"0\"\n"},
        {"the key twice: only the first changes", "\"setting.fullscreen\" \"1\"\n\"setting.fullscreen\" \"1\"\n",
         "\"setting.fullscreen\" \"0\"\n\"setting.fullscreen\" \"1\"\n"},
        {"only an unquoted value", "\"setting.fullscreen\" 1\n", ""},
        {"a longer key is another key", "\"setting.fullscreen_min_on_focus_loss\" \"1\"\n", ""},
        {"the key after other text", "x \"setting.fullscreen\" \"1\"\n", ""},
        {"empty text", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = set_video_setting(c.text, "setting.fullscreen", "0");
        // An empty expected text marks the error cases, the one with empty input among them, so a
        // case cannot ask for an empty result.
        if (c.expected.empty()) {
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error(),
                      "cs2_video.txt has no \"setting.fullscreen\" entry \xE2\x80\x94 not changing an unfamiliar file");
        } else {
            ASSERT_TRUE(out) << out.error();
            EXPECT_EQ(*out, c.expected);
        }
    }
}

// A Steam folder named by the registry whose most recent account is 1.
class FullscreenFix : public ::testing::Test {
protected:
    FullscreenFix() {
        // These two entries are what the search needs: the registry leads to the Steam folder, and
        // loginusers.vdf names the most recent account. The 64-bit id ending in 265729 is the base
        // 76561197960265728 plus 1, hence the userdata folder "1".
        registry.set(Hive::CurrentUser, kSteamRegistryKey, kSteamPathValue, steam.string());
        write_file(steam / "config/loginusers.vdf",
                   "\"users\"\n{\n\t\"76561197960265729\"\n\t{\n\t\t\"AccountName\"\t\t\"player\"\n"
                   "\t\t\"MostRecent\"\t\t\"1\"\n\t\t\"Timestamp\"\t\t\"1700000000\"\n\t}\n}\n");
    }
    fs::path video_of(std::string_view account) const {
        return steam / "userdata" / std::string(account) / "730/local/cfg/cs2_video.txt";
    }
    fs::path video() const { return video_of("1"); }
    // Backup and temporary file sit beside the settings file, with a suffix added to its full
    // name.
    fs::path backup() const { return video().string() + ".qivo-bak"; }
    fs::path temp() const { return video().string() + ".qivo-tmp"; }

    // steam is initialised from tmp, so tmp has to stay declared before it.
    qivo::testing::TempDir tmp;
    fs::path steam = tmp / "Steam";
    HeadlessRegistry registry;
};

TEST_F(FullscreenFix, SwitchesExclusiveFullscreenKeepingEveryOtherByte) {
    // CR LF endings show that the edit works on bytes: a rewrite line by line with plain LF would
    // fail the comparison below.
    const std::string before = video_text("1", "0", "\r\n");
    write_file(video(), before);
    EXPECT_EQ(cs2_exclusive_fullscreen(registry), true);

    auto r = apply_fullscreen_windowed(registry);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Done \xE2\x80\x94 CS2 will use Fullscreen Windowed from its next launch.");
    EXPECT_EQ(read_file(video()), video_text("0", "1", "\r\n"));
    EXPECT_EQ(read_file(backup()), before);
    // The temporary file must be gone after a successful run, as its content now stands under the
    // real name.
    EXPECT_FALSE(fs::exists(temp()));
    EXPECT_EQ(cs2_exclusive_fullscreen(registry), false);

    // A second run finds both values in place and stops before the backup. If it wrote one anyway,
    // the backup would then hold the switched settings and the player's own would be lost.
    auto again = apply_fullscreen_windowed(registry);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, "CS2 is already set to Fullscreen Windowed.");
    EXPECT_EQ(read_file(backup()), before) << "nothing is written when nothing changes";
}

TEST_F(FullscreenFix, AlreadyWindowedWritesNoBackup) {
    write_file(video(), video_text("0", "1"));
    auto r = apply_fullscreen_windowed(registry);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "CS2 is already set to Fullscreen Windowed.");
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(FullscreenFix, FailuresLeaveTheFileAsItWas) {
    const std::string exclusive = video_text("1", "0");
    std::string no_border = exclusive;
    // Cuts everything from the second key to the end and closes the block again, so the file is
    // well formed and lacks just that key. The first key can still be changed in memory, and that
    // half-done edit must not reach the disk.
    no_border.erase(no_border.find("\t\"setting.nowindowborder\""));
    no_border += "}\n";

    struct Case {
        std::string name;
        std::string file;
        std::string blocked;  // a folder placed at this path first
        std::string error;
    };
    // A folder at the backup's or the temporary file's path makes opening it for writing fail with
    // error 21. The two messages tell which step failed.
    const Case cases[] = {
        {"no setting.nowindowborder", no_border, "",
         "cs2_video.txt has no \"setting.nowindowborder\" entry \xE2\x80\x94 not changing an unfamiliar file"},
        {"not UTF-8", "\"video.cfg\"\n{\n\t\"setting.fullscreen\"\t\t\"1\xFF\"\n}\n", "",
         "Reading " + video().string() + ": stream did not contain valid UTF-8"},
        {"backup cannot be written", exclusive, backup().string(), "Backing up: Is a directory (os error 21)"},
        {"temporary file cannot be written", exclusive, temp().string(), "Writing: Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the whole cfg folder, since the folder that blocked the previous case and any
        // backup written by it would otherwise carry over.
        fs::remove_all(video().parent_path());
        write_file(video(), c.file);
        if (!c.blocked.empty()) fs::create_directories(c.blocked);

        auto r = apply_fullscreen_windowed(registry);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(read_file(video()), c.file);
    }
}

TEST_F(FullscreenFix, StateIsExclusiveOnlyForExactlyOne) {
    struct Case {
        std::string file;
        std::optional<bool> state;
    };
    // Only the exact text "1" is exclusive: " 1" is not trimmed, and "2" or an empty value reads
    // as false. No answer at all is given when the key is missing, when the block is never closed,
    // or when it holds a nested block, even though the key is there in that last form.
    const Case cases[] = {
        {video_text("1", "1"), true},
        {video_text("0", "0"), false},
        {video_text("2", "0"), false},
        {video_text(" 1", "0"), false},
        {video_text("", "0"), false},
        {"\"video.cfg\"\n{\n\t\"setting.nowindowborder\"\t\t\"1\"\n}\n", std::nullopt},
        {"\"video.cfg\"\n{\n\t\"setting.fullscreen\"\t\t\"1\"\n\t\"nested\"\n\t{\n\t}\n}\n", std::nullopt},
        {"\"video.cfg\"\n{\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(video(), c.file);
        EXPECT_EQ(cs2_exclusive_fullscreen(registry), c.state);
    }
}

TEST_F(FullscreenFix, NoFileAnywhere) {
    HeadlessRegistry no_steam;
    // A check that the path merely exists would accept this folder, so the search has to ask for a
    // regular file.
    fs::create_directories(video());  // a folder of that name is no file
    // The first registry leads to a Steam folder without the file, the second to no Steam at all;
    // both end in the same message.
    for (const HeadlessRegistry* r : {&registry, &no_steam}) {
        EXPECT_EQ(cs2_exclusive_fullscreen(*r), std::nullopt);
        auto applied = apply_fullscreen_windowed(*r);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), "No cs2_video.txt found \xE2\x80\x94 has CS2 ever run on this machine?");
    }
}

TEST_F(FullscreenFix, FallsBackToTheMostRecentlyWrittenFileOfAnyAccount) {
    using namespace std::chrono_literals;
    // The write times are set by hand. File 33 is written last but dated ten minutes before 22, so
    // the order of writing cannot decide the result.
    const auto base = fs::file_time_type::clock::now() - 1h;
    write_file(video_of("22"), video_text("1", "0"));
    write_file(video_of("33"), video_text("1", "0"));
    // An account folder without the file and a plain file among the account folders must both be
    // passed over without an error.
    fs::create_directories(steam / "userdata/44");
    write_file(steam / "userdata/stray.txt", "");
    fs::last_write_time(video_of("22"), base + 10min);
    fs::last_write_time(video_of("33"), base);
    EXPECT_EQ(find_cs2_video_cfg(registry), video_of("22")) << "the most recent account (1) has none";

    ASSERT_TRUE(apply_fullscreen_windowed(registry));
    EXPECT_EQ(read_file(video_of("22")), video_text("0", "1"));
    EXPECT_EQ(read_file(video_of("33")), video_text("1", "0"));

    write_file(video(), video_text("1", "0"));
    // Dated an hour before both other files, so it can win only because of the account it belongs
    // to.
    fs::last_write_time(video(), base - 1h);
    EXPECT_EQ(find_cs2_video_cfg(registry), video()) << "the most recent account's own file comes first";
}

}  // namespace
}  // namespace qivo::game
