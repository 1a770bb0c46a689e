// The program's windows keep to its own pages, in the real program on a
// private X server: every way a page can try to leave (a plain link, a link
// for a new window, a script, a form, another scheme) leaves the main window
// where it is, a link to the web opens in the system's browser (here a
// stand-in that writes down what it was given), and nothing reaches the
// outside server. An answer goes only to the page load that made the call:
// one that comes after the page was loaded again is not handed to the new
// load, whose own call of the same number waits for its own answer.
#include <sys/stat.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "probe_script.hpp"
#include "probe_steps.hpp"
#include "probed_program.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class PageBounds : public testing::ProbedProgram {
protected:
    // Starts the program with `steps` in the main window, `extra` in its
    // environment and `first` as the start of the page script, before the
    // probe's own; false when there is no display.
    bool start(const std::string& steps, const std::map<std::string, std::string>& extra = {},
               const std::string& first = {}) {
        if (x_.display().empty()) return false;
        auto env = probe_env(json::object(), first + testing::probe_script(steps));
        for (const auto& [name, value] : extra) env.set[name] = value;
        env.set["XDG_CONFIG_HOME"] = (home() / ".config").string();
        qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env);
        return true;
    }
    // The user's browser: the system's default handler of web links, which
    // writes each address it is asked to open on a line of its own.
    void install_browser() {
        const fs::path script = tmp_ / "browser.sh";
        testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_file().string() + "'\n");
        ::chmod(script.c_str(), 0755);
        const fs::path apps = tmp_ / "data" / "applications";
        fs::create_directories(apps);
        testing::write_file(apps / "qivo-test-browser.desktop",
                            "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
        const std::string defaults = "[Default Applications]\nx-scheme-handler/http=qivo-test-browser.desktop\n"
                                     "x-scheme-handler/https=qivo-test-browser.desktop\n";
        fs::create_directories(home() / ".config");
        testing::write_file(home() / ".config" / "mimeapps.list", defaults);
    }
    // The user's click with the first button in the middle of the screen.
    void click_middle() {
        testing::XClient x(x_.display());
        xcb_connection_t* c = x.connection();
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root(), 640, 400, 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // A round trip: the server has taken the input before the test goes on.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    fs::path opened_file() const { return tmp_ / "opened.txt"; }
    // The addresses the browser was given so far.
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        auto text = testing::read_file(opened_file());
        if (!text) return lines;
        std::size_t at = 0;
        while (at < text->size()) {
            const std::size_t end = text->find('\n', at);
            lines.push_back(text->substr(at, end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(PageBounds, EveryWayOutOfTheProgramLeavesTheWindowOnItsPage) {
    // A page outside the program, which would say so if it were ever shown.
    testing::LoopbackHttpServer outside([](const testing::SeenRequest&) {
        return testing::reply(200, "<!doctype html><title>outside</title>", {{"Content-Type", "text/html"}});
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(outside.port());
    const std::string other = "ftp://127.0.0.1:" + std::to_string(outside.port());
    install_browser();
    testing::ProbeSteps steps;
    // The links the user clicks cover the whole page, so the pointer finds
    // them in the middle of the screen.
    const std::string script = steps.script() + "const outside = " + json(base).dump() + ";\n" +
                               "const other = " + json(other).dump() + ";\n" + R"JS(
    const where = location.href;
    await until(() => document.body);
    const link = (href, target) => {
      const a = document.createElement("a");
      a.href = href;
      a.textContent = "away";
      if (target) a.target = target;
      a.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:#fff";
      document.body.appendChild(a);
      return a;
    };
    const clicked = async (a, key) => {
      await note(key, true);
      await step();
      a.remove();
    };
    link(outside + "/blank", "_blank").click();
    await step();
    location.assign(outside + "/script");
    await step();
    const form = document.createElement("form");
    form.action = outside + "/form";
    form.method = "get";
    document.body.appendChild(form);
    form.submit();
    await step();
    const plain = link(other + "/plain");
    plain.click();
    plain.remove();
    await step();
    // The user's own clicks come last: what a page does just after one is
    // taken as the user's wish too.
    await clicked(link(outside + "/plain"), "armed_plain");
    await clicked(link(other + "/blank", "_blank"), "armed_blank");
    await note("stayed", { same: location.href === where, href: location.href, qivo: typeof window.qivo });
)JS";
    if (!start(script)) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    // Each attempt, in order: the pointer's click where the page asked for
    // one, and what the program did with it.
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {"", "[shell] open_url " + base + "/blank"},
        {"", "[shell] kept main on its page; refused " + base + "/script"},
        {"", "[shell] kept main on its page; refused " + base + "/form?"},
        {"", "[shell] kept main on its page; refused " + other + "/plain"},
        {"armed_plain", "[shell] open_url " + base + "/plain"},
        {"armed_blank", "[shell] kept main on its page; refused " + other + "/blank"},
    };
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        const auto& [armed, outcome] = attempts[i];
        if (!armed.empty()) {
            ASSERT_TRUE(note(armed).is_boolean()) << armed;
            click_middle();
        }
        ASSERT_TRUE(qivo_->wait_for_stderr(outcome, 90s)) << outcome << "\n" << qivo_->err();
        steps.release(static_cast<int>(i) + 1);
    }
    const json stayed = note("stayed");
    ASSERT_TRUE(stayed.is_object()) << qivo_->err();
    EXPECT_TRUE(stayed["same"].get<bool>()) << stayed;
    EXPECT_EQ(stayed["qivo"], "object");

    // The browser got the two web links; the outside server was never asked
    // for anything.
    for (int i = 0; i < 300 && opened().size() < 2; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(opened(), (std::vector<std::string>{base + "/blank", base + "/plain"}));
    EXPECT_TRUE(outside.requests().empty()) << outside.requests().front().target;
    EXPECT_EQ(qivo_->err().find("[shell] loaded main " + base), std::string::npos);
}

// The windows the program itself points at its local server's pages (the
// lenses' idle page) show a page outside the program: the page script, which
// every page it is given runs first, tells the test's server what the page
// has before the page's own content loads. Only the program's own pages
// report, each with its bridge.
TEST_F(PageBounds, APageOutsideTheProgramIsGivenNoBridge) {
    testing::LoopbackHttpServer reports;
    const std::string reporter = "(function () {\n  try {\n    const x = new XMLHttpRequest();\n    x.open(\"GET\", " +
                                 json(reports.url("/report")).dump() +
                                 " + \"?href=\" + encodeURIComponent(location.href) + \"&qivo=\" + typeof window.qivo"
                                 " + \"&webkit=\" + typeof window.webkit, false);\n    x.send();\n  } catch (e) {}\n})();\n";
    if (!start("    await note(\"up\", true);\n", {}, reporter))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    ASSERT_TRUE(note("up").is_boolean());
    for (const char* label : {"lens-popout", "lens-relay", "lens-vcam"})
        ASSERT_TRUE(qivo_->wait_for_stderr("[shell] loaded " + std::string(label) + " http://localhost:", 90s))
            << label << "\n" << qivo_->err();

    std::set<std::string> own;
    for (const auto& r : reports.requests()) {
        const std::string href = r.query_value("href").value_or("");
        EXPECT_TRUE(href.starts_with("qivo://app/")) << href << " was given the page script";
        EXPECT_EQ(r.query_value("qivo"), "object") << href;
        own.insert(href);
    }
    EXPECT_TRUE(own.contains("qivo://app/index.html")) << "the main window's page did not report";
}

// A Steam Web API that holds each answer until the test lets it go; the key
// of the request picks its status, so each answer tells whose it is.
class HeldSteam {
public:
    HeldSteam()
        : server_([this](const testing::SeenRequest& r) {
              if (r.path() != "/ISteamUserStats/GetUserStatsForGame/v2/") return testing::reply(404, "{}");
              const std::string key = r.query_value("key").value_or("");
              std::unique_lock lock(mu_);
              asked_.insert(key);
              cv_.notify_all();
              cv_.wait_for(lock, 60s, [&] { return released_.contains(key); });
              return testing::reply(key == "first" ? 418 : 419, "{}", {{"Content-Type", "application/json"}});
          }) {}
    ~HeldSteam() {
        std::lock_guard lock(mu_);
        released_ = {"first", "second"};
        cv_.notify_all();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    bool wait_asked(const std::string& key) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 90s, [&] { return asked_.contains(key); });
    }
    void release(const std::string& key) {
        std::lock_guard lock(mu_);
        released_.insert(key);
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::set<std::string> asked_, released_;
    testing::LoopbackHttpServer server_;
};

TEST_F(PageBounds, AnAnswerGoesOnlyToThePageLoadThatAsked) {
    HeldSteam steam;
    testing::ProbeSteps steps;
    // The probe's first call is the page's first in each load, so both loads
    // ask under the same number.
    const std::string script = steps.script() + R"JS(
    const lifetime = (apiKey) => q.invoke("steam_get_lifetime", { apiKey, steamid: "76561198000000001" })
      .then((v) => "answered " + JSON.stringify(v), (e) => "refused " + String(e));
    if (location.search !== "?again") {
      lifetime("first").then((a) => note("first", a));
      await step();
      location.replace("qivo://app/index.html?again");
      return;
    }
    await note("second", await lifetime("second"));
)JS";
    if (!start(script, {{"QIVO_PAGE_PROBE_SERVICES", steam.base()}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    ASSERT_TRUE(steam.wait_asked("first")) << qivo_->err();
    steps.release(1);
    ASSERT_TRUE(steam.wait_asked("second")) << qivo_->err();

    // The first load's answer comes while the second load waits for its own.
    steam.release("first");
    EXPECT_TRUE(qivo_->wait_for_stderr(
        "[shell] answered steam_get_lifetime in main failure: not delivered, the page that asked has gone", 60s))
        << qivo_->err();
    steam.release("second");
    const json second = note("second");
    ASSERT_TRUE(second.is_string()) << qivo_->err();
    EXPECT_NE(second.get<std::string>().find("HTTP 419"), std::string::npos) << second;
}

}  // namespace
}  // namespace qivo
