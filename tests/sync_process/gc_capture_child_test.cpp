// The rank-capture child role: the program itself run against the fake
// Steam client library.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "sync/gc_capture_child.hpp"
#include "sync/gc_messages.hpp"
#include "sync_process/fake_steam.hpp"
#include "support/build_paths.hpp"

namespace qivo::sync {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using qivo::testing::EnvChange;
using qivo::testing::TempDir;
using qivo::testing::write_file;

constexpr std::uint32_t kAccount = 123456;

// One run of the child in a temp HOME whose Steam registry names `account`.
struct ChildRun {
    TempDir dir;
    std::filesystem::path script = dir / "script.txt";
    std::filesystem::path record = dir / "record.txt";

    qivo::testing::ProcessResult run(const std::string& script_text, const std::filesystem::path& library,
                                     std::uint32_t account = kAccount, const char* secs = "15") {
        write_file(script, script_text);
        write_file(dir / "home" / ".steam" / "registry.vdf", registry_vdf(account));
        EnvChange env = qivo::testing::app_env((dir / "data").string());
        std::erase(env.unset, std::string("QIVO_GC_CAPTURE_DLL"));
        env.set["QIVO_GC_CAPTURE_DLL"] = library.string();
        env.set["QIVO_GC_CAPTURE_SECS"] = secs;
        env.set["QIVO_GC_VERSION"] = "2000300";
        env.set["HOME"] = (dir / "home").string();
        env.set["QIVO_FAKE_STEAM_SCRIPT"] = script.string();
        env.set["QIVO_FAKE_STEAM_RECORD"] = record.string();
        return qivo::testing::run_process(QIVO_EXE, {}, env, 30s);
    }
    std::vector<std::string> recorded() const { return lines_of(record); }
};

std::string rank_and_pins_script(const char* extra = "") {
    return "reply 9109 9110 " + hex(premier_hello(15234, -12.5f)) + "\nreply 9127 9128 " +
           hex(players_profile(kAccount, {4850})) + "\n" + extra;
}

TEST(GcCaptureChild, ReadsRankAndPinsAfterSendingTheHellosInOrder) {
    for (const char* delivery : {"", "deliver callback\n"}) {
        ChildRun child;
        auto r = child.run(rank_and_pins_script(delivery), fake_steam_library());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto nl = r.out.find('\n');
        ASSERT_NE(nl, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(0, nl), "@@QIVOGC@@ RANK 15234 -12.5") << delivery;
        const std::string pins_prefix = "@@QIVOGCPINS@@ {\"displayItemsDefidx\":[4850],\"featuredDisplayItemDefidx\":null,\"capturedAt\":";
        std::string pins = r.out.substr(nl + 1);
        EXPECT_TRUE(pins.starts_with(pins_prefix)) << pins;
        EXPECT_TRUE(pins.ends_with("}\n")) << pins;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;

        EXPECT_EQ(sent_types(child.record), (std::vector<std::string>{"4006", "9109", "9127"})) << delivery;
        auto rec = child.recorded();
        EXPECT_NE(std::find(rec.begin(), rec.end(), "send 4006 " + hex(encode_client_hello(2000300))), rec.end());
        EXPECT_NE(std::find(rec.begin(), rec.end(), "send 9127 " + hex(encode_players_profile_request(kAccount))),
                  rec.end());
        EXPECT_NE(std::find(rec.begin(), rec.end(), "generic_interface SteamGameCoordinator001"), rec.end());
        EXPECT_EQ(rec.back(), "shutdown") << "the session is shut down before the process ends";
        EXPECT_NE(r.err.find("[gc-capture] G: entering dispatch loop"), std::string::npos) << r.err;
    }
}

TEST(GcCaptureChild, WithoutASignedInUserNoProfileIsAskedAndNoPinsPrinted) {
    ChildRun child;
    auto r = child.run(rank_and_pins_script(), fake_steam_library(), /*account=*/0);
    EXPECT_EQ(r.out, "@@QIVOGC@@ RANK 15234 -12.5\n");
    EXPECT_EQ(sent_types(child.record), (std::vector<std::string>{"4006", "9109"}));
}

TEST(GcCaptureChild, ZeroSecondsEndsAtOnceWithNothingSent) {
    ChildRun child;
    auto r = child.run(rank_and_pins_script(), fake_steam_library(), kAccount, "0");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "@@QIVOGC@@ NONE\n");
    EXPECT_TRUE(sent_types(child.record).empty());
}

