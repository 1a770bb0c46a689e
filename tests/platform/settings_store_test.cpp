/*
 * Runs the JSON settings store against real files in a temporary data folder, both directly and
 * through the commands a page uses. The fixture points XDG_DATA_HOME at that folder before each
 * test, so a store opened through the shell and one loaded from file() use the same path. Openers
 * of one file name share one store, and edits stay in memory until a save, which is why the tests
 * save before they read the file. The later tests cover what is refused, what is sealed, and what
 * happens to a file that could not be read.
 */
#include "platform/settings_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/headless/headless_shell.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "platform/secret_sealer.hpp"
#include "support/temp_dir.hpp"

namespace qivo::platform {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

class SettingsStoreTest : public ::testing::Test {
protected:
    // shell_ is already constructed when this runs, so the tests rely on the data folder being
    // looked up when a store is opened. The last argument, 1, overwrites the value an earlier test
    // left behind.
    void SetUp() override { ::setenv("XDG_DATA_HOME", (tmp_.path() / "data").c_str(), 1); }

    // The last part is the identifier given to shell_ below; the two have to change together, or
    // file() no longer names the file that open_settings_store uses.
    fs::path dir() const { return tmp_.path() / "data" / "app.qivo"; }
    fs::path file() const { return dir() / "qivo.json"; }

    testing::TempDir tmp_;
    HeadlessShell shell_{"app.qivo"};
};

TEST_F(SettingsStoreTest, EveryOpenerSharesOneStoreThatSavesSortedPrettyJson) {
    auto a = open_settings_store(shell_);
    auto b = open_settings_store(shell_, "qivo.json");
    ASSERT_TRUE(a && b);
    // With one arrow, get() is the smart pointer's, so this compares addresses: both openers hold
    // the same object, and leaving the name out means "qivo.json". The store's own get(key) is
    // reached through (*a)->.
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ((*a)->path(), file());

    (*a)->set("network", json{{"proxyMode", "off"}});
    (*a)->set("hud", json::array({1, 2}));
    (*a)->set("Zeta", true);
    EXPECT_EQ((*b)->get("network"), json({{"proxyMode", "off"}}));
    EXPECT_EQ((*b)->get("missing"), std::nullopt);
    // Keys come back in byte order, not in the order they were set, so the capital in "Zeta" puts
    // it before "hud".
    EXPECT_EQ((*b)->keys(), (std::vector<std::string>{"Zeta", "hud", "network"}));
    EXPECT_TRUE((*b)->remove("Zeta"));
    EXPECT_FALSE((*b)->remove("Zeta"));

    // Nothing reaches the file before a save; the data folder is created
    // then, the user's alone.
    EXPECT_FALSE(fs::exists(file()));
    // The values were set through a and are saved through b, so the text below also shows that the
    // store is shared. The removed "Zeta" is absent, the indent is two spaces and no newline
    // follows the last brace.
    ASSERT_TRUE((*b)->save());
    EXPECT_EQ(read_file(file()), "{\n  \"hud\": [\n    1,\n    2\n  ],\n  \"network\": {\n    \"proxyMode\": \"off\"\n  }\n}");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // st_mode carries the file type beside the permissions; the mask 0777 keeps the permission
    // bits, so a regular file's 0100600 compares as 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another file name is another store.
    auto other = open_settings_store(shell_, "other.json");
    ASSERT_TRUE(other);
    EXPECT_NE(other->get(), a->get());
    EXPECT_TRUE((*other)->keys().empty());
}

TEST_F(SettingsStoreTest, LoadsWhatTheFileHoldsAndOpensAnythingElseEmpty) {
    struct Case {
        std::string name;
        std::optional<std::string> content;
        std::vector<std::string> keys;
    };
    // Keys are expected just for a complete document whose top level is an object. The row with
    // trailing text begins with a good object and still loads empty, so a readable start is not
    // enough.
    const std::vector<Case> cases = {
        {"object", R"({"b":1,"a":{"x":[]}})", {"a", "b"}},
        {"missing file", std::nullopt, {}},
        {"empty file", "", {}},
        {"broken JSON", R"({"a":1,)", {}},
        {"array", "[1,2]", {}},
        {"null", "null", {}},
        {"trailing text", R"({"a":1} x)", {}},
        {"invalid UTF-8", "{\"a\":\"\xff\"}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the folder before each row keeps the "missing file" row from finding the file
        // written by the row before it.
        fs::remove_all(dir());
        if (c.content) write_file(file(), *c.content);
        auto store = SettingsStore::load(file());
        EXPECT_EQ(store->keys(), c.keys);
    }
    // A folder where the file should be: empty too, and a save says why.
    fs::remove_all(dir());
    // This makes a directory called qivo.json. Loading still returns a usable, empty store; the
    // trouble comes back as the error of save(), where 21 is Linux's number for "Is a directory".
    fs::create_directories(file());
    auto store = SettingsStore::load(file());
    EXPECT_TRUE(store->keys().empty());
    auto saved = store->save();
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), HasSubstr("(os error 21)"));
}

