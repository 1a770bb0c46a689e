/*
 * Runs a Python script as a child process and learns what happened on its socket by parsing the
 * lines it prints. Options become command line arguments, and the port comes from watching which
 * one the child listens on. No parse state is kept: each query reads the child's whole output
 * again, so results are indexed from the start and only grow.
 */
#include "support/hub_peer.hpp"

#include "support/ws_peer.hpp"

#include <csignal>
#include <thread>
#include <unistd.h>
#include "support/build_paths.hpp"

namespace qivo::testing {

namespace {
constexpr const char* kPython = "/usr/bin/python3";
}

PythonHubPeer::PythonHubPeer(HubPeerOptions options) {
    // Without the interpreter process_ stays null and port_ stays 0; the queries then return empty
    // results.
    if (::access(kPython, X_OK) != 0) return;
    std::vector<std::string> args{std::string(QIVO_SOURCE_DIR) + "/tests/support/hub_python_peer.py"};
    for (auto& text : options.send) args.insert(args.end(), {"--send", text});
    // The script takes seconds, so 1500 ms is passed as "1.500000". Zero leaves the option out.
    if (options.chatter.count() > 0)
        args.insert(args.end(), {"--chatter", std::to_string(static_cast<double>(options.chatter.count()) / 1000.0)});
    process_ = std::make_unique<ChildProcess>(kPython, args, EnvChange{});
    port_ = listening_port(*process_);
}

PythonHubPeer::~PythonHubPeer() {
    if (process_) {
        process_->signal(SIGTERM);
        (void)process_->wait(std::chrono::seconds{5});
    }
}

std::string PythonHubPeer::url(std::string_view path) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<HubPeerText> PythonHubPeer::received() const {
    std::vector<HubPeerText> out;
    if (!process_) return out;
    const std::string all = process_->out();
    std::size_t at = 0;
    while ((at = all.find("recv ", at)) != std::string::npos) {
        // Only a "recv " at the start of a line is a record; the same letters inside a received
        // text are skipped.
        if (at != 0 && all[at - 1] != '\n') {
            at += 5;
            continue;
        }
        const auto end = all.find('\n', at);
        // A last line without its newline is still being written. It is left out now and found
        // whole by a later call.
        if (end == std::string::npos) break;
        const auto space = all.find(' ', at + 5);
        if (space == std::string::npos || space > end) break;
        // For "recv 1500 hi there" the time is 1500 ns and the text is "hi there"; spaces after
        // the second one belong to the text.
        const auto ns = std::stoll(all.substr(at + 5, space - at - 5));
        out.push_back({std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)),
                       all.substr(space + 1, end - space - 1)});
        at = end;
    }
    return out;
}

std::optional<HubPeerText> PythonHubPeer::wait_for(const std::function<bool(const std::string&)>& match,
                                                   std::chrono::milliseconds timeout, std::size_t from) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto all = received();
        for (std::size_t i = from; i < all.size(); ++i)
            if (match(all[i].text)) return all[i];
        // Tested after the search, so texts already received are looked at even with a zero
        // timeout. Each pass calls match again on the earlier texts.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::size_t PythonHubPeer::closed() const {
    if (!process_) return 0;
    const std::string all = process_->out();
    std::size_t n = 0;
    // The leading newline keeps "closed " in the middle of a line from counting.
    for (std::size_t at = 0; (at = all.find("\nclosed ", at)) != std::string::npos; ++at) ++n;
    return n;
}

std::string PythonHubPeer::log() const { return process_ ? process_->out() + process_->err() : std::string(); }

}  // namespace qivo::testing
