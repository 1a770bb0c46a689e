// The game link on a real loopback server: token check, connection events,
// the watchdog and the port reclaimer on a manual clock.
#include "game/gsi_server.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app.hpp"
#include "game/http_server.hpp"
#include "platform/headless/headless_elevated_runner.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/eventually.hpp"
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace qivo::game {
namespace {

using namespace std::chrono_literals;
using testing::http_request;

class GsiServer : public ::testing::Test {
protected:
    GsiServer() : app_(shell_, *web::generate_context(), clock_) {}

    // Starts the server on an OS-chosen port; `preferred` defaults to it.
    void start(std::optional<std::uint16_t> preferred = std::nullopt, std::string token = "0123456789abcdef0123456789abcdef") {
        auto fd = bind_gsi_listener(0, false);
        ASSERT_TRUE(fd.has_value()) << fd.error();
        port_ = *local_port(*fd);
        gsi_ = std::make_shared<GsiShared>(token, port_, false, preferred.value_or(port_));
        ASSERT_TRUE(app_.states().put(gsi_));
        ASSERT_TRUE(spawn_gsi_server(app_, gsi_, *fd, {}));
    }

    std::vector<std::string> event_names() const {
        std::vector<std::string> out;
        for (auto& e : shell_.events()) out.push_back(e.event);
        return out;
    }

    static std::string post_body(const std::string& token, int round = 1) {
        return R"({"auth":{"token":")" + token + R"("},"map":{"name":"de_dust2","round":)" + std::to_string(round) +
               R"(},"previously":{"map":{"round":0}}})";
    }

    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_;
    std::shared_ptr<GsiShared> gsi_;
    std::uint16_t port_ = 0;
};

TEST_F(GsiServer, WrongOrMissingTokenIsRefusedWithNothingStored) {
    start();
    for (const std::string& body : {post_body("ffffffffffffffffffffffffffffffff"), std::string(R"({"map":{"round":3}})"),
                                   std::string(R"({"auth":{"token":7}})"), std::string("[1,2]")}) {
        auto r = http_request(port_, "POST", "/", body);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 403u) << body;
        EXPECT_EQ(r->body, "");
    }
    EXPECT_TRUE(shell_.events().empty());
    EXPECT_EQ(get_active_gsi(*gsi_), nlohmann::json::object());
    EXPECT_EQ(gsi_status_text(gsi_status(*gsi_, clock_)),
              R"({"connected":false,"port":)" + std::to_string(port_) + R"(,"lastSeenMs":null})");
}

TEST_F(GsiServer, AcceptedPostConnectsMergesAndReportsStatus) {
    start();
    auto r = http_request(port_, "POST", "/", post_body("0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200u);
    EXPECT_EQ(r->body, "");
    auto events = shell_.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].event, "gsi:connection");
    EXPECT_EQ(events[0].payload, R"({"status":"connected","port":)" + std::to_string(port_) + "}");
    EXPECT_EQ(events[1].event, "gsi:state");
    auto state = get_active_gsi(*gsi_);
    EXPECT_EQ(state["map"]["round"], 1);
    EXPECT_FALSE(state.contains("auth"));
    EXPECT_FALSE(state.contains("previously"));

    clock_.advance(3500ms);
    EXPECT_EQ(gsi_status_text(gsi_status(*gsi_, clock_)),
              R"({"connected":true,"port":)" + std::to_string(port_) + R"(,"lastSeenMs":3500})");

    // A second post does not announce the connection again.
    ASSERT_TRUE(http_request(port_, "POST", "/", post_body("0123456789abcdef0123456789abcdef", 2)));
    auto names = event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "gsi:connection"), 1);
}

TEST_F(GsiServer, UnparsableBodyAndUnknownRoutes) {
    start();
    // Without the token it is not even read as JSON; with it, it is and fails.
    EXPECT_EQ(http_request(port_, "POST", "/", "{not json")->status, 403u);
    EXPECT_EQ(http_request(port_, "POST", "/", "{\"0123456789abcdef0123456789abcdef\" not json")->status, 400u);
    EXPECT_EQ(http_request(port_, "GET", "/nothing-here")->status, 404u);
    EXPECT_EQ(http_request(port_, "GET", "/")->status, 405u);
}

