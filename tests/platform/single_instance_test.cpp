// The listener of the primary instance against failing handlers and peers
// that do not speak its hand-over.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "core/panic.hpp"
#include "support/name_listener.hpp"
#include "support/temp_dir.hpp"

namespace qivo::platform {
namespace {

using namespace std::chrono_literals;

// The hand-overs the primary instance received, in order.
struct Received {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<std::string>> starts;

    bool wait_for(std::size_t n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, 10s, [&] { return starts.size() >= n; });
    }
};

// Connects to the listener of `data_dir`, sends `bytes`, half-closes and
// returns whatever comes back.
std::string raw_exchange(const std::filesystem::path& data_dir, std::string_view bytes) {
    const std::string name = SingleInstance::socket_name(data_dir);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[64];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

TEST(SingleInstanceListener, KeepsServingAfterAFailingHandlerAndABadPeer) {
    testing::TempDir data;
    Received got;
    bool failed_once = false;
    // The handler's failure is expected: keep it out of the test's output.
    struct QuietPanics {
        PanicHook previous = replace_panic_hook([](const PanicInfo&) {});
        ~QuietPanics() { replace_panic_hook(std::move(previous)); }
    } quiet;
    auto primary = SingleInstance::acquire(data.path(), {}, "/", [&](std::vector<std::string> args, std::string) {
        std::lock_guard lock(got.mu);
        if (!failed_once) {
            failed_once = true;
            throw std::runtime_error("handler failed");
        }
        got.starts.push_back(std::move(args));
        got.cv.notify_all();
    });
    ASSERT_TRUE(primary.has_value()) << primary.error();
    ASSERT_EQ(primary->first, SingleInstance::Outcome::Primary);

    // Not the hand-over: no answer, nothing handed on.
    EXPECT_EQ(raw_exchange(data.path(), "HELLO\n"), "");
    // The right greeting, then an argument longer than the bytes that follow.
    EXPECT_EQ(raw_exchange(data.path(), std::string("QIVO-SI1\n\x01\0\0\0\xff\0\0\0ab", 19)), "");

    for (const char* arg : {"lost", "kept"}) {
        auto start = SingleInstance::acquire(data.path(), {arg}, "/", nullptr);
        ASSERT_TRUE(start.has_value()) << start.error();
        EXPECT_EQ(start->first, SingleInstance::Outcome::HandedOver);
    }
    ASSERT_TRUE(got.wait_for(1));
    {
        std::lock_guard lock(got.mu);
        EXPECT_EQ(got.starts, (std::vector<std::vector<std::string>>{{"kept"}}));
    }

    // Once the primary is gone, the next start takes its place.
    primary->second.reset();
    auto next = SingleInstance::acquire(data.path(), {}, "/", nullptr);
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(next->first, SingleInstance::Outcome::Primary);
}

// The name can be guessed, so anything may listen on it. A start hands over
// only to a running instance of its own user that takes the start over;
// otherwise it goes on alone, and nothing of its command line reaches a
// listener of another user.
TEST(SingleInstanceStart, GoesOnAloneUnlessItsOwnUserTakesTheStartOver) {
    if (::getuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    struct Case {
        const char* name;
        uid_t listener_uid;
        bool gets_the_start;  // the listener receives the hand-over bytes
    } cases[] = {
        {"a listener of another user", 65534, false},
        {"a listener of this user that never answers", ::getuid(), true},
    };
    for (const auto& c : cases) {
        testing::TempDir data;
        testing::NameListener listener(SingleInstance::socket_name(data.path()), c.listener_uid);
        ASSERT_TRUE(listener.listening()) << c.name;

        auto start = SingleInstance::acquire(data.path(), {"qivo", "--private-argument"}, "/home/someone", nullptr);
        ASSERT_TRUE(start.has_value()) << c.name << ": " << start.error();
        EXPECT_EQ(start->first, SingleInstance::Outcome::Alone) << c.name;
        EXPECT_EQ(start->second, nullptr) << c.name;

        auto received = listener.received(10s);
        ASSERT_TRUE(received.has_value()) << c.name;
        EXPECT_EQ(*received > 0, c.gets_the_start) << c.name << ": " << *received << " bytes";
    }
}

}  // namespace
}  // namespace qivo::platform
