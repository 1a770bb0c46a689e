/*
 * Binding an abstract Unix socket decides whether this start is the running instance: acquire
 * either binds the name and starts a listener thread, or connects to the holder, checks its user
 * and sends one length-prefixed message. serve reads that message, answers "ok\n" and then calls
 * the handler. Both sides must keep the same field order: magic, argument count, arguments,
 * folder. The destructor wakes the thread through a pipe and joins it before closing the
 * descriptors it polls.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/diag.hpp"
#include "core/digest.hpp"
#include "core/panic.hpp"

namespace qivo::platform {

namespace {

constexpr std::string_view kMagic = "QIVO-SI1\n";
// The sender holds the whole message to this limit while the reader counts only string bytes
// against it, so a message the sender lets through never runs out of budget.
constexpr std::size_t kMaxMessage = 1 << 20;
constexpr std::uint32_t kMaxArgs = 4096;

// An abstract name has no terminator, so `len` must end at its last byte: a 37-character name
// gives 2 + 1 + 37 = 40, and counting padding would make a different name. `name` must fit in
// sun_path after the leading NUL.
sockaddr_un address_for(const std::string& name, socklen_t& len) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    addr.sun_path[0] = '\0';  // abstract namespace: no file, no path-length trouble
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return addr;
}

// Lowest byte first whatever the host's order: 258 goes out as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// send may take only a part, so the loop goes on with the rest. MSG_NOSIGNAL turns a closed peer
// into an error return instead of a SIGPIPE, which by default ends the process.
bool write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// False also when the peer closes early or the receive timeout expires; `buf` may then be partly
// filled.
bool read_exact(int fd, char* buf, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, buf, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        buf += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool read_u32(int fd, std::uint32_t& v) {
    unsigned char b[4];
    if (!read_exact(fd, reinterpret_cast<char*>(b), 4)) return false;
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

// Going on without the facility, saying why in one line.
std::pair<SingleInstance::Outcome, std::unique_ptr<SingleInstance>> alone(std::string_view why) {
    diag("single_instance", std::string(why) + "; starting on its own");
    return {SingleInstance::Outcome::Alone, nullptr};
}

bool read_string(int fd, std::size_t& budget, std::string& out) {
    std::uint32_t len;
    // Checked before the resize, so a length field cannot claim more memory than the budget has
    // left.
    if (!read_u32(fd, len) || len > budget) return false;
    budget -= len;
    out.resize(len);
    return len == 0 || read_exact(fd, out.data(), len);
}

}  // namespace

// The path is normalised as text only: /a/./b and /a/b share a name, but a symbolic link to the
// same folder gets another.
std::string SingleInstance::socket_name(const std::filesystem::path& data_dir) {
    return "qivo-" + sha256_hex(data_dir.lexically_normal().string()).substr(0, 32);
}

Result<std::pair<SingleInstance::Outcome, std::unique_ptr<SingleInstance>>> SingleInstance::acquire(
    const std::filesystem::path& data_dir, std::vector<std::string> args, std::string cwd, Handler handler) {
    socklen_t len = 0;
    sockaddr_un addr = address_for(socket_name(data_dir), len);

    // The kernel gives the name to one socket at a time, so bind settles a race between starts. A
    // refused connect, as when the holder has bound but does not listen yet, leads to another try
    // after 50 ms.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(last_os_error_text());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
            if (::listen(fd, 8) != 0) {
                std::string err = last_os_error_text();
                ::close(fd);
                return fail(err);
            }
            return std::make_pair(Outcome::Primary, std::unique_ptr<SingleInstance>(new SingleInstance(fd, std::move(handler))));
        }
        // Saved before close, which may change errno.
        int bind_err = errno;
        ::close(fd);
        if (bind_err != EADDRINUSE) return fail(os_error_text(bind_err));

        // Someone holds the name: hand our start over to it.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(last_os_error_text());
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
            // Anyone can listen on the name: nothing goes to a listener of
            // another user.
            ucred cred{};
            socklen_t cl = sizeof cred;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) != 0 || cred.uid != ::getuid()) {
                ::close(fd);
                return alone("the instance name is held by a process of another user");
            }
            // With the one argument "a" and the folder "/" the message takes 9 + 4 + (4 + 1) + (4
            // + 1) = 23 bytes.
            std::string msg(kMagic);
            put_u32(msg, static_cast<std::uint32_t>(args.size()));
            for (auto& a : args) {
                put_u32(msg, static_cast<std::uint32_t>(a.size()));
                msg += a;
            }
            put_u32(msg, static_cast<std::uint32_t>(cwd.size()));
            msg += cwd;
            char ack[3] = {};
            bool ok = msg.size() <= kMaxMessage && write_all(fd, msg) && read_exact(fd, ack, 3) &&
                      std::string_view(ack, 3) == "ok\n";
            ::close(fd);
            if (ok) return std::make_pair(Outcome::HandedOver, std::unique_ptr<SingleInstance>());
            return alone("the process holding the instance name did not take the start over");
        }
        ::close(fd);
        // The holder went away between our bind and connect: try again.
        ::usleep(50'000);
    }
    return fail("could not become or reach the running instance");
}

SingleInstance::SingleInstance(int fd, Handler handler) : fd_(fd), handler_(std::move(handler)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last because serve uses `wake_` and `handler_`. The handler can run before acquire
    // returns, so what it captures must be ready by then.
    thread_ = std::thread([this] { run_guarded("single-instance", [this] { serve(); }); });
}

SingleInstance::~SingleInstance() {
    if (wake_[1] >= 0) {
        char c = 'x';
        (void)!::write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
}

void SingleInstance::serve() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;

        // Only a start by the same user may hand anything over.
        ucred cred{};
        socklen_t cl = sizeof cred;
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &cl) != 0 || cred.uid != ::getuid()) {
            ::close(c);
            continue;
        }
        // Clients are served one after another, so the timeout keeps a silent one from blocking
        // the later ones for good.
        timeval tv{2, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

        std::string magic(kMagic.size(), '\0');
        std::size_t budget = kMaxMessage;
        std::uint32_t argc = 0;
        std::vector<std::string> args;
        std::string cwd;
        bool ok = read_exact(c, magic.data(), magic.size()) && magic == kMagic && read_u32(c, argc) && argc <= kMaxArgs;
        for (std::uint32_t i = 0; ok && i < argc; ++i) {
            std::string a;
            ok = read_string(c, budget, a);
            args.push_back(std::move(a));
        }
        ok = ok && read_string(c, budget, cwd);
        // Answered before the handler runs: the sender learns that its start was received, not
        // that it was handled.
        if (ok) write_all(c, "ok\n");
        ::close(c);
        // A handler that fails loses that one start, not the later ones.
        if (ok && handler_)
            run_guarded("single-instance", [&] { handler_(std::move(args), std::move(cwd)); });
    }
}

}  // namespace qivo::platform
