#include "core/panic.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>

namespace qivo {
namespace {

// Reached through a pointer, so the compiler cannot see that the throw ends
// the process.
void (*volatile g_thrower)() = [] { throw PanicError("assumption broken"); };
void call_noexcept() noexcept { g_thrower(); }

// A failure that bypasses every guard still reaches the hook, with its text,
// and the process still ends by abort as before.
TEST(TerminateReport, CrashesOutsideAGuardGoThroughTheHookThenAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void()> crash;
        const char* expected;  // on standard error, from the hook
    } cases[] = {
        {"an exception escaping a thread",
         [] { std::thread([] { throw std::runtime_error("escaped boom"); }).join(); },
         "hooked thread '<unnamed>': escaped boom"},
        {"a broken assumption leaving a noexcept function on the main thread", [] { call_noexcept(); },
         "hooked thread 'main': assumption broken"},
        {"a direct call", [] { std::terminate(); },
         "hooked thread 'main': terminate called without an active exception"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                replace_panic_hook([](const PanicInfo& info) {
                    std::fprintf(stderr, "hooked thread '%.*s': %.*s\n", static_cast<int>(info.thread.size()),
                                 info.thread.data(), static_cast<int>(info.message.size()), info.message.data());
                });
                install_terminate_report();
                c.crash();
            },
            ::testing::KilledBySignal(SIGABRT), c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace qivo
