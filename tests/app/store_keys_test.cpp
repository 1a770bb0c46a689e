/*
 * Checks how load_store_keys turns the settings file into four plain strings, and how the store
 * seals the secret ones on their way in. One test writes raw JSON files and loads them, one writes
 * through the store commands and inspects both the file and the reads, and one takes the data
 * folder away. The data folder is found through the environment, so the tests arrange it before
 * they make the shell and app. The sealer is set for the whole process, not per shell, and the
 * sealing test swaps it midway and puts it back.
 */
#include "app/store_keys.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace qivo::app {

// gtest prints a StoreKeys in failure messages through this function. It is found by
// argument-dependent lookup, so it has to stay in the type's own namespace, outside the unnamed
// one below.
void PrintTo(const StoreKeys& k, std::ostream* os) {
    *os << "{" << k.api_key << "|" << k.steam_id << "|" << k.match_auth_code << "|" << k.known_share_code << "}";
}

namespace {

namespace fs = std::filesystem;

// The two records are read apart: one bad member empties its whole record, while the other record
// keeps its values. None of these cases is an error; even a cut-off file gives four empty strings.
TEST(StoreKeysTest, ReadsTrimmedKeysAndDropsUnreadableRecords) {
    struct Case {
        std::string name;
        std::optional<std::string> file;
        StoreKeys expected;
    };
    // A good record placed beside a bad steam record shows that the damage doesn't spread.
    const std::string integrations = R"("integrations":{"matchAuthCode":"AAAA-BBBBB-CCCC","knownShareCode":"CSGO-x"})";
    const std::vector<Case> cases = {
        {"both records, white space trimmed (Unicode too)",
         R"({"steam":{"apiKey":"  KEY1 \u3000","steamId":"\t76561198000000001\n","theme":"dark"},)" + integrations +
             "}",
         {"KEY1", "76561198000000001", "AAAA-BBBBB-CCCC", "CSGO-x"}},
        {"no file", std::nullopt, {}},
        {"keys absent", R"({"gsi":{}})", {}},
        {"members absent", R"({"steam":{},"integrations":{"knownShareCode":"CSGO-y"}})", {"", "", "", "CSGO-y"}},
        {"steamId as a number spoils the whole record",
         R"({"steam":{"apiKey":"KEY1","steamId":76561198000000001},)" + integrations + "}",
         {"", "", "AAAA-BBBBB-CCCC", "CSGO-x"}},
        {"a null member spoils the record", R"({"steam":{"apiKey":null,"steamId":"1"}})", {}},
        {"a value that is not a record", R"({"steam":"KEY1",)" + integrations + "}",
         {"", "", "AAAA-BBBBB-CCCC", "CSGO-x"}},
        {"a member given twice in steam",
         R"({"steam":{"apiKey":"OLD","steamId":"1","apiKey":"NEW"},)" + integrations + "}",
         {"", "", "AAAA-BBBBB-CCCC", "CSGO-x"}},
        {"a member given twice in integrations",
         R"({"steam":{"apiKey":"KEY1"},"integrations":{"matchAuthCode":"a","matchAuthCode":"b"}})",
         {"KEY1", "", "", ""}},
        {"a repeat elsewhere in the file does not matter",
         R"({"hud":{"a":1,"a":2},"steam":{"apiKey":"KEY1"}})", {"KEY1", "", "", ""}},
        {"an unreadable file reads as empty", R"({"steam":{"apiKey":"KEY1"})", {}},
    };
    testing::TempDir tmp;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own data folder, so its own store.
        const fs::path data = tmp.path() / std::to_string(n++);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        if (c.file) {
            fs::create_directories(data / "app.qivo");
            std::ofstream(data / "app.qivo" / "qivo.json") << *c.file;
        }
        platform::HeadlessShell shell("app.qivo");
        ManualClock clock;
        App app(shell, web::AppContext{}, clock);

        auto keys = load_store_keys(app);
        ASSERT_TRUE(keys) << keys.error();
        EXPECT_EQ(*keys, c.expected);
    }
}

