#include "app/proxy_socket.hpp"

#include <sys/socket.h>

namespace qivo::app {

Result<TcpSocket> adopt_socket(const boost::asio::any_io_executor& executor, TcpConnection conn) {
    TcpSocket socket(executor);
    boost::system::error_code ec;
    auto protocol = conn.family == AF_INET6 ? boost::asio::ip::tcp::v6() : boost::asio::ip::tcp::v4();
    socket.assign(protocol, conn.fd.get(), ec);
    if (ec) return fail(ec.message());
    conn.fd.release();
    return socket;
}

Result<TcpSocket> connect_via(const boost::asio::any_io_executor& executor, const Route& route, std::string_view host,
                              std::uint16_t port, std::chrono::milliseconds timeout) {
    auto conn = connection_via(route, host, port, timeout);
    if (!conn) return fail(conn.error());
    return adopt_socket(executor, std::move(*conn));
}

Result<TcpSocket> proxy_connect(const boost::asio::any_io_executor& executor, std::string_view host,
                                std::uint16_t port, std::chrono::milliseconds timeout) {
    return connect_via(executor, route_for_host(host), host, port, timeout);
}

}  // namespace qivo::app
