#include "platform/event_listeners.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_shell.hpp"

namespace qivo::platform {
namespace {

using namespace std::chrono_literals;

// What the handlers got, with a wait for a given count.
WindowConfig main_window() {
    WindowConfig config;
    config.label = "main";
    config.url = "index.html";
    return config;
}

class Seen {
public:
    void add(std::string text) {
        {
            std::lock_guard lock(mu_);
            items_.push_back(std::move(text));
            threads_.push_back(std::this_thread::get_id());
        }
        cv_.notify_all();
    }
    std::vector<std::string> wait_for(std::size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, 10s, [&] { return items_.size() >= n; });
        return items_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mu_);
        return threads_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> items_;
    std::vector<std::thread::id> threads_;
};

TEST(ShellEventListeners, ProgramAndPageEventsReachTheirHandlersInOrderOffTheCallingThread) {
    HeadlessShell shell;
    ASSERT_TRUE(shell.create_window(main_window()));
    Seen seen;
    shell.listen("deck:config", [&](const std::string& p) { seen.add("config " + p); });
    shell.listen("deck:config", [&](const std::string& p) { seen.add("config2 " + p); });
    shell.listen("other", [&](const std::string& p) { seen.add("other " + p); });

    ASSERT_TRUE(shell.emit("deck:config", R"({"a":1})"));
    // The page's value is parsed and written again: compact text.
    ASSERT_TRUE(shell.page_emit("main", "deck:config", R"( { "b" : [ 1, 2 ], "c" : "\u00e9" } )"));
    ASSERT_TRUE(shell.page_emit("main", "deck:config", "null"));
    ASSERT_TRUE(shell.emit("unheard", "1"));

    EXPECT_EQ(seen.wait_for(6), (std::vector<std::string>{
                                    R"(config {"a":1})", R"(config2 {"a":1})",
                                    "config {\"b\":[1,2],\"c\":\"\xc3\xa9\"}", "config2 {\"b\":[1,2],\"c\":\"\xc3\xa9\"}",
                                    "config null", "config2 null"}));
    for (auto id : seen.threads()) EXPECT_NE(id, std::this_thread::get_id());
    // The program's emit still goes to the pages too.
    ASSERT_EQ(shell.events().size(), 2u);
}

TEST(ShellEventListeners, PageEventsOfAMissingWindowAPageOutsideTheProgramOrNotJsonAreRefused) {
    HeadlessShell shell;
    ASSERT_TRUE(shell.create_window(main_window()));
    Seen seen;
    shell.listen("e", [&](const std::string& p) { seen.add(p); });

    auto missing = shell.page_emit("nowhere", "e", "1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "window not found: nowhere");
    auto bad = shell.page_emit("main", "e", "{oops");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "the event payload is not JSON");
    // A failed program emit is not delivered either.
    shell.fail_operation("emit", "e");
    EXPECT_FALSE(shell.emit("e", "2"));

    // A window pointed at a page outside the program neither emits nor
    // calls, and gets its own page back once it shows one again.
    WindowConfig lens = main_window();
    lens.label = "lens";
    lens.url = "http://127.0.0.1:9/lens/idle";
    ASSERT_TRUE(shell.create_window(lens));
    auto outside = shell.page_emit("lens", "e", "4");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "the window shows a page outside the program");
    auto call = shell.invoke("global_shortcut_unregister_all", "{}", "lens");
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.json, "\"the window shows a page outside the program\"");
    ASSERT_TRUE(shell.navigate("lens", "qivo://app/index.html"));
    EXPECT_TRUE(shell.invoke("global_shortcut_unregister_all", "{}", "lens").ok);
    ASSERT_TRUE(shell.navigate("main", "https://example.invalid/"));
    EXPECT_FALSE(shell.page_emit("main", "e", "5"));
    ASSERT_TRUE(shell.page_emit("lens", "e", "3"));
    EXPECT_EQ(seen.wait_for(1), std::vector<std::string>{"3"});
}

TEST(ShellEventListeners, UnlistenWaitsForACallUnderWayAndNothingComesAfterIt) {
    HeadlessShell shell;
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    const auto id = shell.listen("slow", [&](const std::string&) {
        if (calls.fetch_add(1) == 0) {
            entered.set_value();
            std::this_thread::sleep_for(50ms);
            finished = true;
        }
    });
    ASSERT_TRUE(shell.emit("slow", "1"));
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    shell.unlisten(id);
    // The owner of the handler may go now: its call has ended.
    EXPECT_TRUE(finished.load());
    ASSERT_TRUE(shell.emit("slow", "2"));

    // A later handler sees that event; the removed one never does.
    Seen seen;
    shell.listen("slow", [&](const std::string& p) { seen.add(p); });
    ASSERT_TRUE(shell.emit("slow", "3"));
    EXPECT_EQ(seen.wait_for(1), std::vector<std::string>{"3"});
    EXPECT_EQ(calls.load(), 1);
    shell.unlisten(id);  // unknown by now: ignored
}

TEST(ShellEventListeners, HandlersMayRemoveThemselvesOrOthersAndAFailingOneStopsNothing) {
    HeadlessShell shell;
    Seen seen;
    std::uint64_t self = 0;
    std::uint64_t later = 0;
    self = shell.listen("e", [&](const std::string& p) {
        seen.add("self " + p);
        shell.unlisten(self);   // no wait on its own call
        shell.unlisten(later);  // not yet called for this event: skipped
    });
    shell.listen("e", [&](const std::string&) { throw std::runtime_error("handler failed"); });
    later = shell.listen("e", [&](const std::string& p) { seen.add("later " + p); });
    shell.listen("e", [&](const std::string& p) { seen.add("last " + p); });

    ASSERT_TRUE(shell.emit("e", "1"));
    ASSERT_TRUE(shell.emit("e", "2"));
    EXPECT_EQ(seen.wait_for(3), (std::vector<std::string>{"self 1", "last 1", "last 2"}));
}

TEST(ShellEventListeners, AFullQueueDropsTheOldestEventsAndCountsThem) {
    EventListeners listeners(2);
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    Seen seen;
    listeners.listen("e", [&](const std::string& p) {
        if (p == "0") {
            entered.set_value();
            released.wait();
        }
        seen.add(p);
    });
    listeners.publish("e", "0");
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    for (int i = 1; i <= 5; ++i) listeners.publish("e", std::to_string(i));
    listeners.publish("unheard", "x");  // no handler: not queued, not counted
    EXPECT_EQ(listeners.dropped(), 3u);
    release.set_value();
    EXPECT_EQ(seen.wait_for(3), (std::vector<std::string>{"0", "4", "5"}));
}

}  // namespace
}  // namespace qivo::platform
