// The asynchronous form of the proxy-aware client, and the bound on error
// bodies that both forms keep.
#include <gtest/gtest.h>

#include <utility>
// utility first: Boost 1.74's Asio misses it under C++23.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/net_proxy.hpp"
#include "app/proxy_client.hpp"
#include "support/loopback_server.hpp"
#include "support/proxy_peers.hpp"
#include "support/self_signed_tls_server.hpp"

namespace qivo {
namespace {

using testing::LoopbackHttpServer;
using testing::LoopbackServer;
using testing::reply;
using testing::SeenRequest;

// An I/O context served by one thread, as long as the fixture lives.
struct OneThreadContext {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
    ~OneThreadContext() {
        guard.reset();
        io.stop();
        thread.join();
    }
};

app::HttpResult send_async_and_wait(boost::asio::io_context& io, const app::HttpRequest& request) {
    std::promise<app::HttpResult> answer;
    auto future = answer.get_future();
    request.send_async(io, [&answer](app::HttpResult r) { answer.set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return std::unexpected(app::HttpError{"Test", "no answer within 30 s"});
    return future.get();
}

struct AsyncClient : ::testing::Test {
    OneThreadContext context;
    void SetUp() override {
        app::set_current_network_config(app::NetworkConfig{"off", ""});
        app::reset_route_caches();
    }
    void TearDown() override {
        app::net_routes().set_local_destination_rule(nullptr);
        app::set_current_network_config(app::NetworkConfig{});
        app::reset_route_caches();
    }
};

TEST_F(AsyncClient, CarriesTheRequestAndGoesThroughTheSameRouteAndChecks) {
    LoopbackHttpServer server([](const SeenRequest& req) { return reply(201, "got " + req.body, {{"X-Seen", "1"}}); });
    auto sent = send_async_and_wait(
        context.io, app::proxied_post(server.url("/hook")).header("X-Token", "t1").query("q", "a b").json_body("{}"));
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    EXPECT_EQ(sent->status, 201);
    EXPECT_EQ(sent->body, "got {}");
    EXPECT_EQ(sent->header("x-seen"), "1");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/hook?q=a%20b");
    EXPECT_EQ(seen.header("X-Token"), "t1");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");

    // Through the user's SOCKS5 proxy with its login; a wrong password is
    // named as such and shows in no text.
    testing::MicroSocks proxy(testing::ProxyLogin{"bob", "hunter2"});
    ASSERT_TRUE(proxy.ready());
    app::net_routes().set_local_destination_rule([](std::string_view host) { return host == "localhost"; });
    app::set_current_network_config({"manual", "socks5://bob:hunter2@127.0.0.1:" + std::to_string(proxy.port())});
    auto through = send_async_and_wait(context.io, app::proxied_get(server.url("/socks")));
    ASSERT_TRUE(through.has_value()) << through.error().text();
    EXPECT_EQ(through->body, "got ");
    app::set_current_network_config({"manual", "socks5://bob:nope-pw@127.0.0.1:" + std::to_string(proxy.port())});
    auto refused = send_async_and_wait(context.io, app::proxied_get(server.url("/socks")));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, "ProxyUnauthorized") << refused.error().message;
    EXPECT_EQ(refused.error().text().find("nope-pw"), std::string::npos);
    app::set_current_network_config(app::NetworkConfig{"off", ""});

    // Certificates are verified: a self-signed server is refused.
    testing::SelfSignedTlsServer tls;
    auto untrusted =
        send_async_and_wait(context.io, app::proxied_get("https://127.0.0.1:" + std::to_string(tls.port()) + "/"));
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_EQ(untrusted.error().kind, "ConnectionFailed") << untrusted.error().text();
    EXPECT_EQ(tls.handshakes(), 0u);
}

// Twenty requests to a peer that answers none of them before all twenty
// have arrived: a client that waited on one at a time would never get an
// answer. Meanwhile the context's only thread stays free for other work.
TEST_F(AsyncClient, ManyRequestsWaitTogetherWithoutHoldingTheThread) {
    constexpr int kRequests = 20;
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    LoopbackHttpServer server([&](const SeenRequest& req) {
        std::unique_lock lock(mu);
        ++arrived;
        cv.notify_all();
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= kRequests; }))
            return reply(500, "not all requests arrived");
        return reply(200, req.target);
    });
    std::atomic<int> answered{0};
    std::atomic<int> ok{0};
    std::promise<void> all;
    for (int i = 0; i < kRequests; ++i)
        app::proxied_get(server.url("/r" + std::to_string(i))).timeout(std::chrono::seconds(25)).send_async(
            context.io, [&, i](app::HttpResult r) {
                if (r && r->status == 200 && r->body == "/r" + std::to_string(i)) ++ok;
                if (++answered == kRequests) all.set_value();
            });
    std::promise<int> side_task;
    boost::asio::post(context.io, [&] { side_task.set_value(answered.load()); });
    auto side = side_task.get_future();
    ASSERT_EQ(side.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(side.get(), 0);  // ran while every request still waited
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(ok.load(), kRequests);
}

TEST_F(AsyncClient, TheDeadlineEndsAnUnansweredRequestAndAStoppedContextDropsItsCallback) {
    testing::SilentHttpServer silent;
    auto late = send_async_and_wait(context.io,
                                    app::proxied_get(silent.url() + "/slow").timeout(std::chrono::milliseconds(300)));
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().kind, "Io") << late.error().text();

