// Quitting the real program: bounded even with a usage report stuck on a
// service that never answers, a second signal ends it at once, a quit
// leaves the statistics database closed, and a match the game just ended
// is kept by a quit that follows at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/sqlite.hpp"
#include "support/game_link.hpp"
#include "support/http_client.hpp"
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

// The user's posts of a short match as the game sends them: warmup, two
// rounds won one each, then the last round won by the user's side (CT)
// ending the map with "gameover" at the old score, and the final score one
// post later.
class ShortMatch {
public:
    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kSelf = "76561198000000001";
    explicit ShortMatch(std::uint16_t port) : port_(port) {}

    void post(const std::string& phase, int round, int ct, int t, const nlohmann::json& round_block) const {
        const nlohmann::json body = {
            {"auth", {{"token", kToken}}},
            {"provider", {{"name", "Counter-Strike 2"}, {"appid", 730}, {"steamid", kSelf}}},
            {"map", {{"mode", "competitive"}, {"name", "de_mirage"}, {"phase", phase}, {"round", round},
                     {"team_ct", {{"score", ct}}}, {"team_t", {{"score", t}}}}},
            {"round", round_block},
            {"player", {{"steamid", kSelf}, {"name", "player"}, {"team", "CT"}, {"activity", "playing"},
                        {"state", {{"health", 100}, {"round_totaldmg", 100}, {"round_killhs", 1}}},
                        {"match_stats", {{"kills", 7}, {"assists", 1}, {"deaths", 2}, {"mvps", 2}, {"score", 16}}}}}};
        auto reply = testing::http_request(port_, "POST", "/", body.dump());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
    }
    // Up to the first "gameover" post. The game link answers only once the
    // statistics are ready: the first post, sent as soon as the port
    // answers, begins the match (its session is stored).
    void play_to_gameover(const fs::path& db) const {
        post("warmup", 0, 0, 0, nlohmann::json::object());
        auto conn = SqliteConnection::open(db, SqliteOpen::read_only);
        ASSERT_TRUE(conn) << conn.error();
        ASSERT_GT(conn->query_int64("SELECT COUNT(*) FROM sessions").value_or(0), 0)
            << "the first post after the start began no match";
        post("live", 0, 0, 0, {{"phase", "freezetime"}});
        post("live", 0, 0, 0, {{"phase", "live"}});
        post("live", 1, 1, 0, {{"phase", "over"}, {"win_team", "CT"}});
        post("live", 1, 1, 0, {{"phase", "freezetime"}});
        post("live", 1, 1, 0, {{"phase", "live"}});
        post("live", 2, 1, 1, {{"phase", "over"}, {"win_team", "T"}});
        post("live", 2, 1, 1, {{"phase", "freezetime"}});
        post("live", 2, 1, 1, {{"phase", "live"}});
        post("gameover", 3, 1, 1, {{"phase", "over"}, {"win_team", "CT"}});
    }
    void final_score() const { post("gameover", 3, 2, 1, {{"phase", "over"}, {"win_team", "CT"}}); }

private:
    std::uint16_t port_;
};

// Settings of a fresh data folder whose game link takes the short match's
// token on the game's port.
void write_game_link_settings(const testing::TempDir& data) {
    testing::write_file(data / "app.qivo" / "qivo.json",
                        nlohmann::json{{"gsi", {{"installed", true}, {"port", 42775}, {"token", ShortMatch::kToken}}}}
                            .dump());
}

// A quit right after the game ended the match keeps it, with the final
// score, whether the game sent its final score's post or the player left
// before it; the quit still ends with the journal in the database.
TEST(Quitting, AQuitRightAfterTheMatchKeepsIt) {
    for (const bool final_score_sent : {true, false}) {
        SCOPED_TRACE(final_score_sent ? "after the final score's post" : "after the first gameover post only");
        testing::TempDir data;
        const fs::path db = data / "app.qivo" / "stats.db";
        write_game_link_settings(data);
        testing::ChildProcess program(QIVO_EXE, {}, testing::app_env(data.path().string()));
        auto port = testing::wait_for_game_link(program);
        ASSERT_TRUE(port.has_value()) << program.err();
        ShortMatch match(*port);
        ASSERT_NO_FATAL_FAILURE(match.play_to_gameover(db));
        if (final_score_sent) match.final_score();

        program.signal(SIGTERM);
        auto code = program.wait(10s);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0) << program.err();
        EXPECT_FALSE(fs::exists(db.string() + "-wal")) << "the journal was left beside the database";
        EXPECT_FALSE(fs::exists(db.string() + "-shm"));

        auto conn = SqliteConnection::open(db, SqliteOpen::read_write);
        ASSERT_TRUE(conn) << conn.error();
        auto stmt = conn->prepare("SELECT map, score_self, score_enemy, result, rounds_played, kills FROM matches");
        ASSERT_TRUE(stmt) << stmt.error();
        ASSERT_TRUE(stmt->step().value_or(false)) << "no match was kept\n" << program.err();
        const SqliteRow row = stmt->row();
        EXPECT_EQ(row.text(0).value_or(""), "de_mirage");
        EXPECT_EQ(row.int64(1).value_or(-1), 2);
        EXPECT_EQ(row.int64(2).value_or(-1), 1);
        EXPECT_EQ(row.text(3).value_or(""), "win");
        EXPECT_EQ(row.int64(4).value_or(-1), 3);
        EXPECT_EQ(row.int64(5).value_or(-1), 7);
        EXPECT_FALSE(stmt->step().value_or(true)) << "the match was kept once";
    }
}

