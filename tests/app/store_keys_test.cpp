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
#include "support/temp_dir.hpp"

namespace qivo::app {

void PrintTo(const StoreKeys& k, std::ostream* os) {
    *os << "{" << k.api_key << "|" << k.steam_id << "|" << k.match_auth_code << "|" << k.known_share_code << "}";
}

namespace {

namespace fs = std::filesystem;

TEST(StoreKeysTest, ReadsTrimmedKeysAndDropsUnreadableRecords) {
    struct Case {
        std::string name;
        std::optional<std::string> file;
        StoreKeys expected;
    };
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

TEST(StoreKeysTest, FailsWithTheStoreErrorWhenItCannotOpen) {
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    platform::HeadlessShell shell("app.qivo");
    ManualClock clock;
    App app(shell, web::AppContext{}, clock);
    auto keys = load_store_keys(app);
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error(), "unknown path");
}

}  // namespace
}  // namespace qivo::app