TEST_F(SettingsStoreTest, OpeningFailsWithoutADataFolderOrWithAPathForAName) {
    // A name has to be a single plain file name. Joining paths with std::filesystem would let ".."
    // climb out of the data folder, and an absolute name would replace the folder altogether.
    for (const char* name : {"", ".", "..", "../qivo.json", "sub/qivo.json", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        auto store = open_settings_store(shell_, name);
        ASSERT_FALSE(store);
        EXPECT_THAT(store.error(), HasSubstr("invalid store file name"));
    }

    // The value is copied into a string because the pointer from getenv may not outlive the
    // unsetenv below. Both variables have to go, since HOME can also lead to a data folder.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // HOME is put back before the first ASSERT, because a failing ASSERT leaves the test at once
    // and the rest of the process would run without it. XDG_DATA_HOME needs no such care: SetUp
    // sets it again.
    auto store = open_settings_store(shell_);
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "unknown path");
}

TEST_F(SettingsStoreTest, SaveFailsWhenAFileBlocksTheDataFolder) {
    // A plain file stands where the folder app.qivo belongs. Opening still succeeds and values can
    // be set; the obstacle shows up when save() needs the folder, and the blocking file keeps its
    // contents.
    write_file(tmp_.path() / "data" / "app.qivo", "a file, not a folder");
    auto store = open_settings_store(shell_);
    ASSERT_TRUE(store);
    (*store)->set("a", 1);
    auto saved = (*store)->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
    EXPECT_EQ(read_file(tmp_.path() / "data" / "app.qivo"), "a file, not a folder");
}

// A settings file that is there but cannot be read (a folder in its place;
// no read access does the same) is never replaced: the store says so once
// when it opens, works in memory, and every save fails naming the file.
TEST_F(SettingsStoreTest, FileThatCannotBeReadIsNeverReplaced) {
    // The extra level gives the folder some content, so the check at the end can tell an untouched
    // folder from one that was removed and made again.
    fs::create_directories(file() / "inside");
    ::testing::internal::CaptureStderr();
    // The capture has to start before this call, as the message is written while loading.
    auto store = SettingsStore::load(file());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Qivo store: " + file().string() +
                       " cannot be read (Is a directory (os error 21)): settings are kept in memory only and will "
                       "not be saved\n");
    store->set("gsi", json{{"token", "t"}});
    EXPECT_EQ(store->get("gsi"), json({{"token", "t"}}));
    // The second round shows that a failed save does not clear the refusal: the same error comes
    // back, and the next save does not go through.
    for (int i = 0; i < 2; ++i) {
        auto saved = store->save();
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "the settings cannot be saved to " + file().string() +
                                     ": it could not be read (Is a directory (os error 21)) and is left as it is");
    }
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
    // No side copy is made here. That is the treatment of a file that can be read but does not
    // parse, tested further down.
    EXPECT_FALSE(fs::exists(dir() / "qivo.json.unreadable"));
}

