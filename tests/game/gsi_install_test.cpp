/*
 * Checks the install, lookup and removal of the configuration file that makes the game post its
 * state to this program. The registry leads to a Steam folder, from there to the game's cfg
 * folder, and the file is written there through a temporary name with the token and the preferred
 * port filled in. Its text is compared byte for byte, so a change of the written format has to be
 * made in kExpectedFile as well. The failure tests block a step with a folder or a bad token and
 * then check that the installed file has not changed.
 */
#include "game/gsi_install.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/gsi_shared.hpp"
#include "game/steam_locate.hpp"
#include "steam_tree.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using platform::HeadlessRegistry;
using platform::Hive;
using qivo::testing::read_file;
using qivo::testing::write_file;

// The same text stands in the auth block of kExpectedFile; the two have to be changed together.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

constexpr std::string_view kExpectedFile =
    "\"Qivo Integration\"\n"
    "{\n"
    "\"uri\"       \"http://127.0.0.1:42775/\"\n"
    "\"timeout\"   \"5.0\"\n"
    "\"buffer\"    \"0.1\"\n"
    "\"throttle\"  \"0.1\"\n"
    "\"heartbeat\" \"10.0\"\n"
    "\"auth\"\n"
    "{\n"
    "\"token\" \"0123456789abcdef0123456789abcdef\"\n"
    "}\n"
    "\"data\"\n"
    "{\n"
    "\"provider\"           \"1\"\n"
    "\"map\"                \"1\"\n"
    "\"map_round_wins\"     \"1\"\n"
    "\"round\"              \"1\"\n"
    "\"phase_countdowns\"   \"1\"\n"
    "\"player_id\"          \"1\"\n"
    "\"player_state\"       \"1\"\n"
    "\"player_weapons\"     \"1\"\n"
    "\"player_match_stats\" \"1\"\n"
    "}\n"
    "}\n";

// A Steam folder holding the game, named by the registry.
class GsiInstall : public ::testing::Test {
protected:
    GsiInstall() {
        registry.set(Hive::CurrentUser, kSteamRegistryKey, kSteamPathValue, steam.string());
        // Creates the game's folders below the Steam folder and gives back its cfg folder, so cfg
        // is assigned here and not in the member's initializer.
        cfg = qivo::testing::install_game(steam, kCs2DefaultInstallDir);
    }
    fs::path target() const { return cfg / kGsiFileName; }

    qivo::testing::TempDir tmp;
    fs::path steam = tmp / "Steam";
    fs::path cfg;
    HeadlessRegistry registry;
    // Uses the preferred port; the test with a listener bound elsewhere builds its own object.
    GsiShared gsi{std::string(kToken), kPreferredGsiPort, false};
};

TEST_F(GsiInstall, WritesTheFileByteForByteAndReplacesIt) {
    EXPECT_FALSE(gsi_config_present(registry));
    auto result = install_gsi_config(registry, gsi);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->installed);
    EXPECT_TRUE(result->restart_required);
    EXPECT_EQ(result->path, target().string());
    EXPECT_EQ(read_file(target()), kExpectedFile);
    EXPECT_TRUE(gsi_config_present(registry));
    // The write goes through a second name, and nothing may remain there after success.
    EXPECT_FALSE(fs::exists(cfg / kGsiTempFileName));

    // Installing again over a stale file gives the same bytes.
    write_file(target(), "\"Qivo Integration\"\n{\n\"uri\" \"http://127.0.0.1:1/\"\n}\n");
    ASSERT_TRUE(install_gsi_config(registry, gsi));
    EXPECT_EQ(read_file(target()), kExpectedFile);

    // The path is put between quotes unescaped, which holds as long as the temporary path has no
    // character that JSON must escape.
    EXPECT_EQ(write_json_text(*result),
              R"({"installed":true,"path":")" + target().string() + R"(","restartRequired":true})");
}

