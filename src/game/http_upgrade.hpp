#pragma once
// What a WebSocket route receives: the connection and the upgrade request.
// Only WebSocket session code includes this (it pulls in Beast).
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "core/result.hpp"

#include "game/http_router.hpp"

namespace qivo::game {

struct WsUpgrade {
    boost::beast::tcp_stream stream;
    boost::beast::http::request<boost::beast::http::string_body> request;
    HttpRequest info;  // the same request in the router's form
};

// The upgraded connection as a socket of another I/O context (the
// runtime's), so that a session does not run on the server's own thread.
Result<boost::asio::ip::tcp::socket> move_upgrade_socket(WsUpgrade& up, const boost::asio::any_io_executor& to_executor);

}  // namespace qivo::game
