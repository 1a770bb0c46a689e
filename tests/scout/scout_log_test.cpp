/*
 * Checks the scout log on real files in a temp folder: the stamp and mode of what is appended, the
 * moment of rotation, and a link in the log's place. A manual clock makes the stamps, and so the
 * line lengths, exact.
 */
#include "scout/scout_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

namespace fs = std::filesystem;
using qivo::testing::read_file;
using qivo::testing::write_file;

class ScoutLog : public ::testing::Test {
protected:
    fs::path log() const { return tmp_ / "qivo" / std::string(kScoutLogFile); }
    fs::path rotated() const { return log().string() + ".1"; }

    qivo::testing::TempDir tmp_;
    // Points the log's folder into tmp_, so it must be declared after it.
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    ManualClock clock_;
};

TEST_F(ScoutLog, AppendsStampedLinesToAPrivateFile) {
    roster_log("first", clock_);
    clock_.advance(std::chrono::seconds(5));
    roster_log("second \u2014 line", clock_);
    EXPECT_EQ(scout_log_path(), log());
    EXPECT_EQ(read_file(log()), "[1700000000] first\n[1700000005] second \u2014 line\n");
    struct stat st {};
    ASSERT_EQ(::stat(log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ScoutLog, RotatesAtFiveMebibytesKeepingOneOldFile) {
    roster_log("x", clock_);  // makes the folder
    // 10 bytes are free, and "[1700000000] short" with its line feed takes 12 + 1 + 5 + 1 = 19.
    const std::string full(kScoutLogRotateBytes - 10, 'a');
    write_file(log(), full);
    write_file(rotated(), "older");
    roster_log("short", clock_);  // 19 more bytes would pass 5 MiB
    // The full log has replaced "older", so a single old file remains.
    EXPECT_EQ(read_file(rotated()), full);
    EXPECT_EQ(read_file(log()), "[1700000000] short\n");

    write_file(log(), std::string(kScoutLogRotateBytes - 19, 'b'));
    roster_log("fits!", clock_);  // exactly 19 bytes reach the limit
    // Reaching the limit exactly does not rotate; only passing it does.
    EXPECT_EQ(read_file(rotated()), full);
    EXPECT_EQ(fs::file_size(log()), kScoutLogRotateBytes);
}

TEST_F(ScoutLog, NeverWritesThroughALink) {
    roster_log("x", clock_);
    const auto target = tmp_ / "elsewhere.txt";
    write_file(target, "keep");
    fs::remove(log());
    // The link takes the log's own name, so an ordinary append would change the target.
    fs::create_symlink(target, log());
    roster_log("through the link?", clock_);
    EXPECT_EQ(read_file(target), "keep");
}

}  // namespace
}  // namespace qivo::scout