TEST_F(GsiInstall, NamesThePreferredPortWhileTheServerIsBoundElsewhere) {
    // Another program holds a port; the game link listens on a port the
    // system picked, as it does when 42775 is taken.
    std::vector<int> held;
    std::uint16_t bound = kPreferredGsiPort;
    // Port 0 lets the system pick. If it picks 42775, that listener stays open in held, so the
    // second pick has to differ and two rounds are enough.
    while (bound == kPreferredGsiPort && held.size() < 2) {  // the system could pick 42775 itself
        auto listener = bind_gsi_listener(0, false);
        ASSERT_TRUE(listener) << listener.error();
        held.push_back(*listener);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ASSERT_EQ(::getsockname(*listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        // sin_port is in network byte order; without the conversion the comparison with the
        // preferred port would mean nothing.
        bound = ntohs(addr.sin_port);
    }
    ASSERT_NE(bound, kPreferredGsiPort);

    GsiShared elsewhere(std::string(kToken), bound, false);
    ASSERT_TRUE(install_gsi_config(registry, elsewhere));
    // The file still names 42775 although the link listens on another port, and the text for a
    // manual install agrees with it.
    EXPECT_EQ(read_file(target()), kExpectedFile);
    EXPECT_EQ(gsi_manual_install_info(registry, elsewhere).cfg_text, kExpectedFile);
    for (int fd : held) ::close(fd);
}

TEST_F(GsiInstall, RefusesATokenThatWouldBreakOutOfItsValue) {
    write_file(target(), kExpectedFile);
    // Each of these would end or distort the quoted value: a quote closes it early, a trailing
    // backslash would escape the closing quote, and the others are control characters, 0x7F among
    // them. The text with a zero byte needs its length of 7, since a plain literal would stop at
    // "abc".
    const std::string bad_tokens[] = {
        "abc\"\n\"uri\" \"http://evil/",
        "abc\\",
        std::string("abc\ndef"),
        std::string("abc\tdef"),
        std::string("abc\0def", 7),
        "abc\x7f",
        "abc\x1b[0m",
    };
    for (const std::string& token : bad_tokens) {
        auto result = install_gsi_config(registry, GsiShared(token, kPreferredGsiPort, false));
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error(), StartsWith("Couldn't write the cfg: the game-state token holds"));
        // The message may reach the screen or a log, so it says what is wrong without the token's
        // text.
        EXPECT_EQ(result.error().find(token), std::string::npos) << "the token is not echoed";
        EXPECT_EQ(read_file(target()), kExpectedFile);
        EXPECT_FALSE(fs::exists(cfg / kGsiTempFileName));
    }
    // Any other text, non-ASCII included, is written as it is.
    ASSERT_TRUE(install_gsi_config(registry, GsiShared("t\xC3\xA9st-token_1", kPreferredGsiPort, false)));
    // value_or turns an unreadable file into an empty text, so the search fails as a normal
    // expectation.
    EXPECT_NE(read_file(target()).value_or("").find("\"token\" \"t\xC3\xA9st-token_1\"\n"), std::string::npos);
}

TEST_F(GsiInstall, AFolderInThePlaceOfTheFile) {
    fs::create_directory(target());
    // The folder must not be empty: removing an empty one can succeed, and then nothing would be
    // left to refuse.
    write_file(target() / "inside.txt", "keep");
    // The check asks only whether something exists at the path, so a folder counts as present.
    EXPECT_TRUE(gsi_config_present(registry));

    auto removed = uninstall_gsi_config(registry);
    ASSERT_FALSE(removed);
    // The system's text and number differ with the call that fails, so only the shape of the
    // message is fixed.
    EXPECT_THAT(removed.error(), MatchesRegex("Couldn't remove the cfg: .+ \\(os error [0-9]+\\)"));
    EXPECT_EQ(read_file(target() / "inside.txt"), "keep");

    // Installing cannot replace it either, and leaves it as it was.
    auto installed = install_gsi_config(registry, gsi);
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), MatchesRegex("Couldn't write the cfg: .+ \\(os error [0-9]+\\)"));
    EXPECT_EQ(read_file(target() / "inside.txt"), "keep");
}

TEST_F(GsiInstall, AFailedWriteLeavesTheInstalledFile) {
    write_file(target(), "the file as it was\n");
    // With a folder at the temporary name the run fails before the real file is touched, so the
    // old text survives.
    fs::create_directory(cfg / kGsiTempFileName);  // the temporary name cannot be opened for writing
    auto result = install_gsi_config(registry, gsi);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Couldn't write the cfg: Is a directory (os error 21)");
    EXPECT_EQ(read_file(target()), "the file as it was\n");
}

TEST_F(GsiInstall, UninstallRemovesTheFileAndAnAbsentFileIsSuccess) {
    // Nothing has been installed yet, and the wanted end state already holds, so this is a success
    // and not a "file not found".
    ASSERT_TRUE(uninstall_gsi_config(registry));
    ASSERT_TRUE(install_gsi_config(registry, gsi));
    ASSERT_TRUE(uninstall_gsi_config(registry));
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_FALSE(gsi_config_present(registry));
    EXPECT_TRUE(uninstall_gsi_config(registry));
}

TEST_F(GsiInstall, WithoutTheGame) {
    HeadlessRegistry no_steam;
    EXPECT_FALSE(gsi_config_present(no_steam));
    EXPECT_EQ(install_gsi_config(no_steam, gsi).error(),
              "Couldn't find your CS2 cfg folder. Use manual install.");
    EXPECT_EQ(uninstall_gsi_config(no_steam).error(), "CS2 cfg folder not found.");

    // The manual text does not depend on finding the game. Only the suggested path does: without a
    // game it is a general path that starts with an ellipsis, otherwise the real target.
    auto manual = gsi_manual_install_info(no_steam, gsi);
    EXPECT_EQ(manual.cfg_text, kExpectedFile);
    EXPECT_EQ(manual.suggested_path,
              "\xE2\x80\xA6\\Steam\\steamapps\\common\\Counter-Strike Global "
              "Offensive\\game\\csgo\\cfg\\gamestate_integration_qivo.cfg");

    auto found = gsi_manual_install_info(registry, gsi);
    EXPECT_EQ(found.suggested_path, target().string());
    EXPECT_EQ(write_json_text(GsiManualInstallInfo{"a\n\"b\"", "p"}), R"({"cfgText":"a\n\"b\"","suggestedPath":"p"})");
}

TEST(GsiPathText, InvalidBytesInAPathAreReplacedForTheFrontEnd) {
    qivo::testing::TempDir tmp;
    // A lone 0xE9 is not valid UTF-8, though it is a legal byte in a file name on this platform.
    const fs::path cfg = tmp / "caf\xE9";
    fs::create_directory(cfg);
    auto result = install_gsi_config_in(cfg, kToken, 42775);
    ASSERT_TRUE(result) << result.error();
    // In the reported path the bad byte becomes EF BF BD, the UTF-8 form of U+FFFD, since JSON
    // text has to be valid UTF-8. The file itself lies under the unchanged bytes, as the read
    // below shows, so the reported path is for display and cannot be used to open it.
    EXPECT_EQ(result->path, tmp.path().string() + "/caf\xEF\xBF\xBD/gamestate_integration_qivo.cfg");
    EXPECT_EQ(read_file(cfg / kGsiFileName), kExpectedFile);
}

}  // namespace
}  // namespace qivo::game
