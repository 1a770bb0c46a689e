#pragma once
// A test's hold on its page script: the script's `step()` asks the test's
// server on 127.0.0.1 and is answered only once the test lets that step go,
// so the test can look at the screen or the files between two steps.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/loopback_server.hpp"

namespace qivo::testing {

class ProbeSteps {
public:
    ProbeSteps()
        : server_([this](int fd) {
              (void)read_until(fd, "\r\n\r\n");
              const int mine = ++asked_;
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{120};
              while (released_.load() < mine && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(std::chrono::milliseconds{50});
              write_all(fd, "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\n"
                            "Connection: close\r\n\r\n");
          }) {}

    // Lets the steps up to the `n`-th (counted from 1 over the whole run) go.
    void release(int n) { released_ = n; }

    // The page-script statement that defines `step()`.
    std::string script() const {
        return "const step = () => fetch(\"http://127.0.0.1:" + std::to_string(server_.port()) +
               "/step\", { mode: \"no-cors\" }).catch(() => {});\n";
    }

private:
    std::atomic<int> asked_{0}, released_{0};
    LoopbackServer server_;
};

}  // namespace qivo::testing
