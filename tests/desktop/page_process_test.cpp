// The real window whose page's process ends (killed here, as a crash would
// end it): the page is loaded again and the main window's notification area
// says so; when it ends again soon after, the window says what to do
// instead of loading it again and again.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "probed_program.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The web page processes among the descendants of `root`.
std::vector<pid_t> page_processes_of(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        names[pid] = line.substr(open + 1, close - open - 1);
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2) children.emplace(ppid, pid);
    }
    std::vector<pid_t> out, todo{root};
    while (!todo.empty()) {
        const pid_t at = todo.back();
        todo.pop_back();
        for (auto [it, end] = children.equal_range(at); it != end; ++it) {
            todo.push_back(it->second);
            if (names[it->second].starts_with("WebKitWebProces")) out.push_back(it->second);
        }
    }
    return out;
}

class PageProcess : public testing::ProbedProgram {};

TEST_F(PageProcess, AWindowWhosePageProcessEndsLoadsItAgainAndSaysSo) {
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
}

}  // namespace
}  // namespace qivo
