#pragma once
// Plain TCP connections with a connect time-out, on the system resolver.
// Shared by the proxy reachability probe and the proxy tunnel.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qivo::app {

// An owned socket descriptor, closed when the object goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
};

// Every address of host:port, in the resolver's order.
Result<std::vector<SocketAddress>> resolve_tcp(std::string_view host, std::uint16_t port);

// A blocking socket connected to `address` within `timeout`.
Result<UniqueFd> connect_address(const SocketAddress& address, std::chrono::milliseconds timeout);

// Resolves host and port and tries each address in order, each with
// `timeout` as its connect time-out; the first success wins.
struct TcpConnection {
    UniqueFd fd;
    int family = 0;  // AF_INET or AF_INET6
};
Result<TcpConnection> connect_any(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace qivo::app
