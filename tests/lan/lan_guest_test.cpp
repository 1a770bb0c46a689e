// The local server with LAN mode on, as a guest's device on the user's
// network meets it: the program's PC, the guest and the streaming PC each
// in a network namespace of the test's own, joined by veth pairs on private
// test addresses (nothing leaves the machine). The guest gets no token from
// any route, cannot lock the user's own posts and pages out, and cannot make
// the program read bodies it will refuse; the streaming PC the user allowed
// gets the set-up page once. Beside them, sockets that stop reading on the
// lens, overlay and deck routes are closed and what they held is freed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/heap_policy.hpp"
#include "lens/lens_bridge.hpp"
#include "lens/lens_setup.hpp"
#include "lens/lens_socket.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/obs/obs_lan.hpp"
#include "support/eventually.hpp"
#include "support/local_route_server.hpp"
#include "support/test_network.hpp"

namespace qivo::game {
namespace {

// The address sanitizer keeps freed memory in its quarantine and has its own
// heap, so the process's resident size says nothing of what the program
// freed there; the behaviour is still checked, the bound only without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasured = false;
#else
constexpr bool kMemoryIsMeasured = true;
#endif

using namespace std::chrono_literals;
using testing::eventually;

constexpr const char* kHostAddress = "10.231.1.1";      // the program's PC, towards the guest
constexpr const char* kGuestAddress = "10.231.1.2";     // a guest's phone on the Wi-Fi
constexpr const char* kHostToStreamer = "10.231.2.1";   // the program's PC, towards the streaming PC
constexpr const char* kStreamerAddress = "10.231.2.2";  // the streaming PC

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Three namespaces and two veth pairs: the program's PC between the guest's
// device and the streaming PC.
class Namespaces : public testing::TestNetwork {
public:
    Namespaces() : TestNetwork({"h", "g", "s"}) {
        if (link("h", "hg", kHostAddress, "g", "gh", kGuestAddress))
            link("h", "hs", kHostToStreamer, "s", "sh", kStreamerAddress);
    }
    std::string host() const { return name("h"); }
    std::string guest() const { return name("g"); }
    std::string streamer() const { return name("s"); }
};

// One TCP connection by hand, made in the calling thread's namespace.
class Peer {
public:
    Peer(const std::string& address, std::uint16_t port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool ok() const { return fd_ >= 0; }

    // Sends what the socket takes within `within`; the bytes sent.
    std::size_t send(std::string_view bytes, std::chrono::milliseconds within = 5s) {
        std::size_t sent = 0;
        const auto until = std::chrono::steady_clock::now() + within;
        while (fd_ >= 0 && sent < bytes.size() && std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP)) break;
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }
    // Everything that arrives until the peer ends the connection, or `within` passes.
    std::string read_all(std::chrono::milliseconds within = 10s) {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + within;
        char buf[16384];
        while (fd_ >= 0 && std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // The head of the next answer (up to its blank line).
    std::string read_head(std::chrono::milliseconds within = 10s) {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + within;
        char c;
        while (fd_ >= 0 && std::chrono::steady_clock::now() < until && !out.ends_with("\r\n\r\n")) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (::recv(fd_, &c, 1, 0) != 1) break;
            out.push_back(c);
        }
        return out;
    }
    // Whether the server has ended the connection (reset it, or closed it),
    // found without reading: a read would let a stalled answer move on.
    bool closed_by_server() {
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0;
    }

private:
    int fd_ = -1;
};

std::string request(const std::string& method, const std::string& target, const std::string& host,
                    const std::string& extra = {}) {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "Connection: close\r\n\r\n";
}

std::string upgrade(const std::string& target, const std::string& host) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

unsigned status_of(const std::string& answer) {
    return answer.starts_with("HTTP/1.1 ") && answer.size() >= 12 ? static_cast<unsigned>(std::stoi(answer.substr(9, 3)))
                                                                   : 0;
}

// The program's local server with every route group, LAN mode on, bound in
// the host namespace when there is one (else on this machine's loopback).
class LanServer : public ::testing::Test, protected testing::LocalRouteServer {
protected:
    void start(const Namespaces* ns) {
        ns_ = ns;
        put_hubs();
        app_.states().put(std::make_shared<streaming::obs::LanRoute>(streaming::obs::LanRoute{
            [](std::string_view, std::uint16_t) -> std::optional<std::string> { return kHostAddress; }}));
        Result<int> fd = fail("not bound");
        if (ns) {
            ASSERT_TRUE(Namespaces::in(ns->host(), [&] { fd = bind_gsi_listener(0, true); }));
        } else {
            fd = bind_gsi_listener(0, true);
        }
        ASSERT_TRUE(fd) << fd.error();
        auto served = serve(*fd, true);
        ASSERT_TRUE(served) << served.error();
    }

