#pragma once
// Headless Debian Chromium driven through its DevTools protocol over
// --remote-debugging-pipe (commands on the child's fd 3, answers and events
// on its fd 4, each message ending in a NUL byte). One page, opened at a
// loopback address; scripts are evaluated in it and their values returned.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace qivo::testing {

class ChromiumPage {
public:
    // Starts Chromium (with `extra_args` added to its command line) and
    // opens `url`; `error()` says why when it cannot.
    explicit ChromiumPage(const std::string& url, const std::vector<std::string>& extra_args = {});
    ~ChromiumPage();
    ChromiumPage(const ChromiumPage&) = delete;
    ChromiumPage& operator=(const ChromiumPage&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The value of a script expression in the page (a promise is awaited),
    // or none on a failure.
    std::optional<nlohmann::json> evaluate(const std::string& expression);
    // Evaluates until the expression gives `expected` or `timeout` passes;
    // the last value seen.
    nlohmann::json wait_for(const std::string& expression, const nlohmann::json& expected,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Loads `url` in the page as the browser itself would (an address
    // typed in, not a link of the page); false when it cannot.
    bool navigate(const std::string& url);
    // Turns on a DevTools domain's events ("Network"); from then on they
    // are kept and `events` returns those of one method seen so far.
    bool enable(const std::string& domain);
    std::vector<nlohmann::json> events(const std::string& method);
    // The page as PNG bytes, drawn over a transparent background; none on a
    // failure.
    std::optional<std::string> screenshot_png();

private:
    // Sends a command (in the page's session once attached) and waits for
    // its answer.
    std::optional<nlohmann::json> command(const std::string& method, const nlohmann::json& params,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::optional<nlohmann::json> read_message(std::chrono::steady_clock::time_point deadline);

    TempDir profile_;
    pid_t pid_ = -1;
    int to_browser_ = -1;
    int from_browser_ = -1;
    int next_id_ = 1;
    std::string pending_;
    std::string session_;
    std::string error_;
    std::vector<nlohmann::json> events_;
};

}  // namespace qivo::testing
