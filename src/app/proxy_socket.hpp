#pragma once
// The proxied TCP streams of app/proxy_tunnel.hpp as Asio sockets, for the
// connectors that run Asio and Beast over them.
#include <utility>  // before Asio: its headers miss it under C++23

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "app/proxy_tunnel.hpp"

namespace qivo::app {

using TcpSocket = boost::asio::ip::tcp::socket;

// The connection's descriptor, owned from then on by a socket on `executor`.
Result<TcpSocket> adopt_socket(const boost::asio::any_io_executor& executor, TcpConnection conn);

// proxy_connection and connection_via, adopted on `executor`.
Result<TcpSocket> proxy_connect(const boost::asio::any_io_executor& executor, std::string_view host,
                                std::uint16_t port, std::chrono::milliseconds timeout);
Result<TcpSocket> connect_via(const boost::asio::any_io_executor& executor, const Route& route, std::string_view host,
                              std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace qivo::app
