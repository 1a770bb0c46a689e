/*
 * Runs TCP and HTTP peers for tests inside the test process. An acceptor thread polls the
 * listening socket and a wake pipe, and gives each accepted socket its own thread, on which the
 * handler runs. The HTTP server passes its serve loop in as that handler: read_until fetches a
 * head, the parsed request is recorded, the user's handler builds the reply and write_all sends
 * it. Open sockets and connection threads share one mutex, recorded requests another. Handlers of
 * several connections can run at once, so state they capture must allow that and outlive the
 * server.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "core/text.hpp"

namespace qivo::testing {

namespace {

// A status that is not listed still gets a phrase, so the status line keeps its three parts.
const char* reason_for(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
        throw std::runtime_error("bind/listen");
    // Port 0 let the kernel choose, so the real number has to be read back, in network byte order.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, because accept_loop reads listen_fd_ and wake_ without a lock.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The byte wakes the acceptor, and joining it first means that no socket or
// thread can be added afterwards. The shutdown then makes a handler blocked in recv see the end of
// the stream. The lock is released before the joins, because each connection thread takes it to
// remove its own socket.
LoopbackServer::~LoopbackServer() {
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    acceptor_.join();
    {
        std::lock_guard lock(mu_);
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void LoopbackServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // The wake pipe is checked before accepting, so a connection still waiting at shutdown is
        // not taken up.
        if (n < 0 || (fds[1].revents & POLLIN)) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        // After 10 seconds without progress recv or send fails with EAGAIN, which the helpers
        // below treat as the end of the connection.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::lock_guard lock(mu_);
        // Listed before its thread starts, so that the thread's own removal finds it and the
        // destructor can shut it down.
        open_.push_back(fd);
        threads_.emplace_back([this, fd] {
            // An exception leaving a thread would terminate the whole process. Here it only ends
            // this connection.
            try {
                handler_(fd);
            } catch (...) {
            }
            {
                // Removed from the list before it is closed: a closed descriptor's number can be
                // reused at once, and the destructor would then shut down an unrelated socket.
                std::lock_guard l(mu_);
                open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
            }
            ::close(fd);
        });
    }
}

std::string read_exactly(int fd, std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    // Cuts off the zero filling that was never overwritten: with 10 bytes asked for and 4
    // received, the result has length 4.
    out.resize(got);
    return out;
}

// Reads one byte per call so that nothing after the marker is taken from the socket; serve relies
// on this to find the body still there for read_exactly.
std::string read_until(int fd, std::string_view marker, std::size_t limit) {
    std::string out;
    char c;
    while (out.size() < limit) {
        ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        out += c;
        if (out.size() >= marker.size() && std::string_view(out).substr(out.size() - marker.size()) == marker) break;
    }
    return out;
}

// send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// vanished peer into an error return instead of a SIGPIPE that would kill the test program.
// Callers are not told of a failure.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {

// A socket bound to a port of 127.0.0.1 the system picks, not listening.
int bind_loopback_socket(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

std::uint16_t unused_loopback_port() {
    std::uint16_t port = 0;
    ::close(bind_loopback_socket(port));
    return port;
}

std::uint16_t closed_loopback_port() {
    // The descriptor stays open on purpose until the process ends; a
    // handful a test program.
    std::uint16_t port = 0;
    (void)bind_loopback_socket(port);
    return port;
}

std::string without_elapsed_ms(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with("after ")) {
            std::size_t j = i + 6;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            // At least one digit is required. For "after 37 ms" at i = 0, j stops at 8 and i
            // continues at 11; "after  ms" is copied unchanged.
            if (j > i + 6 && text.substr(j).starts_with(" ms")) {
                out += "after _ ms";
                i = j + 3;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Names compare without regard to ASCII case, and the first of several equal headers wins.
std::optional<std::string> SeenRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (ascii_iequals(k, name)) return v;
    return std::nullopt;
}

namespace {

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both hex digits must lie inside the text: "%2F" gives 2 * 16 + 15 = 47, a slash, while
        // "%zz" or a cut-off "%2" is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

}  // namespace

// Without a '?', find returns npos and substr yields the whole target.
std::string SeenRequest::path() const { return target.substr(0, target.find('?')); }

std::vector<std::pair<std::string, std::string>> SeenRequest::query() const {
    std::vector<std::pair<std::string, std::string>> out;
    auto q = target.find('?');
    if (q == std::string::npos) return out;
    std::string_view rest = std::string_view(target).substr(q + 1);
    for (;;) {
        auto amp = rest.find('&');
        // Split first and decoded afterwards, so an encoded '&' or '=' stays part of its name or
        // value. "a=1&b&c=" gives (a, 1), (b, empty) and (c, empty).
        std::string_view part = rest.substr(0, amp);
        auto eq = part.find('=');
        out.emplace_back(percent_decode(part.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1)));
        if (amp == std::string_view::npos) return out;
        rest.remove_prefix(amp + 1);
    }
}

std::optional<std::string> SeenRequest::query_value(std::string_view name) const {
    for (auto& [k, v] : query())
        if (k == name) return v;
    return std::nullopt;
}

Reply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// server_ is the last member, so the fields serve uses exist before the first connection can
// arrive, and they are destroyed only after the connection threads have been joined.
LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : handler_(handler ? std::move(handler) : Handler([](const SeenRequest&) {
                   Reply r;
                   r.body = "ok";
                   return r;
               })),
      server_([this](int fd) { serve(fd); }) {}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::vector<SeenRequest> LoopbackHttpServer::requests() const {
    // Returns a copy made under the lock, since connection threads may append at the same time.
    std::lock_guard lock(mu_);
    return requests_;
}

void LoopbackHttpServer::serve(int fd) {
    for (;;) {
        std::string head = read_until(fd, "\r\n\r\n", 64 * 1024);
        // A head without its blank line means that the peer closed, went quiet or sent 64 KiB
        // without ending it; the connection is dropped unrecorded.
        if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") return;
        SeenRequest req;
        std::string_view rest(head);
        auto line_end = rest.find("\r\n");
        std::string_view line = rest.substr(0, line_end);
        auto sp1 = line.find(' ');
        // The target lies between the first and the last space: in "GET /a HTTP/1.1" these are at
        // 3 and 6, which leaves 6 - 3 - 1 = 2 characters.
        auto sp2 = line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) return;
        req.method = std::string(line.substr(0, sp1));
        req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        rest.remove_prefix(line_end + 2);
        while (!rest.empty()) {
            // Always finds a line end, because the head was checked to finish with an empty line,
            // and that line ends the loop.
            auto e = rest.find("\r\n");
            std::string_view h = rest.substr(0, e);
            rest.remove_prefix(e + 2);
            if (h.empty()) break;
            auto colon = h.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view v = h.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(v));
        }
        // The body has to be consumed here, or its bytes would be read as the head of the next
        // request on this connection.
        if (auto cl = req.header("Content-Length")) req.body = read_exactly(fd, std::stoul(*cl));
        {
            // Recorded before the reply goes out, so a client that has its answer finds the
            // request in requests(). The lock is dropped before the handler runs, which may
            // therefore call requests() itself.
            std::lock_guard lock(mu_);
            requests_.push_back(req);
        }
        Reply reply = handler_(req);
        if (reply.raw) {
            write_all(fd, *reply.raw);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_for(reply.status) + "\r\n";
        bool has_length = false;
        for (const auto& [k, v] : reply.headers) {
            if (ascii_iequals(k, "Content-Length")) has_length = true;
            out += k + ": " + v + "\r\n";
        }
        // On a connection that stays open the client needs the length to know where the body ends.
        // A handler's own Content-Length is sent unchanged.
        if (!has_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "\r\n";
        out += reply.body;
        write_all(fd, out);
        auto connection = req.header("Connection");
        if (connection && ascii_iequals(*connection, "close")) return;
    }
}

SilentHttpServer::SilentHttpServer()
    : server_([this](int fd) {
          read_until(fd, "\r\n\r\n");
          ++requests_;
          char byte;
          for (;;) {
              ssize_t n = ::recv(fd, &byte, 1, 0);
              // EAGAIN is only the 10-second receive limit passing, so the wait goes on; the
              // peer's close or the server's shutdown gives 0 and ends it.
              if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
          }
      }) {}

}  // namespace qivo::testing