    // Runs `work` where the user's own programs are (the host's loopback).
    void at_home(const std::function<void()>& work) {
        if (ns_) ASSERT_TRUE(Namespaces::in(ns_->host(), work));
        else work();
    }
    std::string home_host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string lan_host() const { return std::string(kHostAddress) + ":" + std::to_string(port_); }

    // The game's post, from this PC: its status.
    unsigned game_post(const std::string& address) {
        const std::string body = R"({"auth":{"token":")" + std::string(kGsiToken) + R"("},"provider":{"name":"x"}})";
        Peer p(address, port_);
        if (!p.ok()) return 0;
        p.send(request("POST", "/", address + ":" + std::to_string(port_),
                       "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
               body);
        return status_of(p.read_head());
    }
    unsigned page_get(const std::string& address, const std::string& target) {
        Peer p(address, port_);
        if (!p.ok()) return 0;
        p.send(request("GET", target, address + ":" + std::to_string(port_)));
        return status_of(p.read_head());
    }

    // The addresses the set-up page's list shows as asking.
    std::vector<std::string> asking_addresses() const {
        std::vector<std::string> out;
        for (const auto& ask : lens::lens_setup_status(*lens_).asking) out.push_back(ask.address);
        return out;
    }

    const Namespaces* ns_ = nullptr;
};

#define NEED_NAMESPACES(ns)                                   \
    Namespaces ns;                                            \
    if (!ns.error().empty()) GTEST_SKIP() << ns.error();      \
    start(&ns);                                               \
    if (HasFatalFailure()) return

// While the set-up page waits for the user, nothing the guest asks for
// carries a token; the streaming PC the user allowed gets the page once.
TEST_F(LanServer, TheGuestGetsNoTokenAndTheAllowedStreamingPcGetsTheSetupPageOnce) {
    NEED_NAMESPACES(ns);
    ASSERT_TRUE(lens::bridge_paste_command(app_)) << "no LAN address for the set-up page";
    lens::lens_setup_page_arm(*lens_, true);
    ASSERT_TRUE(lens::setup_page_armed(*lens_));
    const std::string host = lan_host();
    const std::string asks[] = {
        request("GET", "/setup", host),
        request("GET", "/lens", host),
        request("GET", "/lens/view", host),
        request("GET", "/lens/bridge", host),
        request("GET", "/lens/idle", host),
        request("GET", "/lens/snapapi/x", host),
        request("GET", "/obs", host),
        request("GET", "/deck", host),
        request("GET", "/assets/obs.js", host),
        request("POST", "/", host, "Content-Length: 0\r\n"),
        upgrade("/lens/ws", host),
        upgrade("/lens/ws?view=1", host),
        upgrade("/obs/ws", host),
        upgrade("/deck/ws?device=d", host),
    };
    auto holds_a_token = [](const std::string& text) {
        for (const char* token : {kGsiToken, kObsToken, kDeckToken, kLensToken})
            if (text.find(token) != std::string::npos) return true;
        return false;
    };
    auto guest_asks_everything = [&](std::string_view setup_page) {
        ASSERT_TRUE(Namespaces::in(ns.guest(), [&] {
            for (const auto& ask : asks) {
                Peer p(kHostAddress, port_);
                ASSERT_TRUE(p.ok()) << ask;
                p.send(ask);
                const std::string answer = p.read_all(3s);
                EXPECT_NE(status_of(answer), 0u) << ask;
                EXPECT_FALSE(holds_a_token(answer)) << ask << "\n" << answer;
                if (ask.starts_with("GET /setup")) {
                    EXPECT_NE(answer.find(setup_page), std::string::npos) << answer;
                }
            }
        }));
    };
    guest_asks_everything("waiting for the gaming PC");
    EXPECT_EQ(asking_addresses(), std::vector<std::string>{kGuestAddress});

    // The streaming PC asks too; the user allows it, and only it.
    std::string waiting;
    const std::string from_streamer = std::string(kHostToStreamer) + ":" + std::to_string(port_);
    auto streamer_asks = [&] {
        std::string answer;
        EXPECT_TRUE(Namespaces::in(ns.streamer(), [&] {
            Peer p(kHostToStreamer, port_);
            p.send(request("GET", "/setup", from_streamer));
            answer = p.read_all(3s);
        }));
        return answer;
    };
    waiting = streamer_asks();
    EXPECT_FALSE(holds_a_token(waiting));
    EXPECT_NE(waiting.find(kStreamerAddress), std::string::npos);
    EXPECT_EQ(asking_addresses(), (std::vector<std::string>{kGuestAddress, kStreamerAddress}));
    ASSERT_TRUE(lens_->setup_gate.answer(kStreamerAddress, true, lens_->clock().now()));
    guest_asks_everything("waiting for the gaming PC");

    const std::string page = streamer_asks();
    EXPECT_NE(page.find("/lens/bridge?token=" + std::string(kLensToken)), std::string::npos) << page;
    EXPECT_EQ(lens::lens_setup_status(*lens_).taken_by, kStreamerAddress);
    // Once: the page is closed again, for the streaming PC and the guest.
    const std::string again = streamer_asks();
    EXPECT_FALSE(holds_a_token(again));
    EXPECT_NE(again.find("this link is asleep"), std::string::npos);
    guest_asks_everything("this link is asleep");
}

// 300 connections from the guest, each pipelining requests and never
// reading with a small receive buffer: the guest holds a small share, the
// user's own posts and pages are answered meanwhile, and the stalled
// connections are closed once their writes make no progress.
TEST_F(LanServer, ConnectionsThatNeverReadLeaveTheUsersPostsAndPagesAnswered) {
    NEED_NAMESPACES(ns);
    std::string pipelined;
    for (int i = 0; i < 400; ++i) pipelined += "GET /lens/idle HTTP/1.1\r\nHost: " + lan_host() + "\r\n\r\n";
    std::vector<std::unique_ptr<Peer>> stalled;
    ASSERT_TRUE(Namespaces::in(ns.guest(), [&] {
        for (int i = 0; i < 300; ++i) {
            auto p = std::make_unique<Peer>(kHostAddress, port_, 2048);
            if (!p->ok()) continue;
            p->send(pipelined, 200ms);
            stalled.push_back(std::move(p));
        }
    }));
    ASSERT_GE(stalled.size(), 200u);
    for (int round = 0; round < 5; ++round) {
        at_home([&] {
            EXPECT_EQ(game_post("127.0.0.1"), 200u) << round;
            EXPECT_EQ(page_get("127.0.0.1", "/lens/idle"), 200u) << round;
        });
    }
    // Each stalled connection is closed: a refused one at once, a served
    // one once its answers stop moving (the wait is a bound for a hang).
    const auto still_open = [&] {
        std::size_t n = 0;
        for (auto& p : stalled)
            if (!p->closed_by_server()) ++n;
        return n;
    };
    eventually([&] { return still_open() == 0; }, 180s);
    EXPECT_EQ(still_open(), 0u) << "of the " << stalled.size() << " stalled connections, still open";
    // And the guest is served again afterwards.
    ASSERT_TRUE(Namespaces::in(ns.guest(), [&] { EXPECT_EQ(page_get(kHostAddress, "/lens/idle"), 200u); }));
    at_home([&] { EXPECT_EQ(game_post("127.0.0.1"), 200u); });
}

// 256 game-state posts of 2 MB from the guest, without a token: refused on
// their heads, before their bodies are read, and the program's memory stays
// where it was (a generous bound: 50 MB).
TEST_F(LanServer, TokenlessPostsFromTheGuestAreRefusedBeforeTheirBodiesAreRead) {
    NEED_NAMESPACES(ns);
    at_home([&] { ASSERT_EQ(game_post("127.0.0.1"), 200u); });
    const std::size_t before = resident_bytes();
    const std::string body(2 * 1024 * 1024, 'x');
    const std::string head = "POST / HTTP/1.1\r\nHost: " + lan_host() +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    std::vector<std::unique_ptr<Peer>> posts;
    std::size_t peak = before;
    ASSERT_TRUE(Namespaces::in(ns.guest(), [&] {
        for (int i = 0; i < 256; ++i) {
            auto p = std::make_unique<Peer>(kHostAddress, port_);
            if (!p->ok()) continue;
            p->send(head);
            p->send(body, 20ms);
            posts.push_back(std::move(p));
            peak = std::max(peak, resident_bytes());
        }
    }));
    ASSERT_FALSE(posts.empty());
    std::size_t refused = 0;
    for (auto& p : posts) {
        const std::string answer = p->read_head(5s);
        if (status_of(answer) == 403u) ++refused;
        peak = std::max(peak, resident_bytes());
    }
    // Those over the guest's share of connections were closed unanswered.
    EXPECT_GE(refused, 16u);
    if (kMemoryIsMeasured) {
        EXPECT_LT(peak, before + 50u * 1024 * 1024) << "from " << before / 1024 << " KiB to " << peak / 1024 << " KiB";
    }
    at_home([&] { EXPECT_EQ(game_post("127.0.0.1"), 200u); });
    // The user's own pages are answered still, from the guest's side too.
    ASSERT_TRUE(Namespaces::in(ns.guest(), [&] { EXPECT_EQ(page_get(kHostAddress, "/lens/idle"), 200u); }));
}

// Sockets that never read on the lens, overlay and deck routes, while large
// pictures and messages go out: each is closed once its write stops moving
// (a viewer also once it is a channel of pictures behind), the pictures it
// held are freed (memory back within 20 MB of where it started), only
// LENS_MAX_VIEWERS viewers are let in, and the game's posts are answered
// throughout. Plain loopback: no namespace is needed.
TEST_F(LanServer, SocketsThatStopReadingAreClosedAndWhatTheyHeldIsFreed) {
    return_large_blocks_when_freed();  // as the program does at its start
    start(nullptr);
    lens_->write_bound = 500ms;
    obs_->write_bound = 500ms;
    deck_->write_bound = 500ms;
    deck_hub_set_approved(*deck_, {"phone"});
    const std::string host = home_host();
    auto relay = streaming::chat::ws_connect("ws://" + host + "/lens/ws?token=" + kLensToken + "&relay=1");
    ASSERT_TRUE(relay);
    ASSERT_TRUE(eventually([&] { return lens_->relay_sources.load() == 1; }));
    std::string picture(3'500'000, 'p');
    const std::string message(64 * 1024, 'm');
    // Warm up: one of each picture and message through a reader that keeps up.
    {
        auto viewer = streaming::chat::ws_connect("ws://" + host + "/lens/ws?token=" + kLensToken + "&view=1");
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(eventually([&] { return lens_->viewers.load() == 1; }));
        ASSERT_TRUE(relay->send_binary(picture));
        for (;;) {
            auto ev = viewer->read();
            if (ev.kind == streaming::chat::WsEventKind::Binary || ev.kind == streaming::chat::WsEventKind::Close ||
                ev.kind == streaming::chat::WsEventKind::Failed)
                break;
        }
    }
    ASSERT_TRUE(eventually([&] { return lens_->viewers.load() == 0; }));
    const std::size_t before = resident_bytes();

    std::vector<std::unique_ptr<Peer>> stalled;
    std::size_t admitted = 0, most_viewers = 0;
    auto join = [&](const std::string& target) {
        auto p = std::make_unique<Peer>("127.0.0.1", port_, 2048);
        if (!p->ok()) return;
        p->send(upgrade(target, host));
        if (status_of(p->read_head(5s)) == 101u) ++admitted;
        most_viewers = std::max(most_viewers, lens_->viewer_sockets.load());
        stalled.push_back(std::move(p));
    };
    for (int i = 0; i < 120; ++i) {
        join("/lens/ws?token=" + std::string(kLensToken) + "&view=1");
        if (i % 4 == 0) {
            ASSERT_TRUE(relay->send_binary(picture));
        }
        if (i % 10 == 0) {
            EXPECT_EQ(game_post("127.0.0.1"), 200u) << i;
        }
    }
    EXPECT_GT(admitted, 0u);
    EXPECT_LE(most_viewers, lens::LENS_MAX_VIEWERS);
    for (int i = 0; i < 20; ++i) join("/obs/ws?token=" + std::string(kObsToken));
    for (int i = 0; i < 20; ++i) join("/deck/ws?token=" + std::string(kDeckToken) + "&device=phone");
    for (int i = 0; i < 200; ++i) {
        streaming::obs::obs_hub_broadcast_text(*obs_, "hud", "\"" + message + "\"");
        streaming::hub::deck_hub_send_raw(*deck_, "live", "\"" + message + "\"");
        if (i % 20 == 0) {
            ASSERT_TRUE(relay->send_binary(picture));
            EXPECT_EQ(game_post("127.0.0.1"), 200u) << i;
        }
    }
    EXPECT_TRUE(eventually(
        [&] {
            return lens_->viewer_sockets.load() == 0 && obs_->sockets.load() == 0 && deck_->sockets.load() == 0;
        },
        30s))
        << "viewers " << lens_->viewer_sockets.load() << ", overlay " << obs_->sockets.load() << ", deck "
        << deck_->sockets.load();
    EXPECT_EQ(game_post("127.0.0.1"), 200u);
    const std::size_t after = resident_bytes();
    if (kMemoryIsMeasured) {
        EXPECT_LT(after, before + 20u * 1024 * 1024) << "from " << before / 1024 << " KiB to " << after / 1024 << " KiB";
    }
}

}  // namespace
}  // namespace qivo::game
