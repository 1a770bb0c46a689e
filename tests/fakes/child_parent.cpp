// A program that starts children as this program does, for the tests that
// kill it: it holds TCP sockets (a listener, an accepted connection and the
// client end) and a Unix socket pair, none of them close-on-exec, then starts
// through the program's child layer
//   - "owned": a ChildProcess from the main thread,
//   - "worker": a ChildProcess from a thread that ends right after,
//   - "detached": a start_detached_process,
// each running the program and arguments given on the command line. It
// prints "sockets <inode>...", one line per child ("owned <pid>"...) and
// "ready", then waits to be killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "child_parent: %s\n", what.c_str());
    return 2;
}

// The sockets, with their inodes; nothing when one cannot be made.
std::optional<std::vector<int>> open_sockets() {
    std::vector<int> fds;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return std::nullopt;
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
    const int accepted = ::accept(listener, nullptr, nullptr);
    int pair[2];
    if (accepted < 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return std::nullopt;
    return std::vector<int>{listener, client, accepted, pair[0], pair[1]};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: child_parent PROGRAM [ARG...]");
    auto sockets = open_sockets();
    if (!sockets) return fail("sockets could not be made");
    std::string line = "sockets";
    for (int fd : *sockets) {
        struct stat st {};
        ::fstat(fd, &st);
        line += " " + std::to_string(st.st_ino);
    }
    std::printf("%s\n", line.c_str());

    qivo::platform::ChildOptions options;
    options.program = argv[1];
    options.args.assign(argv + 2, argv + argc);
    options.out = qivo::platform::ChildStream::Pipe;

    auto owned = qivo::platform::ChildProcess::spawn(options);
    if (!owned) return fail("owned: " + owned.error());
    std::printf("owned %d\n", static_cast<int>(owned->pid()));

    std::optional<qivo::platform::ChildProcess> worker;
    std::string worker_error;
    std::thread([&] {
        auto started = qivo::platform::ChildProcess::spawn(options);
        if (started) worker.emplace(std::move(*started));
        else worker_error = started.error();
    }).join();
    if (!worker) return fail("worker: " + worker_error);
    std::printf("worker %d\n", static_cast<int>(worker->pid()));

    auto detached = qivo::platform::start_detached_process(options.program, options.args);
    if (!detached) return fail("detached: " + detached.error());
    std::printf("detached %d\n", static_cast<int>(*detached));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
