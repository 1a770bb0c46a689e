#pragma once
// Real peers on 127.0.0.1 for tests: a TCP server that runs a script for
// every connection (for byte-level protocol cases), and a small HTTP/1.1
// server built on it that records the requests it gets.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qivo::testing {

// Listens on 127.0.0.1 on a port the system picks; runs `handler` with each
// accepted socket on a thread of its own. The socket is closed after the
// handler returns. Destruction stops accepting, shuts open connections down
// and joins every thread.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::size_t accepted() const { return accepted_.load(); }

private:
    void accept_loop();

    Handler handler_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::mutex mu_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// Blocking socket helpers with a 10 s limit per call. read_exactly returns
// what arrived before the end of the stream; read_until returns the bytes up
// to and including `marker` (or everything read when it never came).
std::string read_exactly(int fd, std::size_t n);
std::string read_until(int fd, std::string_view marker, std::size_t limit = 1 << 20);
void write_all(int fd, std::string_view bytes);

// A port on 127.0.0.1 where nothing listens (bound, then released).
std::uint16_t unused_loopback_port();

// A loopback port nothing listens on and nothing else can take: a socket
// bound to it without listening is kept until the process ends, so a
// connection is refused even while other tests open and close listeners.
std::uint16_t closed_loopback_port();

// A transport error's text with the client's timing ("after 3 ms") taken
// out, so two refusals of one port compare equal however long each took.
std::string without_elapsed_ms(std::string_view text);

struct SeenRequest {
    std::string method;
    std::string target;  // as sent: origin form, or absolute form through a proxy
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    // The target up to its query.
    std::string path() const;
    // The query's name=value pairs in order, percent-decoded.
    std::vector<std::pair<std::string, std::string>> query() const;
    // The decoded value of the first query pair of that name.
    std::optional<std::string> query_value(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sent as it is instead of the fields above when set.
    std::optional<std::string> raw;
};

Reply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {});

class LoopbackHttpServer {
public:
    using Handler = std::function<Reply(const SeenRequest&)>;

    // Answers 200 "ok" when no handler is given.
    explicit LoopbackHttpServer(Handler handler = {});

    std::uint16_t port() const { return server_.port(); }
    std::string url(std::string_view path = "/") const;
    std::vector<SeenRequest> requests() const;
    // Connections accepted so far (a kept-alive connection counts once).
    std::size_t connections() const { return server_.accepted(); }

private:
    void serve(int fd);

    Handler handler_;
    mutable std::mutex mu_;
    std::vector<SeenRequest> requests_;
    LoopbackServer server_;
};

// An HTTP peer that reads each request's head and never answers: the
// connection stays open until the client gives up or the peer goes away.
class SilentHttpServer {
public:
    SilentHttpServer();
    std::uint16_t port() const { return server_.port(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
    // Request heads read so far.
    int requests() const { return requests_.load(); }

private:
    std::atomic<int> requests_{0};
    LoopbackServer server_;
};

}  // namespace qivo::testing
