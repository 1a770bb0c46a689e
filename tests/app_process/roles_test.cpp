// The executable's roles, run as real processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "sync/gc_capture_child.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::EnvChange;
using testing::TempDir;

EnvChange base_env(const TempDir& data) { return testing::app_env(data.path().string()); }

TEST(Roles, ChildRoleTable) {
    TempDir data;
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        std::string expected_line;
    } cases[] = {
        {"empty capture value selects the capture role", {{"QIVO_GC_CAPTURE_DLL", ""}},
         "@@QIVOGC@@ ERR steam_api64.dll not found at \n"},
        {"both set: only the capture role", {{"QIVO_GC_CAPTURE_DLL", ""}, {"QIVO_COPLAY_DLL", ""}},
         "@@QIVOGC@@ ERR steam_api64.dll not found at \n"},
        {"empty co-play value selects the co-play role", {{"QIVO_COPLAY_DLL", ""}},
         "@@QIVOCOPLAY@@ ERR steam_api64.dll not found at \n"},
        {"co-play with a missing library", {{"QIVO_COPLAY_DLL", "/nonexistent/steam_api64.dll"}},
         "@@QIVOCOPLAY@@ ERR steam_api64.dll not found at /nonexistent/steam_api64.dll\n"},
    };
    for (const auto& c : cases) {
        EnvChange env = base_env(data);
        for (auto& [k, v] : c.vars) {
            env.set[k] = v;
            std::erase(env.unset, k);
        }
        // Generous: a start under the sanitizers on a busy machine is slow.
        auto r = testing::run_process(QIVO_EXE, {}, env, 120s);
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.expected_line) << c.name;
    }
}

TEST(Roles, CaptureWritesSteamAppIdBesideAnExistingFolderOnly) {
    TempDir dir;
    EnvChange env = base_env(dir);
    std::erase(env.unset, std::string("QIVO_GC_CAPTURE_DLL"));
    env.set["QIVO_GC_CAPTURE_DLL"] = (dir / "steam_api64.dll").string();
    auto r = testing::run_process(QIVO_EXE, {}, env, 30s);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "@@QIVOGC@@ ERR steam_api64.dll not found at " + (dir / "steam_api64.dll").string() + "\n");
    std::ifstream in(dir / "steam_appid.txt", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "730");

    // An existing file is left as it is.
    std::ofstream(dir / "steam_appid.txt", std::ios::binary | std::ios::trunc) << "440\n";
    testing::run_process(QIVO_EXE, {}, env, 30s);
    std::ifstream again(dir / "steam_appid.txt", std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "440\n");
}

TEST(Roles, NeitherVariableStartsTheApplicationWithoutAMarkedLine) {
    TempDir data;
    ChildProcess app(QIVO_EXE, {}, base_env(data));
    ASSERT_TRUE(app.wait_for_stderr("running headless", 30s)) << app.err();
    app.signal(SIGTERM);
    auto code = app.wait(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(app.out().find("@@QIVO"), std::string::npos) << app.out();
}

TEST(Roles, CaptureSecondsTable) {
    struct Case {
        std::optional<std::string_view> value;
        std::uint64_t secs;
    } cases[] = {
        {std::nullopt, 22}, {"abc", 22}, {"-1", 22}, {" +5 ", 5}, {"5", 5}, {"0", 0}, {"", 22}, {"7.5", 22},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sync::parse_capture_secs(c.value), c.secs) << (c.value ? std::string(*c.value) : "<absent>");
}

TEST(Roles, CaptureResultLines) {
    EXPECT_EQ(sync::capture_result_line(sync::CaptureNone{}), "@@QIVOGC@@ NONE");
    EXPECT_EQ(sync::capture_result_line(sync::CapturedRank{11, 0.0f}), "@@QIVOGC@@ RANK 11 0");
    EXPECT_EQ(sync::capture_result_line(sync::CapturedRank{11, -12.0f}), "@@QIVOGC@@ RANK 11 -12");
    EXPECT_EQ(sync::capture_result_line(sync::CapturedRank{11, 1.5f}), "@@QIVOGC@@ RANK 11 1.5");
    EXPECT_EQ(sync::capture_result_line(sync::CapturedRank{3, 0.1f}), "@@QIVOGC@@ RANK 3 0.1");
    EXPECT_EQ(sync::capture_result_line(sync::CaptureError{"boom"}), "@@QIVOGC@@ ERR boom");
}

}  // namespace
}  // namespace qivo
