// A match the game ends while stats.db will not take it (another program
// holds its write lock, the disk is full) is held, in memory and in the file
// beside the database, and stored once as soon as the database takes it; a
// later match waits behind it so that the history keeps their order.
#include "stats/held_matches.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/match_recorder.hpp"
#include "stats/match_tracker.hpp"
#include "stats/stats_db.hpp"
#include "support/eventually.hpp"
#include "support/match_posts.hpp"
#include "support/temp_dir.hpp"

namespace qivo::stats::held_matches_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr const char* kSelf = "76561198000000001";
constexpr std::int64_t kStart = 1'700'000'000;

// Another program's connection to the same file holding its write lock.
class OtherWriter {
public:
    explicit OtherWriter(const fs::path& db) {
        auto opened = SqliteConnection::open(db, SqliteOpen::read_write);
        EXPECT_TRUE(opened) << opened.error();
        if (!opened) return;
        conn_ = std::move(*opened);
        auto begun = conn_.exec("BEGIN IMMEDIATE");
        EXPECT_TRUE(begun) << begun.error();
    }
    void release() {
        auto done = conn_.exec("ROLLBACK");
        EXPECT_TRUE(done) << done.error();
    }

private:
    SqliteConnection conn_;
};

// A small file system of the test's own: a tmpfs, in a mount namespace of
// this process's own where it can have one.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : at_(at) {
        if (::unshare(CLONE_NEWNS) == 0) (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8m,mode=0700") != 0) failure_ = os_error_text(errno);
    }
    ~SmallDisk() {
        if (failure_.empty()) (void)::umount2(at_.c_str(), MNT_DETACH);
    }
    const std::string& failure() const { return failure_; }

    // Fills what is left of it.
    void fill() {
        std::FILE* f = std::fopen((at_ / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    void free_space() { fs::remove(at_ / "filler"); }

private:
    fs::path at_;
    std::string failure_;
};

class HeldMatchesTest : public ::testing::Test {
protected:
    void TearDown() override { app_.reset(); }

    void open(const fs::path& dir) {
        dir_ = dir;
        auto opened = open_stats_db(dir);
        ASSERT_TRUE(opened) << opened.error();
        db_ = *opened;
        app_->states().put(db_);
        app_->states().put(recorder_);
        held_ = HeldMatches::load(held_file(), db_);
        app_->states().put(held_);
        tracker_ = std::make_shared<MatchTracker>(held_);
        app_->states().put(tracker_);
    }
    fs::path db_file() const { return dir_ / "stats.db"; }
    fs::path held_file() const { return dir_ / std::string(kHeldMatchesFileName); }

    json post(const std::string& phase, int round, int ct, int t, const json& round_block = json::object()) {
        return qivo::testing::user_post(kSelf, map_, phase, round, ct, t, round_block);
    }
    // Each post is whole, so its own round winner is the merged state's.
    void follow(const json& p) {
        std::optional<std::string> winner;
        if (auto r = p.find("round"); r != p.end() && r->is_object() && r->contains("win_team"))
            winner = (*r)["win_team"].get<std::string>();
        tracker_->follow(*app_, p, winner);
    }
    // Three rounds won 2 : 1 up to the first gameover post.
    void play() {
        follow(post("warmup", 0, 0, 0));
        follow(post("live", 1, 1, 0, {{"phase", "over"}, {"win_team", "CT"}}));
        follow(post("live", 2, 1, 1, {{"phase", "over"}, {"win_team", "T"}}));
        follow(post("gameover", 3, 1, 1, {{"phase", "over"}, {"win_team", "CT"}}));
    }
    void final_score() { follow(post("gameover", 3, 2, 1, {{"phase", "over"}, {"win_team", "CT"}})); }

    struct Row {
        std::string map;
        std::int64_t self, enemy, rounds, ended_at;
    };
    std::vector<Row> rows() {
        std::vector<Row> out;
        auto lock = db_->lock();
        auto stmt = lock->prepare("SELECT map, score_self, score_enemy, rounds_played, ended_at FROM matches ORDER BY id");
        EXPECT_TRUE(stmt);
        (void)stmt->for_each_row([&](const SqliteRow& r) {
            out.push_back({r.text(0).value_or(""), r.int64(1).value_or(-1), r.int64(2).value_or(-1),
                           r.int64(3).value_or(-1), r.int64(4).value_or(-1)});
        });
        return out;
    }
    // The last payload of an event.
    json last(const char* event) {
        json out;
        for (const auto& e : shell_.events())
            if (e.event == event) out = json::parse(e.payload);
        return out;
    }
    // Lets the retries run (each waits longer than the one before) until
    // `done` holds.
    bool retried_until(const std::function<bool()>& done) {
        return qivo::testing::eventually([&] {
            clock_.advance(kHeldLongestRetry);
            return done();
        });
    }

    std::string map_ = "de_nuke";
    fs::path dir_;
    ManualClock clock_{Clock::WallTime{std::chrono::seconds{kStart}}};
    platform::HeadlessShell shell_;
    std::unique_ptr<app::App> app_ = std::make_unique<app::App>(shell_, web::AppContext{}, clock_);
    std::shared_ptr<StatsDb> db_;
    std::shared_ptr<MatchRecorder> recorder_ = std::make_shared<MatchRecorder>();
    std::shared_ptr<HeldMatches> held_;
    std::shared_ptr<MatchTracker> tracker_;
    qivo::testing::TempDir temp_;
};

// Another program holds the write lock across the final score and across
// the next match: both wait, in the file too, and are stored once each, in
// the order they were played and with the times they ended, once the lock
// goes; a later start finds nothing more to store.
TEST_F(HeldMatchesTest, MatchesEndedUnderAnotherProgramsLockAreStoredOnceWhenItGoes) {
    ASSERT_NO_FATAL_FAILURE(open(temp_ / "data"));
    play();
    OtherWriter other(db_file());
    const std::int64_t first_end = unix_now_secs(clock_);
    final_score();
    EXPECT_TRUE(rows().empty());
    const json shown = last(kRecordingEvent);
    EXPECT_EQ(shown["held"], true) << shown;
    EXPECT_EQ(shown["failure"], "database is locked") << shown;
    json waiting = last(kHeldMatchesEvent);
    ASSERT_EQ(waiting["matches"].size(), 1u) << waiting;
    EXPECT_EQ(waiting["matches"][0]["map"], "de_nuke");
    EXPECT_EQ(waiting["matches"][0]["endedAt"], first_end);
    EXPECT_EQ(waiting["matches"][0]["reason"], "database is locked");
    EXPECT_TRUE(waiting["fileFailure"].is_null()) << waiting;
    // Kept on disk, so that a quit or a crash keeps it.
    auto kept = qivo::testing::read_file(held_file());
    ASSERT_TRUE(kept);
    EXPECT_EQ(json::parse(*kept)["matches"].size(), 1u);

    // The next match, still under the lock, waits behind the first.
    clock_.advance(std::chrono::minutes(1));
    map_ = "de_inferno";
    play();
    final_score();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(last(kHeldMatchesEvent)["matches"].size(), 2u);

    other.release();
    ASSERT_TRUE(retried_until([&] { return rows().size() == 2; })) << last(kHeldMatchesEvent);
    const auto stored = rows();
    EXPECT_EQ(stored[0].map, "de_nuke");
    EXPECT_EQ(stored[0].ended_at, first_end) << "stored with the time the match ended";
    EXPECT_EQ(stored[1].map, "de_inferno");
    for (const Row& r : stored) {
        EXPECT_EQ(r.self, 2);
        EXPECT_EQ(r.enemy, 1);
        EXPECT_EQ(r.rounds, 3);
    }
    EXPECT_TRUE(qivo::testing::eventually([&] { return last(kHeldMatchesEvent)["matches"].empty(); }));
    EXPECT_FALSE(fs::exists(held_file()));

    // Nothing is stored again: not by the quit, not by a later start.
    tracker_->finish_held(*app_);
    clock_.advance(kHeldLongestRetry * 4);
    auto again = HeldMatches::load(held_file(), db_);
    EXPECT_EQ(again->store_held(*app_, StoreOptions{}), 0u);
    EXPECT_EQ(rows().size(), 2u);
}

// A run that ended (quit or crash) with a match held leaves it in the file;
// the next start stores it once, even where the run before had stored it
// and could no longer say so.
TEST_F(HeldMatchesTest, AMatchKeptInTheFileIsStoredOnceAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(open(temp_ / "data"));
    play();
    {
        OtherWriter other(db_file());
        final_score();
        other.release();
    }
    tracker_->finish_held(*app_);  // the quit: no retry after it
    ASSERT_TRUE(fs::exists(held_file()));
    const std::string kept = *qivo::testing::read_file(held_file());
    EXPECT_TRUE(rows().empty());

    // The next start.
    auto next = HeldMatches::load(held_file(), db_);
    EXPECT_EQ(next->store_held(*app_, StoreOptions{.tell_others = false}), 1u);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].self, 2);
    EXPECT_FALSE(fs::exists(held_file()));

    // The same file once more, as a crash right after the store would leave it.
    qivo::testing::write_file(held_file(), kept);
    auto after_crash = HeldMatches::load(held_file(), db_);
    (void)after_crash->store_held(*app_, StoreOptions{});
    EXPECT_EQ(rows().size(), 1u) << "stored twice";
    EXPECT_TRUE(after_crash->empty());
    EXPECT_FALSE(fs::exists(held_file()));
}

