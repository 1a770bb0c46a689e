/*
 * Speaks HTTP/1.1 over plain blocking sockets to the loopback address. One-shot requests read
 * until the server ends the connection, while a RawConnection keeps its socket open and cuts
 * replies out of a buffer by their Content-Length. Both ways share the connecting, sending and
 * head parsing helpers. Bytes that arrive beyond one reply stay in the connection's buffer for the
 * next read, so replies must be read in the order they come.
 */
#include "support/http_client.hpp"

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "support/loopback_server.hpp"

namespace qivo::testing {

namespace {

// Returns a descriptor the caller must close, or -1 with nothing left open.
int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Bounds each blocking recv to 10 seconds, so the read loop of http_request ends even when the
    // server goes silent without closing.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the test process. A send may take only part of the bytes, hence the loop.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) : fd_(connect_loopback(port)) {}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) { return fd_ >= 0 && send_all(fd_, bytes); }

// Does one poll and at most one recv of 8192 bytes, so callers loop until they have enough. Bytes
// from earlier calls stay in pending_ when this one fails.
bool RawConnection::fill(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0) return false;
    // The cast drops fractions, so less than one whole millisecond left counts as time over.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[8192];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
}

namespace {
// The status and headers of a reply head (up to, not including, the blank
// line).
HttpReply parse_reply_head(std::string_view head) {
    HttpReply reply;
    // The code sits at offset 9: in "HTTP/1.1 200 OK" characters 9 to 11 are "200".
    reply.status = static_cast<unsigned>(std::stoul(std::string(head.substr(9, 3))));
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        // The head comes without its final line break, so the last header has no "\r\n" after it
        // and runs to the end of the view.
        std::size_t next = head.find("\r\n", at + 2);
        std::string_view line = head.substr(at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            // The cast to unsigned char matters because tolower is undefined for negative values,
            // which a plain char can hold.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            reply.headers[std::move(name)] = std::string(value);
        }
        at = next;
    }
    return reply;
}
}  // namespace

// The deadline is set once and covers head and body together. After a timeout the partial reply
// remains in pending_, and a later call can go on from there.
std::optional<HttpReply> RawConnection::read_reply(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline)) return std::nullopt;
    if (pending_.size() < 12 || !pending_.starts_with("HTTP/1.")) return std::nullopt;
    HttpReply reply = parse_reply_head(std::string_view(pending_).substr(0, head_end));
    // Without a Content-Length the body is taken as empty and the reply is complete at the blank
    // line.
    std::size_t length = 0;
    if (auto len = reply.headers.find("content-length"); len != reply.headers.end()) length = std::stoul(len->second);
    // The 4 is the blank line's "\r\n\r\n". With head_end 40 and length 5, 49 bytes are needed and
    // the body is bytes 44 to 48.
    while (pending_.size() < head_end + 4 + length)
        if (!fill(deadline)) return std::nullopt;
    reply.body = pending_.substr(head_end + 4, length);
    pending_.erase(0, head_end + 4 + length);
    return reply;
}

// Answers false at once if unread bytes are already buffered. The end of a connection also makes
// the socket readable, so poll alone can't tell it from data; recv does, giving 0 or an error for
// an end and 1 for a byte. That byte is consumed and not kept in pending_.
bool RawConnection::closed_without_answer(std::chrono::milliseconds timeout) {
    if (fd_ < 0 || !pending_.empty()) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) <= 0;
}

std::optional<HttpReply> http_request(std::uint16_t port, const std::string& method, const std::string& target,
                                      const std::string& body, const std::string& content_type) {
    int fd = connect_loopback(port);
    if (fd < 0) return std::nullopt;
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n";
    // A POST carries its Content-Length even when the body is empty, so the server knows that
    // nothing follows.
    if (!body.empty() || method == "POST") {
        req += "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    req += "\r\n" + body;
    if (!send_all(fd, req)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string raw;
    char buf[8192];
    // The request asked for the connection to be closed, so its end marks the end of the reply. An
    // error or the receive timeout also stops the loop, and what arrived until then is still
    // parsed.
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (raw.size() < 12 || !raw.starts_with("HTTP/1.")) return std::nullopt;
    auto header_end = raw.find("\r\n\r\n");
    HttpReply reply = parse_reply_head(std::string_view(raw).substr(0, header_end));
    if (header_end != std::string::npos) reply.body = raw.substr(header_end + 4);
    return reply;
}

// The time is checked after a full round over the ports, so each is asked at least once even with
// a zero timeout, and a slow request can carry the wait past it.
std::optional<std::uint16_t> wait_for_ok(const std::function<std::set<std::uint16_t>()>& ports,
                                         const std::string& target, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (std::uint16_t port : ports()) {
            auto reply = http_request(port, "GET", target);
            if (reply && reply->status == 200) return port;
        }
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::uint16_t free_port() { return unused_loopback_port(); }

std::optional<HttpReply> ws_upgrade_reply(std::uint16_t port, const std::string& target) {
    RawConnection conn(port);
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    if (!conn.send(request)) return std::nullopt;
    // A 101 answer normally has no Content-Length, so read_reply returns right after its head. The
    // socket closes when conn goes out of scope.
    return conn.read_reply();
}

}  // namespace qivo::testing
