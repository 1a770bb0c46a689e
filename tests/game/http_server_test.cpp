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

    ManualClock clock_;
    RebindNotifier rebind_;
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
    router.add(Route{"POST", "/",
                     [&handled](HttpRequest&) {
                         ++handled;
                         return HttpResponse::empty(200);
                     },
                     nullptr});
    start(std::move(router), ServerLimits{.request_timeout = 300ms});

    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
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
    ASSERT_TRUE(idle.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto last = idle.back()->read_reply();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->body, "up");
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
    ws.handshake("127.0.0.1", "/ws");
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
