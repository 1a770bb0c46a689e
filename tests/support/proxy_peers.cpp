/*
 * Starts each proxy as a child process on a loopback port picked beforehand, then polls that port
 * until it accepts a connection or time runs out. The constructors report a proxy that never
 * listens through ready_ instead of throwing for it.
 */
#include "support/proxy_peers.hpp"

#include "support/temp_dir.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/loopback_server.hpp"

namespace qivo::testing {

// Each try uses a new socket and is followed by a 20 ms pause. A timeout of 0 returns false
// without trying, and success shows only that something listens on the port.
bool wait_for_listener(std::uint16_t port, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TinyProxy::TinyProxy(std::optional<ProxyLogin> login, std::vector<std::uint16_t> connect_ports) {
    port_ = unused_loopback_port();
    std::ofstream conf(dir_ / "tinyproxy.conf");
    conf << "Port " << port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Timeout 30\n"
         << "Allow 127.0.0.1\n"
         << "MaxClients 50\n"
         << "LogLevel Info\n"
         << "LogFile \"" << (dir_ / "tinyproxy.log").string() << "\"\n"
         << "DisableViaHeader Yes\n";
    if (login) conf << "BasicAuth " << login->user << " " << login->password << "\n";
    // With an empty list no ConnectPort line is written, and tinyproxy then allows CONNECT to
    // every port.
    for (auto p : connect_ports) conf << "ConnectPort " << p << "\n";
    // Flushes the configuration to disk before tinyproxy reads it.
    conf.close();
    // -d keeps tinyproxy in the foreground, so the child's pid is the proxy itself and ending the
    // child stops it.
    process_ = std::make_unique<ChildProcess>("/usr/bin/tinyproxy",
                                              std::vector<std::string>{"-d", "-c", (dir_ / "tinyproxy.conf").string()},
                                              EnvChange{});
    ready_ = wait_for_listener(port_);
}

// Gives an empty string when the log can't be read.
std::string TinyProxy::log() const { return read_file(dir_ / "tinyproxy.log").value_or(""); }

MicroSocks::MicroSocks(std::optional<ProxyLogin> login) {
    port_ = unused_loopback_port();
    std::vector<std::string> args{"-i", "127.0.0.1", "-p", std::to_string(port_)};
    if (login) {
        args.insert(args.end(), {"-u", login->user, "-P", login->password});
    }
    process_ = std::make_unique<ChildProcess>("/usr/bin/microsocks", args, EnvChange{});
    ready_ = wait_for_listener(port_);
}

}  // namespace qivo::testing