// Bodies meant to cost the server memory or stack are refused before any
// work: nothing is stored, nothing announced, and the game is still served.
TEST_F(GsiServer, HostileBodiesAreRefusedCheaply) {
    start();
    const std::string token = "0123456789abcdef0123456789abcdef";

    // 16 MiB of "[" from anyone, no token: 413 as soon as the head is in,
    // with only the first 64 KiB of the body sent.
    testing::RawConnection big(port_);
    ASSERT_TRUE(big.send("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nContent-Length: " + std::to_string(16 << 20) +
                         "\r\n\r\n" + std::string(64 << 10, '[')));
    auto refused = big.read_reply();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 413u);

    // A post with the token, nested 100,000 levels: 400 with an empty body.
    const std::string deep = R"({"auth":{"token":")" + token + R"("},"map":)" + std::string(100'000, '[') +
                             std::string(100'000, ']') + "}";
    auto r = http_request(port_, "POST", "/", deep);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 400u);
    EXPECT_EQ(r->body, "");
    EXPECT_TRUE(shell_.events().empty());
    EXPECT_EQ(get_active_gsi(*gsi_), nlohmann::json::object());

    // Nesting within the reader's bound is an ordinary post.
    const std::string nested = R"({"auth":{"token":")" + token + R"("},"map":)" + std::string(100, '[') +
                               std::string(100, ']') + "}";
    EXPECT_EQ(http_request(port_, "POST", "/", nested)->status, 200u);
    EXPECT_EQ(http_request(port_, "POST", "/", post_body(token))->status, 200u);
}

TEST_F(GsiServer, GamePostIsAnsweredWhileASlowBodyArrives) {
    start();
    const std::string token = "0123456789abcdef0123456789abcdef";
    constexpr std::size_t kBody = 2 << 20;
    testing::RawConnection slow(port_);
    ASSERT_TRUE(slow.send("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nContent-Length: " + std::to_string(kBody) +
                          "\r\n\r\n{\"auth\":{\"token\":\"" + token + "\"},\"pad\":\""));
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sent{0};
    std::thread dripper([&] {
        // A few kilobytes at a time until the game's post has been answered.
        while (!stop && sent + 4096 < kBody - 2) {
            if (!slow.send(std::string(4096, 'x'))) return;
            sent += 4096;
            std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_TRUE(testing::eventually([&] { return sent.load() > 0; }));
    auto r = http_request(port_, "POST", "/", post_body(token, 7));
    stop = true;
    dripper.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200u);
    EXPECT_EQ(get_active_gsi(*gsi_)["map"]["round"], 7);
    // The slow body (never sent to its end) was still being received: a
    // server that served one request at a time would have answered it
    // first, by its deadline, before the game's.
    EXPECT_FALSE(slow.read_reply(10ms).has_value()) << "the slow body was answered before the game's post";
}

// The game's side of a keep-alive connection: every status that was not
// 200 (0 for no answer), reconnecting after one as the game does.
struct GamePoster {
    explicit GamePoster(std::uint16_t port) : port_(port), conn_(std::make_unique<testing::RawConnection>(port)) {}
    void post(const std::string& body) {
        const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        std::optional<testing::HttpReply> reply;
        if (conn_->send(request)) reply = conn_->read_reply(60s);
        if (!reply || reply->status != 200) {
            failures.push_back(reply ? static_cast<int>(reply->status) : 0);
            conn_ = std::make_unique<testing::RawConnection>(port_);  // as the game does
        }
    }
    std::uint16_t port_;
    std::unique_ptr<testing::RawConnection> conn_;
    std::vector<int> failures;
};

// Connections that each keep trickling one byte a second: some into a body
// announced as 1,000,000 bytes, the others into a head that never ends.
// Whatever the server closes is opened again at once.
class Trickle {
public:
    Trickle(std::uint16_t port, std::size_t slow_bodies, std::size_t slow_heads) : port_(port) {
        for (std::size_t i = 0; i < slow_bodies + slow_heads; ++i) conns_.push_back(Conn{-1, i < slow_bodies});
        for (auto& c : conns_) open(c);
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~Trickle() {
        thread_.request_stop();
        thread_.join();
        for (auto& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
    }
    std::size_t reopened() const { return reopened_.load(); }

private:
    struct Conn {
        int fd;
        bool body;
    };
    void open(Conn& c) {
        if (c.fd >= 0) ::close(c.fd);
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (c.fd < 0 || ::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
                                 (c.body ? "Content-Length: 1000000\r\n\r\n{" : "X-Slow: ");
        (void)::send(c.fd, head.data(), head.size(), MSG_NOSIGNAL);
    }
    void run(std::stop_token stop) {
        auto next_byte = std::chrono::steady_clock::now() + 1s;
        std::vector<pollfd> polled(conns_.size());
        while (!stop.stop_requested()) {
            for (std::size_t i = 0; i < conns_.size(); ++i) polled[i] = pollfd{conns_[i].fd, POLLIN, 0};
            ::poll(polled.data(), polled.size(), 50);
            for (std::size_t i = 0; i < conns_.size(); ++i) {
                if (conns_[i].fd >= 0 && !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                open(conns_[i]);  // answered or closed: come back
                ++reopened_;
            }
            if (std::chrono::steady_clock::now() < next_byte) continue;
            next_byte += 1s;
            for (auto& c : conns_) (void)::send(c.fd, "a", 1, MSG_NOSIGNAL);
        }
    }
    std::uint16_t port_;
    std::vector<Conn> conns_;
    std::atomic<std::size_t> reopened_{0};
    std::jthread thread_;
};

// The process may need more descriptors than the default for the crowd.
bool raise_descriptor_limit(rlim_t wanted) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    if (lim.rlim_cur >= wanted) return true;
    if (lim.rlim_max < wanted) return false;
    lim.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

// 300 slow bodies and 1,000 slow heads, reopened as soon as the server drops
// them, against 256 places: the game, already linked, is answered every time
// while the server keeps dropping the crowd. The game's 200 posts, 15 ms
// apart, outlast a body's grace.
TEST_F(GsiServer, TheGameIsServedThroughSlowBodiesAndSlowHeads) {
    if (!raise_descriptor_limit(4096)) GTEST_SKIP() << "the process may not hold 4,096 descriptors";
    start();
    const std::string token = "0123456789abcdef0123456789abcdef";
    GamePoster game(port_);
    game.post(post_body(token, 1));
    ASSERT_TRUE(game.failures.empty());

    Trickle crowd(port_, 300, 1000);
    // The places are taken: the server has begun to drop the crowd.
    ASSERT_TRUE(testing::eventually([&] { return crowd.reopened() > 0; }, 60s));
    const std::size_t reopened_before = crowd.reopened();
    // At least 200 posts, and on until the crowd has pressed again while the
    // game posted (a deadline only a server that stopped dropping reaches).
    int posts = 0;
    const auto hang = std::chrono::steady_clock::now() + 120s;
    while (posts < 200 || (crowd.reopened() <= reopened_before && std::chrono::steady_clock::now() < hang)) {
        game.post(post_body(token, posts + 2));
        ++posts;
        std::this_thread::sleep_for(15ms);
    }
    EXPECT_TRUE(game.failures.empty()) << game.failures.size() << " posts failed, the first with "
                                       << game.failures.front();
    EXPECT_GT(crowd.reopened(), reopened_before) << "the crowd was not pressing while the game posted";
    EXPECT_TRUE(testing::eventually([&] { return crowd.reopened() > 1000u; }, 120s))
        << "the server kept the crowd instead of dropping it: " << crowd.reopened() << " reopened";
    EXPECT_EQ(get_active_gsi(*gsi_)["map"]["round"], posts + 1);
}

// Connections that each post a token-less body of 2 MiB as fast as they
// can, and read the answer when one comes: a connection that has its
// answer closes (leaving the system to send what it had not taken yet) and
// is opened again at once, as a careless local program would.
class LargeBodyFlood {
public:
    LargeBodyFlood(std::uint16_t port, std::size_t connections) : port_(port) {
        request_ = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(2u << 20) + "\r\n\r\n";
        request_ += std::string((2u << 20) - 2, ' ') + "{}";
        conns_.resize(connections);
        for (auto& c : conns_) open(c);
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~LargeBodyFlood() {
        thread_.request_stop();
        thread_.join();
        for (auto& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
    }
    // Connections that ended (with an answer or without) and were opened again.
    std::size_t cycles() const { return cycles_.load(); }

private:
    struct Conn {
        int fd = -1;
        std::size_t sent = 0;
    };
    void open(Conn& c) {
        if (c.fd >= 0) ::close(c.fd);
        c = Conn{};
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (c.fd >= 0) (void)::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    void run(std::stop_token stop) {
        std::vector<pollfd> polled(conns_.size());
        char scratch[4096];
        while (!stop.stop_requested()) {
            for (std::size_t i = 0; i < conns_.size(); ++i)
                polled[i] = pollfd{conns_[i].fd, static_cast<short>(POLLIN | POLLOUT), 0};
            ::poll(polled.data(), polled.size(), 50);
            for (std::size_t i = 0; i < conns_.size(); ++i) {
                Conn& c = conns_[i];
                const short got = polled[i].revents;
                if (c.fd < 0 || (got & (POLLIN | POLLHUP | POLLERR))) {
                    // Answered or closed: what came is read, and it goes again.
                    if (c.fd >= 0)
                        while (::recv(c.fd, scratch, sizeof scratch, 0) > 0) {
                        }
                    open(c);
                    ++cycles_;
                    continue;
                }
                if ((got & POLLOUT) && c.sent < request_.size()) {
                    const ssize_t n = ::send(c.fd, request_.data() + c.sent, request_.size() - c.sent, MSG_NOSIGNAL);
                    if (n > 0) c.sent += static_cast<std::size_t>(n);
                }
            }
        }
    }
    std::uint16_t port_;
    std::string request_;
    std::vector<Conn> conns_;
    std::atomic<std::size_t> cycles_{0};
    std::jthread thread_;
};

// A local program floods the server with token-less 2 MiB posts on 64
// connections, refused for the room they would take and answered as they
// come, while the game posts on a fresh connection each time: every one of
// the game's posts is answered, as the refused connections give way first.
TEST_F(GsiServer, TheGamesFreshConnectionsAreServedThroughAFloodOfRefusedBodies) {
    if (!raise_descriptor_limit(4096)) GTEST_SKIP() << "the process may not hold 4,096 descriptors";
    start();
    const std::string token = "0123456789abcdef0123456789abcdef";
    LargeBodyFlood flood(port_, 64);
    ASSERT_TRUE(testing::eventually([&] { return flood.cycles() > 500; }, 60s)) << "the flood did not start";
    const std::size_t before = flood.cycles();
    std::vector<int> failures;
    int posts = 0;
    for (; posts < 300; ++posts) {
        testing::RawConnection game(port_);
        const std::string body = post_body(token, posts + 1);
        std::optional<testing::HttpReply> reply;
        if (game.send("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body))
            reply = game.read_reply(60s);
        if (!reply || reply->status != 200) failures.push_back(reply ? static_cast<int>(reply->status) : 0);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << posts << " posts failed, the first with "
                                  << failures.front();
    EXPECT_GT(flood.cycles(), before + 500) << "the flood was not pressing while the game posted";
    EXPECT_EQ(get_active_gsi(*gsi_)["map"]["round"], posts);
}

// Token-less posts of 2 MiB from six connections at once, round after
// round, each held one byte short of its end while the game posts: the
// game's posts are answered while all six are still being received, and
// each of the six, once complete, is refused without being parsed (or, in
// a round that held them past a body's deadline, answered 408 as any slow
// body is).
TEST_F(GsiServer, LargeTokenlessPostsDoNotDelayTheGame) {
    start();
    const std::string token = "0123456789abcdef0123456789abcdef";
    GamePoster game(port_);
    game.post(post_body(token, 1));

    // 2 MiB of JSON that a parser has to read value by value.
    std::string junk = "{\"pad\":[";
    while (junk.size() < (2u << 20) - 8) junk += "1,";
    junk += "1]}";
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nContent-Length: " + std::to_string(junk.size()) + "\r\n\r\n" + junk;
    const std::string_view all_but_last = std::string_view(request).substr(0, request.size() - 1);
    const std::string_view last = std::string_view(request).substr(request.size() - 1);
    int round_post = 2, refused = 0, answered_early = 0, expired = 0;
    std::vector<int> other;
    const auto body_deadline = ServerLimits{}.body_deadline;
    for (int round = 0; round < 20; ++round) {
        const auto held_from = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<testing::RawConnection>> large;
        for (int i = 0; i < 6; ++i) {
            large.push_back(std::make_unique<testing::RawConnection>(port_));
            ASSERT_TRUE(large.back()->send(all_but_last));
        }
        for (int n = 0; n < 10; ++n) game.post(post_body(token, round_post++));
        for (auto& conn : large) answered_early += conn->read_reply(0ms).has_value();
        for (auto& conn : large) {
            auto reply = conn->send(last) ? conn->read_reply(60s) : std::nullopt;
            if (reply && reply->status == 403)
                ++refused;
            else if (reply && reply->status == 408 && std::chrono::steady_clock::now() - held_from >= body_deadline)
                ++expired;  // held past a body's deadline (a loaded machine): the server's rule for slow bodies
            else
                other.push_back(reply ? static_cast<int>(reply->status) : 0);
        }
    }
    EXPECT_TRUE(game.failures.empty()) << game.failures.size() << " posts failed, the first with "
                                       << game.failures.front();
    EXPECT_EQ(get_active_gsi(*gsi_)["map"]["round"], round_post - 1);
    EXPECT_EQ(answered_early, 0) << "a large post was answered before its last byte";
    EXPECT_EQ(refused + expired, 120);
    EXPECT_GT(refused, 0) << "every round outlasted a body's deadline";
    EXPECT_TRUE(other.empty()) << other.size() << " large posts were not refused with 403, the first with "
                               << other.front();
}

// Eight token-less 2 MiB bodies on their way fill the loopback side's body
// budget: the game's posts are still taken, every one of them, while a
// ninth large body is refused until one of the eight is done.
TEST_F(GsiServer, TheGamesPostsAreTakenWhileLargeBodiesFillTheBudget) {
    start();
    const std::string token = "0123456789abcdef0123456789abcdef";
    GamePoster game(port_);
    game.post(post_body(token, 1));
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nContent-Length: " + std::to_string(2u << 20) + "\r\n\r\n";
    std::vector<std::unique_ptr<testing::RawConnection>> large;
    for (int i = 0; i < 8; ++i) {
        large.push_back(std::make_unique<testing::RawConnection>(port_));
        ASSERT_TRUE(large.back()->send(head + "{\"pad\":\""));
    }
    // The eight hold their shares once a ninth finds no room.
    std::optional<testing::HttpReply> ninth;
    ASSERT_TRUE(testing::eventually([&] {
        testing::RawConnection probe(port_);
        ninth = probe.send(head) ? probe.read_reply(3s) : std::nullopt;
        return ninth && ninth->status == 503;
    }, 30s)) << "a ninth large body was not refused: " << (ninth ? static_cast<int>(ninth->status) : 0);
    // A post of a few hundred kilobytes, as the game's largest are.
    std::string wide = post_body(token, 2);
    wide.insert(wide.size() - 1, ",\"pad\":\"" + std::string(300 * 1024, 'p') + "\"");
    game.post(wide);
    for (int n = 3; n < 60; ++n) game.post(post_body(token, n));
    EXPECT_TRUE(game.failures.empty()) << game.failures.size() << " of the game's posts failed, the first with "
                                       << game.failures.front();
    EXPECT_EQ(get_active_gsi(*gsi_)["map"]["round"], 59);
    for (auto& conn : large) ASSERT_TRUE(conn->read_reply(0ms) == std::nullopt) << "a large body was answered early";
}

TEST_F(GsiServer, WatchdogDisconnectsOnceAfterMoreThanFifteenSeconds) {
    start();
    ASSERT_TRUE(spawn_gsi_watchdog(app_, gsi_));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(1s);  // the post lands between two checks
    ASSERT_TRUE(http_request(port_, "POST", "/", post_body("0123456789abcdef0123456789abcdef")));
    auto disconnects = [&] {
        auto names = event_names();
        return std::count(names.begin(), names.end(), "gsi:connection") - 1;
    };
    // Checks at 2, 4, ..., 16 s: 15 s exactly after the post is not stale.
    for (int t = 2; t <= 16; t += 2) {
        clock_.advance(t == 2 ? 1s : 2s);
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        EXPECT_EQ(disconnects(), 0) << "at " << t << " s";
    }
    clock_.advance(2s);  // 18 s: 17 s after the post
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(disconnects(), 1);
    EXPECT_EQ(shell_.events().back().payload, R"({"status":"disconnected","port":)" + std::to_string(port_) + "}");
    EXPECT_EQ(get_active_gsi(*gsi_), nlohmann::json::object());
    clock_.advance(2s);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(disconnects(), 1) << "announced once only";
}

TEST_F(GsiServer, ReclaimerMovesTheServerToThePreferredPortOnceItIsFree) {
    // Another program holds the preferred port.
    auto holder = bind_listener("127.0.0.1", 0);
    ASSERT_TRUE(holder.has_value());
    std::uint16_t preferred = *local_port(*holder);
    start(preferred);
    ASSERT_NE(port_, preferred);
    ASSERT_TRUE(spawn_gsi_lan_rebinder(app_, gsi_));

    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(20s);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(gsi_->port.load(), port_) << "still taken: keeps trying";

    ::close(*holder);
    clock_.advance(20s);
    for (int i = 0; i < 500 && gsi_->port.load() != preferred; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(gsi_->port.load(), preferred);

    std::optional<testing::HttpReply> r;
    for (int i = 0; i < 500 && !r; ++i) {
        r = http_request(preferred, "POST", "/", post_body("0123456789abcdef0123456789abcdef"));
        if (!r) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(r.has_value()) << "server did not move to the preferred port";
    EXPECT_EQ(r->status, 200u);
}

TEST_F(GsiServer, ReclaimerInLanModeRenewsTheFirewallRuleFirst) {
    auto runner = std::make_shared<platform::RecordingElevatedRunner>();
    app_.states().put<platform::ElevatedRunner>(runner);
    std::uint16_t preferred = testing::free_port();
    GsiShared gsi("t", 1, /*lan_mode=*/true, preferred);
    std::jthread reclaimer([&](std::stop_token st) { gsi_port_reclaimer(app_, gsi, st); });
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(20s);
    reclaimer.join();
    EXPECT_EQ(gsi.port.load(), preferred);
    EXPECT_TRUE(gsi.rebind.pending());
    EXPECT_EQ(runner->requests(),
              std::vector<platform::ElevatedRequest>{platform::OpenLanRule{preferred}});
}

TEST_F(GsiServer, ReclaimerIsNotStartedOnThePreferredPort) {
    start();
    ASSERT_TRUE(spawn_gsi_lan_rebinder(app_, gsi_));
    EXPECT_EQ(app_.workers().running(), 1u);  // the server only
}

}  // namespace
}  // namespace qivo::game
