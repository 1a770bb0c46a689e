#pragma once
// An independent viewer-hub socket for tests: Debian's python3-websockets
// run by /usr/bin/python3 (tests/support/hub_python_peer.py) on 127.0.0.1.
// It sends the given texts when a client connects, optionally a frame every
// few seconds after them, and reports every text it receives with its
// arrival time on the monotonic clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"

namespace qivo::testing {

struct HubPeerOptions {
    std::vector<std::string> send;       // on each connection, in order
    std::chrono::milliseconds chatter{0};  // a frame this often after them
};

struct HubPeerText {
    std::chrono::steady_clock::time_point at;
    std::string text;
};

class PythonHubPeer {
public:
    explicit PythonHubPeer(HubPeerOptions options = {});
    ~PythonHubPeer();
    PythonHubPeer(const PythonHubPeer&) = delete;
    PythonHubPeer& operator=(const PythonHubPeer&) = delete;

    // False when the interpreter or its websockets module could not start.
    bool ready() const { return port_ != 0; }
    std::string url(std::string_view path = "/") const;
    // Every text received so far, in order.
    std::vector<HubPeerText> received() const;
    // Waits until a received text satisfies `match`; the first that does,
    // from the `from`-th on.
    std::optional<HubPeerText> wait_for(const std::function<bool(const std::string&)>& match,
                                        std::chrono::milliseconds timeout = std::chrono::seconds{10},
                                        std::size_t from = 0) const;
    // Connections that ended so far.
    std::size_t closed() const;
    std::string log() const;

private:
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace qivo::testing