TEST(GcCaptureChild, EachMissingExportButShutdownEndsWithItsText) {
    const std::pair<const char*, const char*> cases[] = {
        {"SteamAPI_InitFlat", "SteamAPI_InitFlat missing"},
        {"SteamAPI_GetHSteamUser", "GetHSteamUser missing"},
        {"SteamAPI_GetHSteamPipe", "GetHSteamPipe missing"},
        {"SteamInternal_CreateInterface", "CreateInterface missing"},
        {"SteamAPI_ISteamClient_GetISteamGenericInterface", "GetISteamGenericInterface missing"},
        {"SteamAPI_ManualDispatch_Init", "ManualDispatch_Init missing"},
        {"SteamAPI_ManualDispatch_RunFrame", "ManualDispatch_RunFrame missing"},
        {"SteamAPI_ManualDispatch_GetNextCallback", "ManualDispatch_GetNextCallback missing"},
        {"SteamAPI_ManualDispatch_FreeLastCallback", "ManualDispatch_FreeLastCallback missing"},
    };
    for (const auto& [name, text] : cases) {
        ChildRun child;
        auto r = child.run("", fake_steam_library(std::string("no_") + name));
        EXPECT_EQ(r.exit_code, 0) << name;
        EXPECT_EQ(r.out, std::string("@@QIVOGC@@ ERR ") + text + "\n") << name;
        auto rec = child.recorded();
        EXPECT_EQ(std::count(rec.begin(), rec.end(), "init"), 0) << name << ": nothing called before all resolve";
    }
    // Without SteamAPI_Shutdown the capture goes on and simply never calls it.
    ChildRun child;
    auto r = child.run(rank_and_pins_script(), fake_steam_library("no_SteamAPI_Shutdown"));
    EXPECT_TRUE(r.out.starts_with("@@QIVOGC@@ RANK 15234 -12.5\n")) << r.out;
}

TEST(GcCaptureChild, SteamAndInterfaceFailuresEndWithTheirTexts) {
    struct Case {
        const char* script;
        const char* line;
        bool session_opened;
    } cases[] = {
        {"init 7\n", "@@QIVOGC@@ ERR SteamAPI_InitFlat failed (result 7) \u2014 is Steam running and logged in?\n",
         false},
        {"gc null\n", "@@QIVOGC@@ ERR could not obtain ISteamGameCoordinator interface\n", true},
        {"gc null-vtable\n", "@@QIVOGC@@ ERR GC object has a null vtable\n", true},
    };
    for (const auto& c : cases) {
        ChildRun child;
        auto r = child.run(c.script, fake_steam_library());
        EXPECT_EQ(r.exit_code, 0) << c.script;
        EXPECT_EQ(r.out, c.line) << c.script;
        auto rec = child.recorded();
        auto creates =
            std::count_if(rec.begin(), rec.end(), [](const auto& l) { return l.starts_with("create_interface"); });
        EXPECT_EQ(creates, c.session_opened ? 1 : 0) << c.script << ": no older client version is tried";
        EXPECT_EQ(std::count(rec.begin(), rec.end(), "shutdown"), c.session_opened ? 1 : 0) << c.script;
    }
    // When the newest client versions are not there, older ones are tried in turn.
    ChildRun child;
    auto r = child.run("client SteamClient024 null\nclient SteamClient023 null\n" + rank_and_pins_script(),
                       fake_steam_library());
    EXPECT_TRUE(r.out.starts_with("@@QIVOGC@@ RANK 15234")) << r.out;
    auto rec = child.recorded();
    std::vector<std::string> creates;
    for (const auto& l : rec)
        if (l.starts_with("create_interface ")) creates.push_back(l.substr(17));
    EXPECT_EQ(creates, (std::vector<std::string>{"SteamClient024", "SteamClient023", "SteamClient022"}));
}

}  // namespace
}  // namespace qivo::sync