    // A context that goes away with a request on its way: the callback is
    // dropped, never called, and nothing is left behind.
    std::atomic<bool> called{false};
    {
        OneThreadContext short_lived;
        app::proxied_get(silent.url() + "/never").send_async(short_lived.io, [&](app::HttpResult) { called = true; });
        for (int i = 0; i < 500 && silent.requests() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(called.load());
}

// A peer that answers `status` with a body of 300 MB it makes as it goes,
// and counts what it could send before the client hung up.
struct HugeAnswer {
    static constexpr std::size_t kSize = 300u * 1024 * 1024;
    explicit HugeAnswer(int status)
        : server([this, status](int fd) {
              testing::read_until(fd, "\r\n\r\n");
              const std::string head = "HTTP/1.1 " + std::to_string(status) + " Answer\r\nContent-Length: " +
                                       std::to_string(kSize) + "\r\nContent-Type: text/plain\r\n\r\n";
              (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
              const std::string chunk(64 * 1024, 'e');
              while (sent < kSize) {
                  const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                  if (n <= 0) break;
                  sent += static_cast<std::size_t>(n);
              }
              ended = true;
          }) {}
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/huge"; }
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> ended{false};
    LoopbackServer server;
};

TEST_F(AsyncClient, AnErrorBodyIsReadOnlyUpToItsBoundByBothForms) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "blocking");
        HugeAnswer peer(400);
        auto request = app::proxied_post(peer.url()).timeout(std::chrono::seconds(60));
        auto answer = async ? send_async_and_wait(context.io, request) : request.send();
        ASSERT_TRUE(answer.has_value()) << answer.error().text();
        EXPECT_EQ(answer->status, 400);
        EXPECT_EQ(answer->body.size(), app::kErrorBodyLimit);
        // The transfer ended there: the peer could not send its 300 MB.
        for (int i = 0; i < 2000 && !peer.ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LT(peer.sent.load(), HugeAnswer::kSize / 4);
    }
    // A success's body is not an error body: it is read whole.
    LoopbackHttpServer ok([](const SeenRequest&) { return reply(200, std::string(200 * 1024, 'k')); });
    auto whole = send_async_and_wait(context.io, app::proxied_get(ok.url("/big")));
    ASSERT_TRUE(whole.has_value()) << whole.error().text();
    EXPECT_EQ(whole->body.size(), 200u * 1024);
}

}  // namespace
}  // namespace qivo
