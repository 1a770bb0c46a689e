/*
 * Ends an upgrade request in one of two ways: with an ordinary HTTP answer after which the
 * connection is closed, or by handing its socket to another I/O context.
 */
#include "game/http_upgrade.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <utility>

#include <boost/beast/http/write.hpp>

#include "core/result.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

void answer_upgrade_plain(std::shared_ptr<WsUpgrade> up, HttpResponse answer) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status),
                                                                   up->request.version());
    for (auto& [name, value] : answer.headers) res->set(name, value);
    res->body() = std::move(answer.body);
    res->keep_alive(false);
    res->prepare_payload();
    // A peer that does not read would hold the connection open; at the deadline the write fails
    // and the handler still closes it.
    up->stream.expires_after(std::chrono::seconds(5));
    // The write only refers to the stream and the response, so the handler holds both until it has
    // run.
    http::async_write(up->stream, *res, [up, res](beast::error_code, std::size_t) {
        beast::error_code ignored;
        up->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        up->stream.socket().close(ignored);
    });
}

const HttpRequest& upgrade_request(const WsUpgrade& up) { return up.info; }

Result<tcp::socket> move_upgrade_socket(WsUpgrade& up, const asio::any_io_executor& to_executor) {
    auto& from = up.stream.socket();
    beast::error_code ec;
    auto local = from.local_endpoint(ec);
    if (ec) return fail(ec.message());
    // An Asio socket stays registered with its own context, so the connection is carried over by a
    // duplicate descriptor. Closing the original then leaves the connection open. If this step
    // fails, the original is untouched.
    const int fd = ::fcntl(from.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(last_os_error_text());
    from.close(ec);
    tcp::socket to(to_executor);
    to.assign(local.protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return fail(ec.message());
    }
    return to;
}

}  // namespace qivo::game
