// The server task on its own: routing, request details, WebSocket upgrade,
// body limit and rebinding.
#include "game/http_server.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <thread>

#include "game/http_upgrade.hpp"
#include "support/http_client.hpp"

#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>

namespace qivo::game {
namespace {

using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace asio = boost::asio;

// Runs a server loop on its own thread; stops it at the end of the test.
class ServerFixture : public ::testing::Test {
protected:
    void start(Router router, ServerLimits limits = {}) {
        auto fd = bind_listener("127.0.0.1", 0);
        ASSERT_TRUE(fd.has_value());
        port_ = *local_port(*fd);
        ServerLoop loop;
        loop.listening_fd = *fd;
        loop.build_router = [router = std::move(router)] { return router; };
        loop.bind_address = [this] { return std::make_pair(std::string("127.0.0.1"), port_.load()); };
        loop.rebind = &rebind_;
        loop.clock = &clock_;
        loop.limits = limits;
        loop.lan_mode = [this] { return lan_.load(); };
        loop.app_origin = "qivo://app";
        loop.on_serving = [this](std::uint16_t) {
            std::lock_guard lock(mu_);
            ++serving_phases_;
            cv_.notify_all();
        };
        thread_ = std::jthread([loop = std::move(loop)](std::stop_token stop) mutable { (void)run_server_loop(std::move(loop), stop); });
        wait_phases(1);
    }

    bool wait_phases(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 10s, [&] { return serving_phases_ >= n; });
    }

    // A request with the given head lines after the request line and Host
    // (a body of `length` bytes is announced, `body` sent); its answer.
    std::optional<testing::HttpReply> raw(const std::string& lines, const std::string& body = {},
                                          std::optional<std::size_t> length = {}) {
        testing::RawConnection conn(port_);
        if (!conn.send("POST / HTTP/1.1\r\n" + lines + "Content-Length: " + std::to_string(length.value_or(body.size())) +
                       "\r\n\r\n" + body))
            return std::nullopt;
        return conn.read_reply(5s);
    }
    // POST "/" answering 200 and counting the requests it handled.
    static Route counting_route(std::atomic<int>& handled) {
        return Route{"POST", "/",
                     [&handled](HttpRequest&) {
                         ++handled;
                         return HttpResponse::empty(200);
                     },
                     nullptr};
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_.load()) + "\r\n"; }

    ManualClock clock_;
    RebindNotifier rebind_;
    std::atomic<bool> lan_{false};
    std::atomic<std::uint16_t> port_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    int serving_phases_ = 0;
    std::jthread thread_;
};

TEST_F(ServerFixture, RoutesQueriesWildcardsAndPeer) {
    Router router;
    router.add(Route{"GET", "/assets/*path",
                     [](HttpRequest& req) {
                         return HttpResponse::text(200, req.wildcard + "|" + req.query["token"] + "|" +
                                                            (req.peer_is_loopback() ? "loopback" : req.peer_address));
                     },
                     nullptr});
    router.merge(not_available_routes({"/deck"}, "the deck is not available"));
    start(std::move(router));

    auto r = testing::http_request(port_, "GET", "/assets/img/a%20b.png?token=x%2By&token=last");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200u);
    EXPECT_EQ(r->body, "img/a b.png|last|loopback");
    auto deck = testing::http_request(port_, "POST", "/deck");
    EXPECT_EQ(deck->status, 503u);
    EXPECT_EQ(deck->body, "the deck is not available");
    EXPECT_EQ(testing::http_request(port_, "POST", "/assets/x")->status, 405u);
}

