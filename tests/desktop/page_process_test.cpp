// The real window whose page's process ends (killed here, as a crash would
// end it): the page is loaded again and the main window's notification area
// says so; when it ends again soon after, the window says what to do
// instead of loading it again and again, and closed and opened again it
// loads its page afresh.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "page_processes.hpp"
#include "probed_program.hpp"
#include "x_windows.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::page_processes_of;

// Asks the window to close, as a window manager's close button does.
void ask_to_close(testing::XClient& x, xcb_window_t window) {
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(x.connection(),
                                            xcb_intern_atom(x.connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                            nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    x.sync();
}

class PageProcess : public testing::ProbedProgram {};

TEST_F(PageProcess, AWindowWhosePageProcessEndsLoadsItAgainSaysSoAndComesBackWhenOpenedAgain) {
    // Each load of the main window's page counts itself; the second waits for
    // the notice.
    if (!start_probe(R"JS(
    const loads = (await q.invoke("store_get", { key: "probe_loads" })) || 0;
    await note("loads", loads + 1);
    if (loads === 0) {
      await until(() => $("nav button"));
      await note("ready", true);
      return;
    }
    await until(() => textOf("#notes").includes("This window stopped working"));
    await note("notice", textOf("#notes"));
)JS"))
        GTEST_SKIP() << "no X server for the program's window";
    ASSERT_EQ(note("ready"), true);
    const auto pages = page_processes_of(qivo_->pid());
    ASSERT_FALSE(pages.empty()) << "no page process under the program";
    for (pid_t pid : pages) ASSERT_EQ(::kill(pid, SIGKILL), 0);

    const json notice = note("notice");
    ASSERT_TRUE(notice.is_string()) << notice;
    EXPECT_NE(notice.get<std::string>().find("This window stopped working for a moment and was loaded again."),
              std::string::npos)
        << notice;
    EXPECT_EQ(note("loads"), 2);

    // Ending again soon after: the window says so and is not loaded again.
    for (pid_t pid : page_processes_of(qivo_->pid())) (void)::kill(pid, SIGKILL);
    EXPECT_TRUE(qivo_->wait_for_stderr("[shell] page process ended again main", 60s)) << qivo_->err();
    EXPECT_TRUE(qivo_->wait_for_stderr("[shell] loaded main about:blank", 60s)) << qivo_->err();
    EXPECT_EQ(on_disk().value("probe_loads", 0), 2) << "the page was loaded a third time";

    // As the stopped page says: the window closed (it hides) and opened
    // again (a second start of the program shows it) loads its page afresh.
    testing::XClient x(x_.display());
    std::optional<xcb_window_t> main;
    for (int i = 0; i < 100 && !main; ++i) {
        if (testing::viewable(x, "Qivo") == true) main = testing::find_window(x, "Qivo");
        if (!main) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(main) << "no main window on the screen";
    ask_to_close(x, *main);
    for (int i = 0; i < 100 && testing::viewable(x, "Qivo") == true; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(testing::viewable(x, "Qivo"), false) << "closing did not hide the window";
    auto env = testing::desktop_env(tmp_, x_.display());
    env.set["QIVO_PAGE_PROBE_SCRIPT"] = (tmp_ / "probe.js").string();
    env.set["HOME"] = home().string();
    const auto second = testing::run_process(QIVO_PAGE_PROBE, {}, env, 60s);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(qivo_->wait_for_stderr("[shell] page loaded afresh main", 60s)) << qivo_->err();
    for (int i = 0; i < 600 && on_disk().value("probe_loads", 0) < 3; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(on_disk().value("probe_loads", 0), 3) << "the page was not loaded again";
    EXPECT_EQ(testing::viewable(x, "Qivo"), true) << "the window was not shown again";
}

}  // namespace
}  // namespace qivo
