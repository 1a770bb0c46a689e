#pragma once
// Real proxies from the system's packages, started on 127.0.0.1 for a test
// with their own configuration in a temporary folder, and stopped with the
// object: tinyproxy (HTTP, CONNECT, Basic authorisation) and microsocks
// (SOCKS5, user/password).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qivo::testing {

struct ProxyLogin {
    std::string user;
    std::string password;
};

class TinyProxy {
public:
    // `connect_ports`: the destination ports CONNECT may reach.
    TinyProxy(std::optional<ProxyLogin> login, std::vector<std::uint16_t> connect_ports);

    std::uint16_t port() const { return port_; }
    // Whether it accepts connections (false when it could not start).
    bool ready() const { return ready_; }
    std::string log() const;

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    bool ready_ = false;
    std::unique_ptr<ChildProcess> process_;
};

class MicroSocks {
public:
    explicit MicroSocks(std::optional<ProxyLogin> login);

    std::uint16_t port() const { return port_; }
    bool ready() const { return ready_; }

private:
    std::uint16_t port_ = 0;
    bool ready_ = false;
    std::unique_ptr<ChildProcess> process_;
};

// Waits until 127.0.0.1:port accepts a connection.
bool wait_for_listener(std::uint16_t port, int timeout_ms = 10'000);

}  // namespace qivo::testing