// The Steam Web API key and the match-history code that the front end
// writes are kept sealed: the file and the front end's read never hold them
// in the clear, the program's readers get them plain, and a value the front
// end writes back as it read it stays the same secret.
TEST(StoreKeysTest, TheFrontEndsSecretsAreKeptSealed) {
    testing::TempDir tmp;
    ::setenv("XDG_DATA_HOME", (tmp.path() / "data").c_str(), 1);
    // The key file lies outside the data folder. The sealer has to be in place before the first
    // write, as sealing happens in store_command_set.
    auto sealer = std::make_shared<platform::KeyFileSealer>(tmp.path() / "keys" / "seal.key");
    platform::set_secret_sealer(sealer);
    platform::HeadlessShell shell("app.qivo");
    ManualClock clock;
    App app(shell, web::AppContext{}, clock);
    const std::string key = "0123456789ABCDEF0123456789ABCDEF";
    ASSERT_TRUE(platform::store_command_set(shell, "steam", R"({"apiKey":")" + key + R"(","steamId":"76561198000000001"})"));
    ASSERT_TRUE(platform::store_command_set(shell, "integrations",
                                            R"({"matchAuthCode":"AAAA-BBBBB-CCCC","knownShareCode":"CSGO-x"})"));
    // The save puts the records on disk, where the raw text is searched below.
    ASSERT_TRUE(platform::store_command_save(shell));

    const auto file = testing::read_file(tmp.path() / "data" / "app.qivo" / "qivo.json");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find(key), std::string::npos) << *file;
    EXPECT_EQ(file->find("AAAA-BBBBB-CCCC"), std::string::npos) << *file;
    const auto shown = platform::store_command_get(shell, "steam");
    // Two levels: the read itself may fail, and a successful read may find no record.
    ASSERT_TRUE(shown && *shown);
    EXPECT_EQ(shown->value().find(key), std::string::npos);
    EXPECT_NE(shown->value().find(platform::kSealedPrefix), std::string::npos);
    auto keys = load_store_keys(app);
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(*keys, (StoreKeys{key, "76561198000000001", "AAAA-BBBBB-CCCC", "CSGO-x"}));

    // Written back as read (a save of another member): still the same key, sealed once.
    ASSERT_TRUE(platform::store_command_set(shell, "steam", shown->value()));
    // The value that comes back with the sealed prefix must not be sealed a second time, or this
    // load would give the inner sealed text instead of the key.
    keys = load_store_keys(app);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->api_key, key);

    // A record that names the key twice is kept as written, so it still does not read.
    ASSERT_TRUE(platform::store_command_set(shell, "steam", R"({"apiKey":"A","apiKey":"B"})"));
    keys = load_store_keys(app);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->api_key, "");

    // A key that cannot be sealed is not kept in the clear: the write fails.
    testing::write_file(tmp.path() / "blocked", "x");
    // "blocked" is a plain file, so no key file can be made beneath it and sealing has to fail.
    platform::set_secret_sealer(std::make_shared<platform::KeyFileSealer>(tmp.path() / "blocked" / "seal.key"));
    EXPECT_FALSE(platform::store_command_set(shell, "steam", R"({"apiKey":")" + key + R"("})"));
    platform::set_secret_sealer(sealer);
    // A record is still there after the refused write, and it doesn't hold the key.
    EXPECT_EQ(platform::store_command_get(shell, "steam").value()->find(key), std::string::npos);
}

TEST(StoreKeysTest, FailsWithTheStoreErrorWhenItCannotOpen) {
    // Copied, since the pointer from getenv may no longer be good once the variable is removed.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    platform::HeadlessShell shell("app.qivo");
    ManualClock clock;
    App app(shell, web::AppContext{}, clock);
    auto keys = load_store_keys(app);
    ::setenv("HOME", home.c_str(), 1);
    // HOME is set again before this check, because a failed ASSERT leaves the test at once and
    // later tests would run without it.
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error(), "unknown path");
}

}  // namespace
}  // namespace qivo::app
