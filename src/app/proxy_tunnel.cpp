#include "app/proxy_tunnel.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "app/tcp_connect.hpp"
#include "core/base64.hpp"
#include "core/text.hpp"

namespace qivo::app {

namespace {

constexpr std::size_t kMaxConnectHead = 8192;

void set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    // A failure leaves the socket without time-outs; the handshake still runs.
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno == EAGAIN ? std::string("write timed out") : last_os_error_text());
        if (n == 0) return fail("write made no progress");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::string> read_exact(int fd, std::size_t count) {
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::recv(fd, out.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno == EAGAIN ? std::string("read timed out") : last_os_error_text());
        if (n == 0) return fail("the proxy closed the connection");
        got += static_cast<std::size_t>(n);
    }
    return out;
}

Status http_connect(int fd, const ProxyRoute& proxy, std::string_view host, std::uint16_t port) {
    std::string auth;
    if (proxy.credentials) {
        auth = "Proxy-Authorization: Basic " +
               base64_encode(proxy.credentials->user + ":" + proxy.credentials->password) + "\r\n";
    }
    std::string request = fmt::format("CONNECT {}:{} HTTP/1.1\r\nHost: {}:{}\r\n{}\r\n", host, port, host, port, auth);
    if (auto st = write_all(fd, request); !st) return st;

    // One byte per read, so nothing after the head is taken from the stream.
    std::string head;
    for (;;) {
        if (head.size() >= 4 && head.find("\r\n\r\n") != std::string::npos) break;
        if (head.size() > kMaxConnectHead) return fail("the proxy's answer head is too long");
        auto byte = read_exact(fd, 1);
        if (!byte) return fail(byte.error());
        head += *byte;
    }
    std::string_view first(head);
    first = first.substr(0, first.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    // The second white-space separated token is the status code.
    auto tokens = split_ws(first);
    if (tokens.size() < 2) return fail("the proxy sent no status");
    std::string_view status = tokens[1];
    if (status.front() != '2') {
        std::string code;
        for (char c : status.substr(0, 3))
            if (c >= '0' && c <= '9') code += c;
        return fail(fmt::format("the proxy refused the tunnel (status {})", code.empty() ? "?" : code));
    }
    return {};
}

Status socks5_connect(int fd, const ProxyRoute& proxy, std::string_view host, std::uint16_t port) {
    std::string greeting = proxy.credentials ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
    if (auto st = write_all(fd, greeting); !st) return st;
    auto choice = read_exact(fd, 2);
    if (!choice) return fail(choice.error());
    if ((*choice)[0] != '\x05') return fail("the proxy does not speak SOCKS5");
    auto method = static_cast<unsigned char>((*choice)[1]);
    if (method == 0x02) {
        if (!proxy.credentials) return fail("the SOCKS5 proxy asks for a user name and password");
        const auto& c = *proxy.credentials;
        if (c.user.size() > 255 || c.password.size() > 255) return fail("the SOCKS5 user name or password is too long");
        std::string auth;
        auth += '\x01';
        auth += static_cast<char>(c.user.size());
        auth += c.user;
        auth += static_cast<char>(c.password.size());
        auth += c.password;
        if (auto st = write_all(fd, auth); !st) return st;
        auto reply = read_exact(fd, 2);
        if (!reply) return fail(reply.error());
        if ((*reply)[1] != '\x00') return fail("the SOCKS5 proxy refused the user name and password");
    } else if (method != 0x00) {
        return fail("the SOCKS5 proxy offered no usable method");
    }

    if (host.size() > 255) return fail("the destination host is too long for SOCKS5");
    std::string request("\x05\x01\x00\x03", 4);
    request += static_cast<char>(host.size());
    request += host;
    request += static_cast<char>((port >> 8) & 0xff);
    request += static_cast<char>(port & 0xff);
    if (auto st = write_all(fd, request); !st) return st;

    auto head = read_exact(fd, 4);
    if (!head) return fail(head.error());
    if ((*head)[1] != '\x00')
        return fail(fmt::format("the SOCKS5 proxy refused the connection (reply {})",
                                static_cast<unsigned>(static_cast<unsigned char>((*head)[1]))));
    std::size_t rest = 0;
    switch (static_cast<unsigned char>((*head)[3])) {
    case 0x01:
        rest = 6;
        break;
    case 0x03: {
        auto len = read_exact(fd, 1);
        if (!len) return fail(len.error());
        rest = static_cast<unsigned char>((*len)[0]) + 2u;
        break;
    }
    case 0x04:
        rest = 18;
        break;
    default:
        return fail("the SOCKS5 proxy answered with an unknown address type");
    }
    if (auto bound = read_exact(fd, rest); !bound) return fail(bound.error());
    return {};
}

// Control characters in a host would let it add lines to the proxy request.
bool host_text_safe(std::string_view host) {
    for (unsigned char c : host)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

Result<TcpConnection> connection_via(const Route& route, std::string_view host, std::uint16_t port,
                                     std::chrono::milliseconds timeout) {
    if (!host_text_safe(host)) return fail("the destination host holds control characters");
    if (!route) {
        auto conn = connect_any(host, port, timeout);
        if (!conn) return fail(fmt::format("could not connect to {}:{}: {}", host, port, conn.error()));
        return conn;
    }

    const ProxyRoute& proxy = *route;
    auto conn = connect_any(proxy.host, proxy.port, timeout);
    if (!conn) return fail(fmt::format("could not connect to the proxy {}: {}", proxy.address(), conn.error()));
    set_io_timeouts(conn->fd.get(), timeout);
    Status handshake = proxy.kind == ProxyKind::Http ? http_connect(conn->fd.get(), proxy, host, port)
                                                     : socks5_connect(conn->fd.get(), proxy, host, port);
    if (!handshake) return fail(fmt::format("proxy {}: {}", proxy.address(), handshake.error()));
    return conn;
}

Result<TcpConnection> proxy_connection(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout) {
    return connection_via(route_for_host(host), host, port, timeout);
}

}  // namespace qivo::app
