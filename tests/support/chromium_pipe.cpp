/*
 * Starts a browser process, attaches to one page and turns each request into a blocking exchange
 * of JSON messages over two pipes. Requests go through command, which writes one message and reads
 * until the answer with the same id comes. No thread reads in the background, so events are
 * gathered only while a command waits. Nothing is locked: use a page from one thread at a time.
 */
#include "support/chromium_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "core/base64.hpp"

namespace qivo::testing {

namespace {

const char* chromium_path() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(p, X_OK) == 0) return p;
    return nullptr;
}

// A write may take only part of the bytes or be interrupted by a signal, so this goes on from
// where the last one stopped. False means the message may have gone out in part.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ChromiumPage::ChromiumPage(const std::string& url, const std::vector<std::string>& extra_args) {
    const char* exe = chromium_path();
    if (!exe) {
        error_ = "chromium is not installed";
        return;
    }
    int commands[2], answers[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the browser and out of other programs the test
    // starts; a stray copy of the write end would hide the end of file when to_browser_ is closed.
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
        error_ = "no pipes";
        return;
    }
    // The profile directory is a member, so it outlives the destructor body, which waits for the
    // browser to end.
    const std::string profile = "--user-data-dir=" + profile_.path().string();
    std::vector<std::string> args = {exe,          "--headless",       "--no-sandbox",   "--disable-gpu",
                                     "--no-first-run", "--disable-extensions", "--remote-debugging-pipe",
                                     profile};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    args.push_back("about:blank");
    pid_ = ::fork();
    if (pid_ == 0) {
        // fd 3: commands in; fd 4: answers out.
        ::dup2(commands[0], 3);
        ::dup2(answers[1], 4);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe, argv.data());
        ::_exit(127);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    // Both ends are stored before the fork check below, so the destructor closes them after a
    // failed fork too.
    to_browser_ = commands[1];
    from_browser_ = answers[0];
    if (pid_ < 0) {
        error_ = "fork failed";
        return;
    }
    // This also serves as the start-up check, hence the longer limit. session_ is still empty, so
    // this command and the next address the browser, not a page.
    auto target = command("Target.createTarget", {{"url", url}}, std::chrono::seconds(30));
    if (!target || !target->contains("targetId")) {
        error_ = "chromium did not start (no DevTools answer)";
        return;
    }
    auto attached = command("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}});
    if (!attached || !attached->contains("sessionId")) {
        error_ = "could not attach to the page";
        return;
    }
    session_ = (*attached)["sessionId"].get<std::string>();
}

ChromiumPage::~ChromiumPage() {
    if (to_browser_ >= 0) {
        // Ask nicely, then end it.
        (void)write_all(to_browser_, nlohmann::json{{"id", next_id_++}, {"method", "Browser.close"}}.dump() + '\0');
        ::close(to_browser_);
    }
    // The guard matters: kill with -1 would signal every process the user may signal. The browser
    // gets 200 waits of 10 ms, about 2 seconds, before it is killed.
    if (pid_ > 0) {
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    if (from_browser_ >= 0) ::close(from_browser_);
}

std::optional<nlohmann::json> ChromiumPage::read_message(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Buffered messages are served before the deadline is looked at. With one and a half
        // messages in pending_, the first is returned and the half stays for later reads.
        if (auto nul = pending_.find('\0'); nul != std::string::npos) {
            std::string text = pending_.substr(0, nul);
            pending_.erase(0, nul + 1);
            auto msg = nlohmann::json::parse(text, nullptr, false);
            if (msg.is_discarded()) continue;
            return msg;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait forever, so a passed deadline must return here.
        if (left.count() <= 0) return std::nullopt;
        pollfd p{from_browser_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buf[65536];
        ssize_t n = ::read(from_browser_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<nlohmann::json> ChromiumPage::command(const std::string& method, const nlohmann::json& params,
                                                    std::chrono::milliseconds timeout) {
    if (to_browser_ < 0) return std::nullopt;
    const int id = next_id_++;
    nlohmann::json msg = {{"id", id}, {"method", method}, {"params", params}};
    if (!session_.empty()) msg["sessionId"] = session_;
    // JSON text escapes a NUL inside a string, so the raw one added here can only mark the
    // message's end.
    if (!write_all(to_browser_, msg.dump() + '\0')) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto answer = read_message(deadline);
        if (!answer) return std::nullopt;
        if (answer->contains("method")) {
            events_.push_back(std::move(*answer));
            continue;
        }
        // An answer that came after its command timed out is dropped here: while waiting for id 6,
        // a late answer to id 5 is skipped.
        if (answer->value("id", -1) != id) continue;  // other answers
        if (answer->contains("error")) return std::nullopt;
        return (*answer)["result"];
    }
}

std::optional<nlohmann::json> ChromiumPage::evaluate(const std::string& expression) {
    auto r = command("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    // A script that throws still gets a normal protocol answer, with exceptionDetails in it. A
    // result without a value, such as undefined, becomes null and counts as success.
    if (!r || !r->contains("result") || r->contains("exceptionDetails")) return std::nullopt;
    const auto& result = (*r)["result"];
    return result.contains("value") ? result["value"] : nlohmann::json(nullptr);
}

bool ChromiumPage::navigate(const std::string& url) {
    auto r = command("Page.navigate", {{"url", url}});
    // A failed load is reported as errorText inside a successful answer. True does not mean the
    // page has finished loading; use wait_for for that.
    return r && !r->contains("errorText");
}

bool ChromiumPage::enable(const std::string& domain) {
    return command(domain + ".enable", nlohmann::json::object()).has_value();
}

// Events are copied in order of arrival and stay stored, so a later call returns the earlier ones
// again.
std::vector<nlohmann::json> ChromiumPage::events(const std::string& method) {
    (void)command("Runtime.evaluate", {{"expression", "0"}});  // takes in what has arrived
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
        if (e.value("method", "") == method) out.push_back(e);
    return out;
}

nlohmann::json ChromiumPage::wait_for(const std::string& expression, const nlohmann::json& expected,
                                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    nlohmann::json last;
    for (;;) {
        // A failed evaluation keeps the last good value. The time is checked only between
        // evaluations, and one may itself take up to 20 seconds, so the call can outlast its
        // timeout.
        if (auto v = evaluate(expression)) last = *v;
        if (last == expected || std::chrono::steady_clock::now() > deadline) return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<std::string> ChromiumPage::screenshot_png() {
    // Alpha 0 makes the default background transparent; the override stays on after the
    // screenshot.
    const nlohmann::json clear = {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}};
    if (!command("Emulation.setDefaultBackgroundColorOverride", clear)) return std::nullopt;
    auto shot = command("Page.captureScreenshot", {{"format", "png"}});
    if (!shot || !shot->contains("data") || !(*shot)["data"].is_string()) return std::nullopt;
    return base64_decode((*shot)["data"].get<std::string>());
}

}  // namespace qivo::testing