// The matches stored, as (map, own score, other score, rounds) rows.
std::vector<std::string> stored_matches(const fs::path& db) {
    std::vector<std::string> out;
    auto conn = SqliteConnection::open(db, SqliteOpen::read_only);
    if (!conn) return out;
    auto stmt = conn->prepare("SELECT map, score_self, score_enemy, rounds_played FROM matches ORDER BY id");
    if (!stmt) return out;
    (void)stmt->for_each_row([&](const SqliteRow& r) {
        out.push_back(r.text(0).value_or("") + " " + std::to_string(r.int64(1).value_or(-1)) + "-" +
                      std::to_string(r.int64(2).value_or(-1)) + " in " + std::to_string(r.int64(3).value_or(-1)));
    });
    return out;
}

// The game's first post after a start, sent as soon as the game link
// answers, begins the match: the link answers only once what records the
// posts is ready.
TEST(Quitting, TheFirstPostAfterAStartBeginsTheMatch) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("start " + std::to_string(run + 1));
        testing::TempDir data;
        const fs::path db = data / "app.qivo" / "stats.db";
        write_game_link_settings(data);
        testing::ChildProcess program(QIVO_EXE, {}, testing::app_env(data.path().string()));
        auto port = testing::wait_for_game_link(program);
        ASSERT_TRUE(port.has_value()) << program.err();
        ShortMatch match(*port);
        ASSERT_NO_FATAL_FAILURE(match.play_to_gameover(db)) << program.err();
        program.signal(SIGTERM);
        ASSERT_TRUE(program.wait(10s).has_value());
    }
}

// Another program holds stats.db's write lock when the game sends the final
// score, and the program is quit before the lock goes: the match waits in
// the file beside the database, and the next start stores it, once.
TEST(Quitting, AMatchEndedUnderAnotherProgramsLockIsStoredOnceAfterAQuit) {
    testing::TempDir data;
    const fs::path db = data / "app.qivo" / "stats.db";
    const fs::path held = data / "app.qivo" / "stats-held.json";
    write_game_link_settings(data);
    {
        testing::ChildProcess program(QIVO_EXE, {}, testing::app_env(data.path().string()));
        auto port = testing::wait_for_game_link(program);
        ASSERT_TRUE(port.has_value()) << program.err();
        ShortMatch match(*port);
        ASSERT_NO_FATAL_FAILURE(match.play_to_gameover(db));

        auto other = SqliteConnection::open(db, SqliteOpen::read_write);
        ASSERT_TRUE(other) << other.error();
        ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
        match.final_score();
        for (int i = 0; i < 300 && !fs::exists(held); ++i) std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(fs::exists(held)) << "the finish was not kept\n" << program.err();

        program.signal(SIGTERM);
        auto code = program.wait(10s);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0) << program.err();
        EXPECT_TRUE(stored_matches(db).empty());
        ASSERT_TRUE(other->exec("ROLLBACK"));
    }
    EXPECT_TRUE(fs::exists(held)) << "the quit lost the held match";

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("start " + std::to_string(run + 2));
        testing::ChildProcess program(QIVO_EXE, {}, testing::app_env(data.path().string()));
        // The game link answers once the statistics are ready.
        ASSERT_TRUE(testing::wait_for_game_link(program).has_value()) << program.err();
        program.signal(SIGTERM);
        auto code = program.wait(10s);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0) << program.err();
        EXPECT_EQ(stored_matches(db), std::vector<std::string>{"de_mirage 2-1 in 3"}) << program.err();
        EXPECT_FALSE(fs::exists(held));
    }
}

}  // namespace
}  // namespace qivo