// A deferred route's answer comes from another thread; the server serves
// other connections meanwhile, and an answer never given is a 500.
TEST_F(ServerFixture, DeferredAnswersComeLaterWithoutHoldingTheServer) {
    std::mutex held_mu;
    std::vector<DeferredAnswer> held;
    std::condition_variable held_cv;
    Router router;
    router.add(Route{"POST", "/later", nullptr, nullptr, [&](HttpRequest& req, DeferredAnswer answer) {
                         std::lock_guard lock(held_mu);
                         held.push_back([answer, body = req.body](HttpResponse) {
                             answer(HttpResponse::text(202, "late " + body));
                         });
                         held_cv.notify_all();
                     }});
    router.add(Route{"POST", "/dropped", nullptr, nullptr, [](HttpRequest&, DeferredAnswer) {}});
    router.add(Route{"GET", "/now", [](HttpRequest&) { return HttpResponse::text(200, "now"); }, nullptr});
    start(std::move(router));

    auto later = std::async(std::launch::async, [this] { return testing::http_request(port_, "POST", "/later", "x"); });
    {
        std::unique_lock lock(held_mu);
        ASSERT_TRUE(held_cv.wait_for(lock, 10s, [&] { return !held.empty(); }));
    }
    // The first request waits; another is served.
    EXPECT_EQ(testing::http_request(port_, "GET", "/now")->body, "now");
    std::thread([answer = held.front()] {
        answer({});
        answer({});  // a second answer is ignored
    }).join();
    auto r = later.get();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 202u);
    EXPECT_EQ(r->body, "late x");

    EXPECT_EQ(testing::http_request(port_, "POST", "/dropped")->status, 500u);
}

TEST_F(ServerFixture, OversizedBodyIsRefused) {
    Router router;
    router.add(Route{"POST", "/", [](HttpRequest&) { return HttpResponse::empty(200); }, nullptr});
    start(std::move(router), ServerLimits{.body_limit = 1024});
    EXPECT_EQ(testing::http_request(port_, "POST", "/", std::string(512, 'a'))->status, 200u);
    EXPECT_EQ(testing::http_request(port_, "POST", "/", std::string(4096, 'a'))->status, 413u);
}