// The disk is full when the game sends the final score: the match waits in
// memory (the file cannot be written either, and the window is told so), and
// is stored once space is freed.
TEST_F(HeldMatchesTest, AMatchEndedOnAFullDiskIsStoredOnceThereIsRoom) {
    const fs::path at = temp_ / "disk";
    fs::create_directories(at);
    SmallDisk disk(at);
    if (!disk.failure().empty()) GTEST_SKIP() << "no small file system can be mounted here: " << disk.failure();
    ASSERT_NO_FATAL_FAILURE(open(at / "data"));
    {
        // The journal emptied, so that the finish must grow it.
        auto lock = db_->lock();
        ASSERT_TRUE(lock->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    play();
    ASSERT_NO_FATAL_FAILURE(disk.fill());
    final_score();
    EXPECT_TRUE(rows().empty());
    json waiting = last(kHeldMatchesEvent);
    ASSERT_EQ(waiting["matches"].size(), 1u) << waiting;
    EXPECT_EQ(waiting["matches"][0]["reason"], "database or disk is full");
    EXPECT_TRUE(waiting["fileFailure"].is_string()) << waiting;
    EXPECT_EQ(last(kRecordingEvent)["held"], true);

    disk.free_space();
    ASSERT_TRUE(retried_until([&] { return rows().size() == 1; })) << last(kHeldMatchesEvent);
    EXPECT_EQ(rows()[0].self, 2);
    EXPECT_TRUE(qivo::testing::eventually([&] { return last(kHeldMatchesEvent)["matches"].empty(); }));
    clock_.advance(kHeldLongestRetry * 4);
    EXPECT_EQ(rows().size(), 1u);
}

// A file that does not read is set aside beside it, never thrown away.
TEST_F(HeldMatchesTest, AnUnreadableFileIsSetAside) {
    ASSERT_NO_FATAL_FAILURE(open(temp_ / "data"));
    qivo::testing::write_file(held_file(), "{\"matches\": [ half");
    auto loaded = HeldMatches::load(held_file(), db_);
    EXPECT_TRUE(loaded->empty());
    EXPECT_FALSE(fs::exists(held_file()));
    fs::path aside = held_file();
    aside += ".unreadable";
    EXPECT_EQ(qivo::testing::read_file(aside).value_or(""), "{\"matches\": [ half");
}

}  // namespace
}  // namespace qivo::stats::held_matches_test