// A parsed value keeps only the last of two equal keys; the store notes
// which top-level values held such a repeat, for the strict readers.
TEST_F(SettingsStoreTest, NotesKeysRepeatedInsideAValue) {
    struct Case {
        std::string name;
        std::string content;
        std::string key;
        std::optional<std::string> repeated;
    };
    // A repeat counts within one object, so "k" in two sibling objects is none. The first repeat
    // is the one whose second occurrence comes first: in b, a, a, b the second "a" precedes the
    // second "b", and "a" is noted. When a top-level key itself repeats, the earlier value is gone
    // and the remaining one holds no repeat.
    const std::vector<Case> cases = {
        {"member of a record", R"({"steam":{"apiKey":"a","steamId":"1","apiKey":"b"}})", "steam", "apiKey"},
        {"first repeat in document order", R"({"steam":{"b":1,"a":1,"a":2,"b":2}})", "steam", "a"},
        {"deep inside", R"({"config":{"outer":{"inner":{"x":1,"x":2}}}})", "config", "x"},
        {"inside an array", R"({"deck":[{"k":1},{"k":1,"k":2}]})", "deck", "k"},
        {"same name in sibling objects", R"({"hud":{"a":{"k":1},"b":{"k":2},"k":3}})", "hud", std::nullopt},
        {"another key's repeat", R"({"steam":{"a":1,"a":2},"hud":{"a":1}})", "hud", std::nullopt},
        {"top-level repeat keeps the last", R"({"steam":{"apiKey":"a"},"steam":{"apiKey":"b"}})", "steam",
         std::nullopt},
        {"a scalar value", R"({"installId":"x"})", "installId", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(), c.content);
        auto store = SettingsStore::load(file());
        EXPECT_EQ(store->repeated_member(c.key), c.repeated);
    }

    write_file(file(), R"({"steam":{"apiKey":"a","apiKey":"b"},"integrations":{"x":1,"x":2}})");
    auto store = SettingsStore::load(file());
    EXPECT_EQ(store->get("steam"), json({{"apiKey", "b"}}));
    // A new value replaces the note; a value given as text is checked alike.
    store->set("steam", json{{"apiKey", "c"}});
    // A json object cannot hold a key twice, so a value set in this form has nothing to note, and
    // the note made at load must not outlive the value it described.
    EXPECT_EQ(store->repeated_member("steam"), std::nullopt);
    store->remove("integrations");
    EXPECT_EQ(store->repeated_member("integrations"), std::nullopt);
    // Here the store parses the text itself and can still see both "apiKey" members: it notes the
    // name and keeps the last value, "e", just as loading does.
    ASSERT_TRUE(store->set_text("steam", R"({"apiKey":"d","apiKey":"e"})"));
    EXPECT_EQ(store->repeated_member("steam"), "apiKey");
    EXPECT_EQ(store->get("steam"), json({{"apiKey", "e"}}));
    ASSERT_TRUE(store->set_text("steam", R"({"apiKey":"f"})"));
    EXPECT_EQ(store->repeated_member("steam"), std::nullopt);
    // Text that does not parse is refused before anything changes, so the value "f" from the call
    // before is still there.
    EXPECT_FALSE(store->set_text("steam", R"({"apiKey":)"));
    EXPECT_EQ(store->get("steam"), json({{"apiKey", "f"}}));
}

TEST_F(SettingsStoreTest, FrontEndReachesTheSameStore) {
    auto store = open_settings_store(shell_);
    ASSERT_TRUE(store);
    (*store)->set("gsi", json{{"port", 42775}});

    // The result has two layers: value() unwraps success or failure, and what it yields is itself
    // optional. An absent key is therefore a success holding nullopt, as the next line shows for
    // "hud", and not an error.
    EXPECT_EQ(store_command_get(shell_, "gsi").value(), R"({"port":42775})");
    EXPECT_EQ(store_command_get(shell_, "hud").value(), std::nullopt);
    ASSERT_TRUE(store_command_set(shell_, "hud", R"({"layout":[1,2]})"));
    EXPECT_EQ((*store)->get("hud"), json::parse(R"({"layout":[1,2]})"));
    EXPECT_FALSE(store_command_set(shell_, "hud", "not json"));
    // The answer tells whether the key was there, so deleting it again succeeds with false.
    EXPECT_EQ(store_command_delete(shell_, "gsi").value(), true);
    EXPECT_EQ(store_command_delete(shell_, "gsi").value(), false);
    ASSERT_TRUE(store_command_save(shell_));
    EXPECT_EQ(json::parse(*read_file(file())), json::parse(R"({"hud":{"layout":[1,2]}})"));
}