// Requests that cannot be read get a status and the connection is closed;
// none of them reaches the route.
TEST_F(ServerFixture, MalformedRequestsAreAnsweredWithAStatus) {
    std::atomic<int> handled{0};
    Router router;
    router.add(counting_route(handled));
    start(std::move(router), ServerLimits{.request_timeout = 300ms});

    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    struct Case {
        const char* name;
        std::string request;
        unsigned status;
    } cases[] = {
        {"Content-Length not a number", head + "Content-Length: 12x\r\n\r\n{}", 400},
        {"two different Content-Lengths", head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
        {"chunk size not hexadecimal", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", 400},
        {"a head over the limit", head + "X-Filler: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"a coding the server cannot undo before chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         501},
        {"a coding without chunked: its body must not pass for the next request",
         head + "Transfer-Encoding: gzip\r\n\r\n" + head + "Content-Length: 2\r\n\r\n{}", 501},
        {"chunked given twice", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"a head that never ends", head + "Content-Length: 2\r\n", 408},
        {"a body that never comes in full", head + "Content-Length: 10\r\n\r\n{}", 408},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RawConnection conn(port_);
        ASSERT_TRUE(conn.send(c.request));
        auto reply = conn.read_reply();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        EXPECT_TRUE(conn.closed_without_answer());
    }
    EXPECT_EQ(handled.load(), 0);

    // A plain chunked body is read; a connection that stays silent is closed
    // without an answer.
    testing::RawConnection chunked(port_);
    ASSERT_TRUE(chunked.send(head + "Transfer-Encoding: Chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"));
    EXPECT_EQ(chunked.read_reply()->status, 200u);
    EXPECT_EQ(handled.load(), 1);
    testing::RawConnection silent(port_);
    EXPECT_TRUE(silent.closed_without_answer());
}

// Idle connections over the bound give way to new ones, so a crowd of them
// never keeps a request out.
TEST_F(ServerFixture, IdleConnectionsOverTheBoundGiveWay) {
    Router router;
    router.add(Route{"GET", "/", [](HttpRequest&) { return HttpResponse::text(200, "up"); }, nullptr});
    start(std::move(router), ServerLimits{.max_connections = 4});

    std::vector<std::unique_ptr<testing::RawConnection>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<testing::RawConnection>(port_));
    for (int i = 0; i < 5; ++i) {
        auto r = testing::http_request(port_, "GET", "/");
        ASSERT_TRUE(r.has_value()) << i;
        EXPECT_EQ(r->body, "up");
    }
    // The oldest idle connections were the ones closed.
    EXPECT_TRUE(idle.front()->closed_without_answer(5s));
    // The newest ones are still served.
    ASSERT_TRUE(idle.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"));
    auto last = idle.back()->read_reply();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->body, "up");
}

TEST(NamesThisServer, LoopbackNamesWithItsPortAndTheAddressReachedInLanModeOnly) {
    struct Case {
        std::string_view authority, local;
        bool lan, expected;
    };
    const Case cases[] = {
        {"127.0.0.1:42775", "127.0.0.1", false, true},
        {"localhost:42775", "127.0.0.1", false, true},
        {"LocalHost:42775", "127.0.0.1", false, true},
        {"[::1]:42775", "127.0.0.1", false, true},
        {"127.0.0.1", "127.0.0.1", false, false},
        {"127.0.0.1:80", "127.0.0.1", false, false},
        {"127.0.0.1:427750", "127.0.0.1", false, false},
        {"evil.example:42775", "127.0.0.1", false, false},
        {"localhost.:42775", "127.0.0.1", false, false},
        {"127.0.0.2:42775", "127.0.0.1", false, false},
        {"192.168.1.20:42775", "192.168.1.20", false, false},
        {"192.168.1.20:42775", "192.168.1.20", true, true},
        {"192.168.1.21:42775", "192.168.1.20", true, false},
        {"evil.example:42775", "192.168.1.20", true, false},
        {"[fe80::1]:42775", "fe80::1", true, true},
        {"fe80::1:42775", "fe80::1", true, false},
        {"", "127.0.0.1", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names_this_server(c.authority, c.local, 42775, c.lan), c.expected)
            << c.authority << " on " << c.local << (c.lan ? " (LAN)" : "");
}

// A foreign Host (DNS rebinding) or a page of another origin is refused on
// the head: the announced body is never waited for and the route never runs.
TEST_F(ServerFixture, ForeignHostsAndOriginsAreRefusedOnTheHead) {
    std::atomic<int> handled{0};
    Router router;
    Route route = counting_route(handled);
    route.on_upgrade = [](std::shared_ptr<WsUpgrade> up) { answer_upgrade_plain(std::move(up), HttpResponse::empty(200)); };
    router.add(std::move(route));
    start(std::move(router));
    const std::string p = std::to_string(port_.load());
    const std::string other = std::to_string(port_.load() == 65535 ? 1 : port_.load() + 1);
    struct Case {
        std::string lines;
        unsigned status;
        std::string body;
    } cases[] = {
        {"Host: evil.example:" + p + "\r\n", 421, "misdirected request"},
        {"Host: 127.0.0.1\r\n", 421, "misdirected request"},
        {"Host: 127.0.0.1:" + other + "\r\n", 421, "misdirected request"},
        {"", 421, "misdirected request"},
        {host() + "Host: evil.example:" + p + "\r\n", 421, "misdirected request"},
        {"Host: localhost:" + p + "\r\nOrigin: http://127.0.0.1:" + other + "\r\n", 403, "forbidden origin"},
        {host() + "Origin: null\r\n", 403, "forbidden origin"},
        {host() + "Origin: https://127.0.0.1:" + p + "\r\n", 403, "forbidden origin"},
        {host() + "Origin: http://evil.example:" + p + "\r\n", 403, "forbidden origin"},
        {host() + "Origin: http://127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n", 403, "forbidden origin"},
        {host() + "Sec-Fetch-Site: cross-site\r\n", 403, "forbidden origin"},
        {host() + "Sec-Fetch-Site: same-site\r\n", 403, "forbidden origin"},
        {host() + "Origin: qivo://app.evil.example\r\n", 403, "forbidden origin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        auto r = raw(c.lines, "", 1'000'000);
        ASSERT_TRUE(r.has_value()) << "no answer before the body";
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }
    EXPECT_EQ(handled.load(), 0);

    const std::string allowed[] = {
        host(),
        "Host: localhost:" + p + "\r\n",
        "Host: LOCALHOST:" + p + "\r\n",
        "Host: [::1]:" + p + "\r\n",
        host() + "Origin: http://localhost:" + p + "\r\n",
        host() + "Origin: http://[::1]:" + p + "\r\nSec-Fetch-Site: same-origin\r\n",
        host() + "Sec-Fetch-Site: none\r\n",
        // The program's own window, another site to its web view.
        host() + "Origin: qivo://app\r\nSec-Fetch-Site: cross-site\r\n",
    };
    for (const auto& lines : allowed) {
        auto r = raw(lines, "{}");
        ASSERT_TRUE(r.has_value()) << lines;
        EXPECT_EQ(r->status, 200u) << lines;
    }
    EXPECT_EQ(handled.load(), static_cast<int>(std::size(allowed)));

    // The same holds for an upgrade: refused before the route sees it.
    testing::RawConnection ws(port_);
    ASSERT_TRUE(ws.send("GET / HTTP/1.1\r\n" + host() + "Origin: http://127.0.0.1:" + other +
                        "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    auto refused = ws.read_reply();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 403u);
    EXPECT_EQ(refused->body, "forbidden origin");
}

// A request that trickles in is answered 408 at its own deadline (the idle
// time-out is an hour: only the deadline can answer it, before the trickle
// ends); a body that comes at a fair rate is served.
TEST_F(ServerFixture, SlowRequestsAreCutOffAtTheirDeadline) {
    Router router;
    router.add(Route{"POST", "/", [](HttpRequest& req) { return HttpResponse::text(200, std::to_string(req.body.size())); },
                     nullptr});
    start(std::move(router), ServerLimits{.request_timeout = 1h,
                                          .head_deadline = 400ms,
                                          .body_deadline = 3s,
                                          .body_grace = 300ms,
                                          .body_min_rate = 64 * 1024});
    struct Case {
        const char* name;
        std::string head;  // sent at once
        std::size_t piece;  // then this many bytes every 20 ms
        std::size_t total;
        unsigned status;
    } cases[] = {
        {"a head that never ends", "POST / HTTP/1.1\r\n" + host(), 1, 4000, 408},
        {"a body of one byte at a time", "POST / HTTP/1.1\r\n" + host() + "Content-Length: 100000\r\n\r\n", 1, 100000, 408},
        // Over ten times the least rate, so that a busy machine's late
        // pieces still keep to it.
        {"a body at about 800 KB/s", "POST / HTTP/1.1\r\n" + host() + "Content-Length: 100000\r\n\r\n", 16000, 100000, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RawConnection conn(port_);
        ASSERT_TRUE(conn.send(c.head));
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> sent{0};
        std::thread feeder([&] {
            while (sent < c.total && !stop) {
                const std::size_t n = std::min(c.piece, c.total - sent);
                if (!conn.send(std::string(n, c.piece == 1 ? 'a' : 'x'))) return;
                sent += n;
                std::this_thread::sleep_for(20ms);
            }
        });
        auto reply = conn.read_reply(120s);
        const std::size_t sent_at_answer = sent;
        stop = true;
        feeder.join();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        if (c.status == 408) {
            EXPECT_LT(sent_at_answer, c.total) << "answered only once the trickle had ended";
        }
    }
}

// An answer the peer stops reading ends its connection once the write has
// made no progress for the stall bound; a slow reader that keeps reading
// gets the whole answer. Bodies are screened on their heads: one for no
// route is refused unread, and bodies being received at once stay within
// the budget (the next is answered 503 until one is done).
TEST_F(ServerFixture, StalledAnswersEndAndBodiesAreScreenedOnTheirHeads) {
    const std::string big(8 * 1024 * 1024, 'b');
    Router router;
    router.add(Route{"GET", "/big", [&big](HttpRequest&) { return HttpResponse::text(200, big); }, nullptr});
    router.add(Route{"POST", "/", [](HttpRequest& req) { return HttpResponse::text(200, std::to_string(req.body.size())); },
                     nullptr});
    start(std::move(router), ServerLimits{.body_deadline = 30s, .body_grace = 30s, .write_stall = 300ms,
                                          .body_budget = 1024 * 1024});
    auto small_window = [this] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int size = 2048;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        const std::string ask = "GET /big HTTP/1.1\r\n" + host() + "\r\n";
        EXPECT_EQ(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
        return fd;
    };
    // Never read: closed by the server (its end arrives after what was sent).
    const int stalled = small_window();
    std::this_thread::sleep_for(1s);
    std::size_t got = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(stalled, buf, sizeof buf, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    EXPECT_LT(got, big.size()) << "the stalled reader got the whole answer";
    ::close(stalled);
    // Read slowly but steadily: all of it.
    const int slow = small_window();
    got = 0;
    for (std::size_t paused_at = 0;;) {
        const ssize_t n = ::recv(slow, buf, 16384, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got > big.size()) break;
        // A pause shorter than the stall bound after each megabyte.
        if (got / (1024 * 1024) != paused_at) {
            paused_at = got / (1024 * 1024);
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_GT(got, big.size());
    ::close(slow);

    // A body for no route: 404 at once, nothing read.
    testing::RawConnection lost(port_);
    ASSERT_TRUE(lost.send("POST /nowhere HTTP/1.1\r\n" + host() + "Content-Length: 1500000\r\n\r\n"));
    auto refused = lost.read_reply(5s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404u);

    // Budget: a body of 800 KB on its way holds its share; a second one is
    // answered 503 unread; once the first is done, the next is taken.
    testing::RawConnection first(port_);
    ASSERT_TRUE(first.send("POST / HTTP/1.1\r\n" + host() + "Content-Length: 800000\r\n\r\n" + std::string(1000, 'a')));
    std::this_thread::sleep_for(200ms);
    testing::RawConnection second(port_);
    ASSERT_TRUE(second.send("POST / HTTP/1.1\r\n" + host() + "Content-Length: 800000\r\n\r\n"));
    auto busy = second.read_reply(5s);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503u);
    ASSERT_TRUE(first.send(std::string(799000, 'a')));
    auto done = first.read_reply(5s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->body, "800000");
    auto next = raw(host(), std::string(800000, 'c'));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "800000");
}

// Connections that are still receiving a request give way like idle ones
// when the server is full; the newest one the game's route answered keeps
// its place, idle or not, while one it refused does not.
TEST_F(ServerFixture, ConnectionsStillReceivingGiveWayAndTheGamesConnectionKeepsItsPlace) {
    Router router;
    Route game{"POST", "/", [](HttpRequest& req) { return HttpResponse::empty(req.body == "token" ? 200 : 403); }, nullptr};
    game.protects_connection = true;
    router.add(std::move(game));
    start(std::move(router), ServerLimits{.body_deadline = 60s, .body_grace = 60s, .max_connections = 4});
    auto post = [&](testing::RawConnection& conn, const std::string& body) -> unsigned {
        if (!conn.send("POST / HTTP/1.1\r\n" + host() + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                       body))
            return 0;
        auto r = conn.read_reply(5s);
        return r ? r->status : 0;
    };
    testing::RawConnection game_conn(port_);
    ASSERT_EQ(post(game_conn, "token"), 200u);
    testing::RawConnection refused(port_);
    ASSERT_EQ(post(refused, "nope"), 403u);

    // A crowd of slow bodies, each newcomer taking the place of the oldest.
    std::vector<std::unique_ptr<testing::RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<testing::RawConnection>(port_));
        ASSERT_TRUE(slow.back()->send("POST / HTTP/1.1\r\n" + host() + "Content-Length: 1000\r\n\r\nabc"));
    }
    EXPECT_TRUE(slow.front()->closed_without_answer(5s));
    EXPECT_TRUE(refused.closed_without_answer(5s));
    EXPECT_EQ(post(game_conn, "token"), 200u) << "the game's connection lost its place";
    testing::RawConnection fresh(port_);
    EXPECT_EQ(post(fresh, "token"), 200u);
}

// No program the process starts may inherit a connection of the server.
TEST_F(ServerFixture, AcceptedSocketsAreClosedOnExec) {
    Router router;
    router.add(Route{"POST", "/", [](HttpRequest&) { return HttpResponse::empty(200); }, nullptr});
    start(std::move(router));
    std::vector<std::unique_ptr<testing::RawConnection>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<testing::RawConnection>(port_));
        ASSERT_TRUE(open.back()->send("POST / HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n"));
        ASSERT_TRUE(open.back()->read_reply().has_value());
    }
    int accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{}, peer{};
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) continue;
        len = sizeof peer;
        if (ntohs(local.sin_port) != port_.load() || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
            continue;  // not one of the server's connections (or the listener)
        ++accepted;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_EQ(accepted, 3);
}

TEST_F(ServerFixture, WebSocketUpgradeReachesTheRoute) {
    Router router;
    router.add(Route{"GET", "/ws", [](HttpRequest&) { return HttpResponse::text(200, "plain"); },
                     [](std::shared_ptr<WsUpgrade> up) {
                         // Echo one message, on the server's own runtime.
                         auto ws = std::make_shared<beast::websocket::stream<beast::tcp_stream>>(std::move(up->stream));
                         // The request must outlive the handshake.
                         ws->async_accept(up->request, [ws, up](beast::error_code ec) {
                             if (ec) return;
                             auto buf = std::make_shared<beast::flat_buffer>();
                             ws->async_read(*buf, [ws, buf](beast::error_code ec2, std::size_t) {
                                 if (ec2) return;
                                 ws->text(true);
                                 ws->async_write(buf->data(), [ws, buf](beast::error_code ec3, std::size_t) {
                                     if (ec3) return;
                                     // Keep reading so the client's close is answered.
                                     buf->clear();
                                     ws->async_read(*buf, [ws, buf](beast::error_code, std::size_t) {});
                                 });
                             });
                         });
                     }});
    start(std::move(router));

    asio::io_context io;
    beast::websocket::stream<asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port_.load()});
    ws.handshake("127.0.0.1:" + std::to_string(port_.load()), "/ws");
    ws.write(asio::buffer(std::string("hello")));
    beast::flat_buffer buf;
    ws.read(buf);
    EXPECT_EQ(beast::buffers_to_string(buf.data()), "hello");
    ws.close(beast::websocket::close_code::normal);

    // The same route still answers plain requests.
    EXPECT_EQ(testing::http_request(port_, "GET", "/ws")->body, "plain");
}

TEST_F(ServerFixture, RebindSignalListensAgainAndAPendingSignalRebindsOnceMore) {
    Router router;
    router.add(Route{"GET", "/", [](HttpRequest&) { return HttpResponse::text(200, "up"); }, nullptr});
    start(std::move(router));
    std::uint16_t first = port_;

    // Move to another free port, as the reclaimer does.
    port_ = testing::free_port();
    rebind_.notify();
    ASSERT_TRUE(wait_phases(2));
    auto moved = testing::http_request(port_, "GET", "/");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->body, "up");
    EXPECT_FALSE(testing::http_request(first, "GET", "/").has_value()) << "old socket still open";

    // Two signals while serving: one rebind, then one more for the pending permit.
    rebind_.notify();
    rebind_.notify();
    ASSERT_TRUE(wait_phases(4));
    auto r = testing::http_request(port_, "GET", "/");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "up");
}

TEST_F(ServerFixture, FailedBindCycleReportsAndRetries) {
    Router router;
    router.add(Route{"GET", "/", [](HttpRequest&) { return HttpResponse::text(200, "up"); }, nullptr});
    start(std::move(router));
    // Someone else takes the port we are told to move to.
    auto holder = bind_listener("127.0.0.1", 0);
    ASSERT_TRUE(holder.has_value());
    port_ = *local_port(*holder);
    rebind_.notify();
    // 30 attempts, 100 ms apart on the manual clock.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        clock_.advance(100ms);
    }
    ASSERT_TRUE(clock_.wait_for_sleepers(1));  // the 3 s pause
    ::close(*holder);
    clock_.advance(3s);
    ASSERT_TRUE(wait_phases(2));
    EXPECT_EQ(testing::http_request(port_, "GET", "/")->body, "up");
}

}  // namespace
}  // namespace qivo::game
