/*
 * Forks a child that switches user, binds an abstract Unix socket and counts the bytes of one
 * connection. Two pipes link it to the parent: one says that it listens, the other carries the
 * count to received().
 */
#include "support/name_listener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace qivo::testing {

namespace {

// The child's whole life; only calls that are safe after fork().
[[noreturn]] void listen_as(const sockaddr_un& addr, socklen_t len, uid_t uid, int ready, int report) {
    // The group goes first, because after setuid the process may no longer be allowed to change
    // it.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    const char up = 'l';
    if (::write(ready, &up, 1) != 1) ::_exit(4);
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) ::_exit(5);
    timeval tv{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    long total = 0;
    char buf[4096];
    for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) total += n;
    ::close(c);
    if (::write(report, &total, sizeof total) != sizeof total) ::_exit(6);
    ::_exit(0);
}

}  // namespace

NameListener::NameListener(const std::string& abstract_name, uid_t uid) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path[0] stays zero, which marks an abstract name. The length must be exact, as trailing
    // zeros would belong to the name.
    std::memcpy(addr.sun_path + 1, abstract_name.data(), abstract_name.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract_name.size());
    int ready[2], report[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) listen_as(addr, len, uid, ready[1], report[1]);
    ::close(ready[1]);
    ::close(report[1]);
    report_ = report[0];
    char up = 0;
    // The parent has closed its write end, so a child that died early makes read return 0 instead
    // of blocking.
    listening_ = pid_ > 0 && ::read(ready[0], &up, 1) == 1;
    ::close(ready[0]);
}

NameListener::~NameListener() {
    // Until waitpid collects it, even an exited child keeps its pid, so the signal cannot hit
    // another process.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) ::close(report_);
}

std::optional<long> NameListener::received(std::chrono::milliseconds timeout) {
    pollfd p{report_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    long total = 0;
    // A child that ended without reporting leaves end-of-file here, which gives no value; so does
    // a second call after the count was read.
    if (::read(report_, &total, sizeof total) != sizeof total) return std::nullopt;
    return total;
}

}  // namespace qivo::testing
