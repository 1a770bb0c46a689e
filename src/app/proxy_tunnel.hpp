#pragma once
// TCP streams to outside hosts along the route that HTTP requests to the
// same host take: directly, through an HTTP proxy with CONNECT (Basic
// authorisation when the route has credentials), or through a SOCKS5 proxy
// (user/password authorisation). The caller runs TLS and its own protocol
// over the stream. The stream comes as its descriptor; app/proxy_socket.hpp
// hands it over as an Asio socket.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "app/net_proxy.hpp"
#include "app/tcp_connect.hpp"
#include "core/result.hpp"

namespace qivo::app {

// Connects to host:port along `route_for_host(host)`. `timeout` bounds each
// connect attempt and, through a proxy, each read and write of the
// handshake; on the proxied path those read and write time-outs are still
// set on the returned stream. The failure text names what failed, never a
// credential.
Result<TcpConnection> proxy_connection(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout);

// The same along an explicit route (direct when it holds nothing).
Result<TcpConnection> connection_via(const Route& route, std::string_view host, std::uint16_t port,
                                     std::chrono::milliseconds timeout);

}  // namespace qivo::app
