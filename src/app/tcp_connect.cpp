#include "app/tcp_connect.hpp"

#include <netdb.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qivo::app {

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<std::vector<SocketAddress>> resolve_tcp(std::string_view host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    std::string h(host);
    std::string service = std::to_string(port);
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(h.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) return fail(std::string("name resolution failed: ") + ::gai_strerror(rc));
    std::vector<SocketAddress> out;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        out.push_back(a);
    }
    ::freeaddrinfo(res);
    if (out.empty()) return fail("name resolution gave no address");
    return out;
}

Result<UniqueFd> connect_address(const SocketAddress& address, std::chrono::milliseconds timeout) {
    UniqueFd fd(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!fd.valid()) return fail(last_os_error_text());
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINPROGRESS) return fail(last_os_error_text());
    if (rc != 0) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() < 0) left = std::chrono::milliseconds{0};
            pollfd p{fd.get(), POLLOUT, 0};
            int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(last_os_error_text());
            if (n == 0) return fail("connect timed out");
            break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(last_os_error_text());
        if (err != 0) return fail(os_error_text(err));
    }
    // Back to blocking mode: callers read and write with socket time-outs.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

Result<TcpConnection> connect_any(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout) {
    auto addresses = resolve_tcp(host, port);
    if (!addresses) return fail(addresses.error());
    std::string last = "no address to connect to";
    for (const auto& a : *addresses) {
        auto fd = connect_address(a, timeout);
        if (fd) return TcpConnection{std::move(*fd), a.family()};
        last = fd.error();
    }
    return fail(last);
}

}  // namespace qivo::app