// The store commands as the shell routes them from a page: bad arguments
// answer a failure and change nothing; other names are left to the command
// table.
TEST_F(SettingsStoreTest, StoreCommandsFromAPageRefuseBadArguments) {
    // This is the value the refused calls below must leave alone; it is read again after the loop.
    ASSERT_TRUE(store_command_set(shell_, "hud", "1"));
    struct Case {
        std::string name, args;
        std::optional<std::vector<std::uint8_t>> raw;
        bool ok;
        std::string answer;
    };
    // "[1]" is valid JSON but no object, and is answered as if the key were missing. In the last
    // row the bytes payload decides the error, although args_json is a readable "{}".
    const std::vector<Case> cases = {
        {"store_get", R"({"key":"hud"})", {}, true, "1"},
        {"store_get", R"({"key":"absent"})", {}, true, "null"},
        {"store_get", "{}", {}, false,
         "invalid args `key` for command `store_get`: command store_get missing required key key"},
        {"store_get", "[1]", {}, false,
         "invalid args `key` for command `store_get`: command store_get missing required key key"},
        {"store_delete", R"({"key":5})", {}, false,
         "invalid args `key` for command `store_delete`: invalid type: integer `5`, expected a string"},
        {"store_set", R"({"key":"hud"})", {}, false,
         "invalid args `value` for command `store_set`: command store_set missing required key value"},
        {"store_set", "{}", std::vector<std::uint8_t>{1, 2}, false,
         "invalid args `key` for command `store_set`: command store_set expected a value for key key but the IPC "
         "call used a bytes payload"},
    };
    for (const auto& c : cases) {
        CommandCall call;
        call.name = c.name;
        call.args_json = c.args;
        call.raw_body = c.raw;
        std::optional<CommandAnswer> answer;
        // The responder writes into a local variable by reference and the answer is checked right
        // after the call, so the command has to answer before handle_store_command returns.
        call.responder = CommandResponder([&](CommandAnswer a) { answer = std::move(a); });
        // True means that the name belongs to the store, not that the command succeeded: the rows
        // with bad arguments return true as well and report their failure through the responder.
        ASSERT_TRUE(handle_store_command(shell_, call)) << c.name;
        ASSERT_TRUE(answer) << c.name << " " << c.args;
        EXPECT_EQ(answer->ok, c.ok) << c.name << " " << c.args;
        EXPECT_EQ(c.ok ? answer->json : answer->text(), c.answer) << c.name << " " << c.args;
    }
    EXPECT_EQ(store_command_get(shell_, "hud").value(), "1");

    CommandCall other;
    // The prefix "store_" alone does not claim a command; false leaves this name for another
    // handler.
    other.name = "store_backup_now";
    EXPECT_FALSE(handle_store_command(shell_, other));
}

// A store command as a page sends it; the answer's JSON or failure text.
CommandAnswer page_call(const Shell& shell, std::string name, std::string args) {
    CommandCall call;
    call.name = std::move(name);
    call.args_json = std::move(args);
    std::optional<CommandAnswer> answer;
    call.responder = CommandResponder([&](CommandAnswer a) { answer = std::move(a); });
    // EXPECT is needed here because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(handle_store_command(shell, call));
    // A command that never called its responder becomes a failure with a text of its own, so the
    // caller's check fails with a reason instead of reading an empty optional.
    return answer.value_or(CommandAnswer::failure("no answer"));
}

