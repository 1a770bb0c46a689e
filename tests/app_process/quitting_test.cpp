// Quitting the real program: bounded even with a usage report stuck on a
// service that never answers, a second signal ends it at once, and a quit
// leaves the statistics database closed.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/sqlite.hpp"
#include "support/loopback_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program in a folder of its own, so that the service file beside it
// is this test's alone.
fs::path program_copy(const testing::TempDir& dir) {
    fs::path exe = dir / "qivo";
    std::error_code ec;
    fs::create_hard_link(QIVO_EXE, exe, ec);
    if (ec) fs::copy_file(QIVO_EXE, exe);
    return exe;
}

// Whether the process is in the stopped state within a few seconds.
bool wait_stopped(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        auto stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
        if (stat) {
            auto close = stat->rfind(')');
            if (close != std::string::npos && stat->substr(close, 4) == ") T ") return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Quitting, AReportStuckOnASilentServiceDoesNotHoldTheQuit) {
    testing::TempDir dir, data;
    const fs::path exe = program_copy(dir);
    // A usage-report service that takes each request and never answers it.
    testing::SilentHttpServer service;
    testing::write_file(dir / "qivo-service.json",
                        nlohmann::json{{"apiBase", service.url()},
                                       {"signingKey", std::string(128, 'a')}}
                            .dump());

    testing::ChildProcess program(exe.string(), {}, testing::app_env(data.path().string()));
    ASSERT_TRUE(program.wait_for_stderr("running headless", 30s)) << program.err();
    // The first report goes out 30 s after start.
    for (int i = 0; i < 600 && service.requests() == 0; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GT(service.requests(), 0) << program.err();

    program.signal(SIGTERM);
    auto code = program.wait(5s);
    ASSERT_TRUE(code.has_value()) << "the quit waited for the report";
    EXPECT_EQ(*code, 0) << program.err();
}

TEST(Quitting, ASecondSignalEndsTheProgramAtOnce) {
    testing::TempDir data;
    testing::ChildProcess program(QIVO_EXE, {}, testing::app_env(data.path().string()));
    ASSERT_TRUE(program.wait_for_stderr("running headless", 30s)) << program.err();
    // Both signals arrive together: the first asks for the orderly quit, the
    // second ends the process with the code of a death by that signal.
    program.signal(SIGSTOP);
    ASSERT_TRUE(wait_stopped(program.pid()));
    program.signal(SIGINT);
    program.signal(SIGTERM);
    program.signal(SIGCONT);
    auto code = program.wait(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_TRUE(*code == 130 || *code == 143) << "exit code " << *code << "\n" << program.err();
}

TEST(Quitting, AQuitClosesTheStatisticsDatabase) {
    testing::TempDir data;
    const fs::path db = data / "app.qivo" / "stats.db";
    const fs::path wal = db.string() + "-wal";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        testing::ChildProcess program(QIVO_EXE, {}, testing::app_env(data.path().string()));
        ASSERT_TRUE(program.wait_for_stderr("running headless", 30s)) << program.err();
        // The schema and its migrations are written through the journal at
        // every start.
        for (int i = 0; i < 300 && !fs::exists(wal); ++i) std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(fs::exists(wal)) << program.err();

        program.signal(SIGTERM);
        auto code = program.wait(10s);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0) << program.err();
        EXPECT_FALSE(fs::exists(wal)) << "the journal was left beside the database";
        EXPECT_FALSE(fs::exists(db.string() + "-shm"));

        // Everything the journal held is in the file itself.
        auto conn = SqliteConnection::open(db, SqliteOpen::read_write);
        ASSERT_TRUE(conn) << conn.error();
        auto check = conn->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check) << check.error();
        ASSERT_TRUE(check->step().value_or(false));
        EXPECT_EQ(check->row().text(0).value_or(""), "ok");
        EXPECT_GT(conn->query_int64("SELECT count(*) FROM sqlite_master WHERE type = 'table'").value_or(0), 10);
    }
}

}  // namespace
}  // namespace qivo
