/*
 * Checks the program's start: the web view's environment variable, the stack on which the context
 * is built, and the exit code when building it fails.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>

#include "program/application.hpp"

namespace qivo {
namespace {

using program::kWebviewArgs;
using program::kWebviewArgsVar;

TEST(AppStart, BrowserArgumentsAreSetOnlyWhenAbsent) {
    struct Case {
        const char* name;
        const char* before;  // null: absent
        std::string after;
    } cases[] = {
        {"absent", nullptr, std::string(kWebviewArgs)},
        {"present", "--custom", "--custom"},
        {"present but empty", "", ""},
    };
    // A variable set to an empty text counts as present and must stay empty; only the null case
    // unsets it first.
    for (const auto& c : cases) {
        if (c.before)
            ::setenv(kWebviewArgsVar, c.before, 1);
        else
            ::unsetenv(kWebviewArgsVar);
        program::prepare_webview_environment();
        const char* v = std::getenv(kWebviewArgsVar);
        // Stops the test here, since building a std::string from a null pointer is undefined.
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(std::string(v), c.after) << c.name;
    }
    ::unsetenv(kWebviewArgsVar);
    // Pins the length of the default arguments, so a changed character count shows up here.
    EXPECT_EQ(kWebviewArgs.size(), 93u);
}

TEST(AppStart, ContextIsBuiltOnAnEightMebibyteStack) {
    std::size_t stack = 0;
    // The callback measures the stack of the thread it runs on, then builds the real context
    // there.
    auto built = program::build_context_on_large_stack([&]() -> Result<web::AppContext> {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return web::generate_context();
    });
    // Two layers are checked in turn, because the inner result can be read only when the outer one
    // holds a value.
    ASSERT_TRUE(built.has_value());
    ASSERT_TRUE(built->has_value());
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_EQ((*built)->identifier, "app.qivo");
    ASSERT_FALSE((*built)->windows.empty());
    EXPECT_EQ((*built)->windows.front().label, "main");
    const auto& icon = (*built)->default_window_icon;
    EXPECT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4);
    EXPECT_GT(icon.width, 0u);
}

TEST(AppStartDeathTest, FailedContextExitsWith101) {
    // This style runs the test binary anew for the child process instead of going on directly
    // after a fork, which suits code that may start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program::RunOptions options;
    options.generate_context = []() -> Result<web::AppContext> { return fail("context generator broke"); };
    // The text is matched against what the child writes to standard error, so both the exit code
    // and the generator's own message are checked.
    EXPECT_EXIT(program::run(options), ::testing::ExitedWithCode(101),
                "the generated context failed during creation: context generator broke");
}

}  // namespace
}  // namespace qivo