// Arguments that are not JSON are said to be so, and where they stopped
// reading, not taken for a call without a key.
TEST_F(SettingsStoreTest, StoreCommandsSayWhenTheirArgumentsCannotBeRead) {
    // In turn: no text at all, an object without its closing brace, a number JSON does not have,
    // and single quotes. The column differs between them, so the check below stops before its
    // value.
    for (const char* args : {"", R"({"key":"hud")", R"({"key":NaN})", "{'key':'hud'}"}) {
        SCOPED_TRACE(args);
        auto answer = page_call(shell_, "store_get", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_THAT(answer.text(), ::testing::StartsWith("the arguments of command `store_get` could not be read: "));
        EXPECT_THAT(answer.text(), HasSubstr(" at line 1 column "));
    }
}

// What a page may store has bounds: the key's form, the value's depth and
// size, the whole file's size. A refused value changes nothing.
TEST_F(SettingsStoreTest, StoreSetRefusesKeysAndValuesOverTheBounds) {
    ASSERT_TRUE(page_call(shell_, "store_set", R"({"key":"hud","value":{"layout":1}})").ok);
    // 10,000 levels take just 20,000 bytes, so depth and not size must be the reason for the
    // refusal. The 65 levels below are one past the limit of 64.
    const std::string deep_10000 = std::string(10'000, '[') + std::string(10'000, ']');
    const std::string deep_65 = std::string(65, '[') + std::string(65, ']');
    // Dumping adds two quotes, which makes 10,000,002 bytes. The error calls that 10.0 MB, so its
    // megabytes are millions of bytes; counted in units of 1,048,576 it would read 9.5.
    const std::string big_string = json(std::string(10'000'000, 'x')).dump();
    struct Case {
        std::string name, key_json, value_json, error;
    };
    const std::string key_refused =
        R"(The settings key was refused: a key is 1 to 128 letters, digits, "_", "-", "." or ":", and )";
    const std::vector<Case> cases = {
        {"empty key", R"("")", "1", key_refused + "this one is empty."},
        {"key with a NUL", R"("a\u0000b")", "1", key_refused + "this one holds other characters."},
        {"key with a space", R"("hud layout")", "1", key_refused + "this one holds other characters."},
        {"100 KB key", json(std::string(100'000, 'k')).dump(), "1", key_refused + "this one has 100000 characters."},
        {"nested 65 deep", R"("hud")", deep_65,
         "The value for \"hud\" was not stored: it is nested more than 64 levels deep, the most a setting may be."},
        {"10 MB string", R"("hud")", big_string,
         "The value for \"hud\" was not stored: it would take 10.0 MB in the settings file, and one setting may take "
         "at most 4.0 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = page_call(shell_, "store_set", R"({"key":)" + c.key_json + R"(,"value":)" + c.value_json + "}");
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text(), c.error);
        EXPECT_EQ(store_command_get(shell_, "hud").value(), R"({"layout":1})");
    }
    // The same keys are refused by the other two commands, and by the store's
    // own functions.
    EXPECT_EQ(page_call(shell_, "store_get", R"({"key":""})").text(), key_refused + "this one is empty.");
    EXPECT_EQ(page_call(shell_, "store_delete", R"({"key":"a\u0000b"})").text(),
              key_refused + "this one holds other characters.");
    // Nested 10,000 deep: the page's arguments do not read (the reader of
    // arguments stops at 128 levels); given as text to the store, the value
    // is refused by its own bound.
    EXPECT_THAT(page_call(shell_, "store_set", R"({"key":"hud","value":)" + deep_10000 + "}").text(),
                ::testing::StartsWith("the arguments of command `store_set` could not be read: "));
    EXPECT_EQ(store_command_set(shell_, "hud", deep_10000).error(),
              "The value for \"hud\" was not stored: it is nested more than 64 levels deep, the most a setting may be.");
    EXPECT_EQ(store_command_get(shell_, "hud").value(), R"({"layout":1})");
    auto store = open_settings_store(shell_);
    ASSERT_TRUE(store);
    // After all the refusals "hud" is still the sole key, so none of the refused names left an
    // entry behind.
    EXPECT_EQ((*store)->keys(), std::vector<std::string>{"hud"});

    // Within the bounds: 64 levels, a 128-character key, a value of 3 MB.
    EXPECT_TRUE(page_call(shell_, "store_set", R"({"key":"deep","value":)" + std::string(64, '[') +
                                                   std::string(64, ']') + "}")
                    .ok);
    // 128 characters is the longest key allowed, so this and the 64 levels above test the accepted
    // side of each limit.
    EXPECT_TRUE(page_call(shell_, "store_set", R"({"key":")" + std::string(128, 'k') + R"(","value":1})").ok);
    const std::string three_mb = json(std::string(3'000'000, 'y')).dump();
    ASSERT_TRUE(page_call(shell_, "store_set", R"({"key":"big.0","value":)" + three_mb + "}").ok);

    // Values each within their bound, until the file would pass its own.
    int taken = 1;
    // Starting from a success lets the loop run its first round; the first refusal then ends it
    // and leaves its error in last.
    CommandAnswer last = CommandAnswer::success("null");
    // big.0 is stored already, so taken starts at 1. Rounds 1 to 9 bring ten values of about 3.0
    // MB each, 30.0 MB together; big.10 would make about 33.0 MB, over the 32.0 MB limit. The 20
    // just keeps the loop finite should nothing be refused.
    for (int i = 1; i < 20 && last.ok; ++i) {
        last = page_call(shell_, "store_set", R"({"key":"big.)" + std::to_string(i) + R"(","value":)" + three_mb + "}");
        if (last.ok) ++taken;
    }
    EXPECT_EQ(taken, 10);
    EXPECT_THAT(last.text(), ::testing::MatchesRegex(R"(The value for "big\.10" was not stored: the settings file would )"
                                                     R"(grow to 3[0-9]\.[0-9] MB, and it may hold at most 32\.0 MB\.)"));
    EXPECT_EQ(store_command_get(shell_, "big.10").value(), std::nullopt);
    // Replacing a value counts it once.
    EXPECT_TRUE(page_call(shell_, "store_set", R"({"key":"big.9","value":)" + three_mb + "}").ok);
    ASSERT_TRUE(store_command_save(shell_));
    EXPECT_LT(fs::file_size(file()), kMaxSettingsFileBytes);
}

// Each secret the program seals is sealed when a page stores its record,
// whatever else the record holds: other members, a second record naming the
// same member, the member's name written in a text, or the member twice.
TEST_F(SettingsStoreTest, StoreSetSealsEverySecretWhateverElseTheRecordHolds) {
    // The sealer is shared by the whole process. This remembers the one in place when the test
    // starts and puts it back on any way out, including a failing ASSERT, so later tests do not
    // keep a sealer whose key file went with the temporary folder.
    struct SealerInPlace {
        std::shared_ptr<SecretSealer> before = secret_sealer();
        ~SealerInPlace() { set_secret_sealer(before); }
    } restore;
    set_secret_sealer(std::make_shared<KeyFileSealer>(tmp_.path() / "seal.key"));
    // path is the dotted way to the secret below the top-level key. Joined to that key, it is also
    // the label the secret must be unsealed with, such as "streaming.twitchStreamer.accessToken".
    struct Case {
        std::string key, value, path, secret;
    };
    const std::vector<Case> cases = {
        {"steam", R"({"apiKey":"K1","old":{"apiKey":"x"}})", "apiKey", "K1"},
        {"steam", R"({"note":"my \"apiKey\" is below","apiKey":"K2","steamId":"7"})", "apiKey", "K2"},
        {"steam", R"({"apiKey":"first","apiKey":"K3"})", "apiKey", "K3"},
        {"integrations", R"({"matchAuthCode":"AAAA-BBBB","history":[{"matchAuthCode":"y"}]})", "matchAuthCode",
         "AAAA-BBBB"},
        {"obsWs", R"({"host":"127.0.0.1","password":"pw"})", "password", "pw"},
        {"streaming", R"({"twitchStreamer":{"accessToken":"tok","login":"ann"},"kick":null})",
         "twitchStreamer.accessToken", "tok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(store_command_set(shell_, c.key, c.value));
        ASSERT_TRUE(store_command_save(shell_));
        const json stored = json::parse(*read_file(file()))[c.key];
        const json* member = &stored;
        std::string_view rest = c.path;
        // Each round steps into the name before the dot and cuts it off:
        // "twitchStreamer.accessToken" enters twitchStreamer and leaves "accessToken" for the step
        // after the loop. A path without a dot skips the loop. The json is const, so [] adds
        // nothing, and a row's path has to name a member that exists.
        for (auto dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
            member = &(*member)[std::string(rest.substr(0, dot))];
            rest.remove_prefix(dot + 1);
        }
        member = &(*member)[std::string(rest)];
        ASSERT_TRUE(member->is_string());
        const std::string text = member->get<std::string>();
        EXPECT_TRUE(is_sealed(text)) << text;
        EXPECT_EQ(secret_sealer()->unseal(text, c.key + "." + c.path), c.secret);
        // The quotes are part of the search, so a secret counts as found when it stands as a whole
        // JSON string, not when two letters such as "pw" turn up inside sealed text.
        EXPECT_EQ(read_file(file())->find("\"" + c.secret + "\""), std::string::npos) << "in the clear in the file";
    }
    // A copy of a secret nested elsewhere under its key is sealed too, with
    // its own path; what is not a secret stays as written; a repeat stays
    // noted for the strict readers.
    ASSERT_TRUE(store_command_set(shell_, "steam", R"({"apiKey":"K1","old":{"apiKey":"x","note":"y"}})"));
    // Nothing was saved since the set, so a sealed value here means that sealing happens when a
    // value is stored and not when the file is written.
    const json old = (*open_settings_store(shell_))->get("steam")->at("old");
    EXPECT_TRUE(is_sealed(old.at("apiKey").get<std::string>()));
    EXPECT_EQ(secret_sealer()->unseal(old.at("apiKey").get<std::string>(), "steam.old.apiKey"), "x");
    EXPECT_EQ(old.at("note"), "y");
    ASSERT_TRUE(store_command_set(shell_, "steam", R"({"apiKey":"first","apiKey":"K3"})"));
    EXPECT_EQ((*open_settings_store(shell_))->repeated_member("steam"), "apiKey");
}

TEST_F(SettingsStoreTest, UnreadableFileIsKeptOnceWithoutOverwritingAnEarlierCopy) {
    write_file(file(), "{cut short");
    // The plain side name is taken, so the new copy has to move on to the name ending in -2.
    write_file(dir() / "qivo.json.unreadable", "from an earlier start");
    auto store = SettingsStore::load(file());
    store->set("a", 1);

    ::testing::internal::CaptureStderr();
    // The first save keeps the old contents and replaces the file. After that there is nothing
    // unreadable left to keep, so the second save adds neither a message nor a copy ending in -3.
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(store->save());
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err,
              "Qivo store: qivo.json could not be read as settings; its previous contents were kept in "
              "qivo.json.unreadable-2 before it was replaced\n");
    EXPECT_EQ(read_file(dir() / "qivo.json.unreadable"), "from an earlier start");
    EXPECT_EQ(read_file(dir() / "qivo.json.unreadable-2"), "{cut short");
    EXPECT_FALSE(fs::exists(dir() / "qivo.json.unreadable-3"));

    // When the copy cannot be made the file is not replaced either: here
    // the side file's name is one the file system refuses as too long.
    const fs::path long_name = dir() / (std::string(243, 'n') + ".json");
    // The name has 243 + 5 = 248 bytes and fits Linux's usual limit of 255, but with the 11 of
    // ".unreadable" it reaches 259. Making the copy fails with error 36, "File name too long", and
    // the save must stop before it touches the original.
    write_file(long_name, "{cut short");
    auto refused = SettingsStore::load(long_name);
    refused->set("a", 1);
    auto saved = refused->save();
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), HasSubstr("could not keep a copy of the unreadable"));
    EXPECT_THAT(saved.error(), HasSubstr("(os error 36)"));
    EXPECT_EQ(read_file(long_name), "{cut short");
}

TEST_F(SettingsStoreTest, ConcurrentWritersLeaveAGoodFile) {
    auto store = open_settings_store(shell_);
    ASSERT_TRUE(store);
    std::vector<std::thread> writers;
    // Each thread writes its own key and sets 9 before its last save. All four keys end at 9 in
    // the file provided that no slower save puts an older state over a newer one.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                (*store)->set("k" + std::to_string(t), i);
                EXPECT_TRUE((*store)->save());
            }
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(json::parse(*read_file(file())), json::parse(R"({"k0":9,"k1":9,"k2":9,"k3":9})"));
}

}  // namespace
}  // namespace qivo::platform
