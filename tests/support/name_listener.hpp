#pragma once
// A listener on an abstract Unix socket name, in a child process of its own
// that runs as a given user: it accepts one connection, reads what the peer
// sends (until the peer closes, or a second passes without data), closes it
// without an answer and reports how many bytes it received.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace qivo::testing {

class NameListener {
public:
    // Returns once the child listens (or has failed: then listening() is false).
    NameListener(const std::string& abstract_name, uid_t uid);
    ~NameListener();
    NameListener(const NameListener&) = delete;
    NameListener& operator=(const NameListener&) = delete;

    bool listening() const { return listening_; }
    // The bytes received on the one connection; nothing when no connection
    // ended within `timeout`.
    std::optional<long> received(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int report_ = -1;
    bool listening_ = false;
};

}  // namespace qivo::testing
