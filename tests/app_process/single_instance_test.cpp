// Two real processes on one data folder: the second start hands over.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/single_instance.hpp"
#include "support/name_listener.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::EnvChange;
using testing::TempDir;

TEST(SingleInstance, SecondStartShowsTheRunningMainWindowAndExits) {
    TempDir data;
    // Both starts get this one environment and so the same data folder, which is what makes the
    // second find the first.
    EnvChange env = testing::app_env(data.path().string());
    env.set["QIVO_SHELL_TRACE"] = "1";

    ChildProcess first(QIVO_EXE, {}, env);
    // The second start must wait for this line. Launched earlier, it could win the race for the
    // folder and become the instance itself.
    ASSERT_TRUE(first.wait_for_stderr("[shell] create_tray qivo-tray", 30s)) << first.err();

    auto second = testing::run_process(QIVO_EXE, {"--some", "argument"}, env, 30s);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    // An exit code of 0 would not prove a hand-over alone: a start that goes on by itself prints
    // this text, as the last test shows.
    EXPECT_EQ(second.err.find("running headless"), std::string::npos) << "the second start became an instance";

    // Focus is the last step of the expected sequence, so the copy of stderr taken after it holds
    // the earlier steps too.
    ASSERT_TRUE(first.wait_for_stderr("[shell] focus main", 30s)) << first.err();
    std::string err = first.err();
    auto second_at = err.find("[shell] second_instance");
    // Each search starts where the previous one matched, so window lines from before the hand-over
    // don't count. A missing step gives npos, which carries into the later searches and makes a
    // comparison below fail.
    auto show_at = err.find("[shell] show main", second_at);
    auto unmin_at = err.find("[shell] unminimize main", show_at);
    auto focus_at = err.find("[shell] focus main", unmin_at);
    EXPECT_NE(second_at, std::string::npos);
    EXPECT_LT(show_at, unmin_at);
    EXPECT_LT(unmin_at, focus_at);
    EXPECT_NE(focus_at, std::string::npos);

    first.signal(SIGINT);
    EXPECT_EQ(first.wait(30s), 0);
}

TEST(SingleInstance, HandlerReceivesArgumentsAndFolder) {
    TempDir data;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> got_args;
    std::string got_cwd;
    // The primary's own arguments and folder differ from those handed over below, so a handler
    // given the wrong set would be noticed. The captured locals are declared earlier and therefore
    // outlive `primary`.
    auto primary = platform::SingleInstance::acquire(data.path(), {"first"}, "/a", [&](auto args, auto cwd) {
        std::lock_guard lock(mu);
        got_args = std::move(args);
        got_cwd = std::move(cwd);
        cv.notify_all();
    });
    ASSERT_TRUE(primary.has_value()) << primary.error();
    ASSERT_EQ(primary->first, platform::SingleInstance::Outcome::Primary);

    // The space and the empty last argument check that the borders between arguments survive the
    // hand-over.
    auto second = platform::SingleInstance::acquire(data.path(), {"qivo", "x y", ""}, "/some/dir", nullptr);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->first, platform::SingleInstance::Outcome::HandedOver);

    std::unique_lock lock(mu);
    // The predicate also covers a handler that ran before this wait began. The folder is set last
    // under the lock, so once it is filled the arguments are there too.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !got_cwd.empty(); }));
    EXPECT_EQ(got_args, (std::vector<std::string>{"qivo", "x y", ""}));
    EXPECT_EQ(got_cwd, "/some/dir");
}

TEST(SingleInstance, OtherDataFolderIsAnotherInstance) {
    TempDir a, b;
    auto first = platform::SingleInstance::acquire(a.path(), {}, "/", nullptr);
    auto second = platform::SingleInstance::acquire(b.path(), {}, "/", nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->first, platform::SingleInstance::Outcome::Primary);
    EXPECT_EQ(second->first, platform::SingleInstance::Outcome::Primary);
}

// Another user listening on the instance name (anyone can guess it from the
// data folder) neither stops the start nor receives its arguments.
TEST(SingleInstance, AListenerOfAnotherUserDoesNotStopTheStart) {
    if (::getuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    TempDir data;
    // The name has to come from the `app.qivo` folder inside the data home, the one the program
    // uses, or the two would not collide.
    testing::NameListener squatter(platform::SingleInstance::socket_name(data.path() / "app.qivo"), 65534);
    ASSERT_TRUE(squatter.listening());

    ChildProcess program(QIVO_EXE, {"--private-argument"}, testing::app_env(data.path().string()));
    ASSERT_TRUE(program.wait_for_stderr("running headless", 30s)) << program.err();
    EXPECT_NE(program.err().find("Qivo single_instance: the instance name is held by a process of another user; "
                                 "starting on its own"),
              std::string::npos)
        << program.err();
    EXPECT_EQ(squatter.received(10s), 0L);

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0);
}

}  // namespace
}  // namespace qivo
