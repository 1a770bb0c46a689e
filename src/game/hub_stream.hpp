#pragma once
// The inside of a hub session's socket (see hub_socket.hpp): the WebSocket
// stream, the upgrade request it answers, the timer a session's wait ends
// on, and the wake-ups of the sessions of one I/O context. Only the
// hub_socket*.cpp files include this (it pulls in Beast's WebSocket).
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/execution_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <mutex>
#include <vector>

#include "game/hub_socket.hpp"

namespace qivo::game {

// The hub sockets never offer permessage-deflate (Beast leaves it off unless
// asked), so the stream is built without it.
using HubWs = boost::beast::websocket::stream<boost::beast::tcp_stream, false>;

struct HubStream {
    HubStream(boost::asio::ip::tcp::socket socket, boost::beast::http::request<boost::beast::http::string_body> request)
        : ws(std::move(socket)), request(std::move(request)), wake(ws.get_executor()) {
        wake.expires_at(boost::asio::steady_timer::time_point::max());
    }

    HubWs ws;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::asio::steady_timer wake;
};

class WakeQueue;

// One session's: made with it, queued by each wake-up.
struct WakeEntry {
    WakeQueue* queue = nullptr;
    boost::asio::any_io_executor strand;
    HubSocket* socket = nullptr;
    std::weak_ptr<const void> owner;  // the session; set by its first wait
};

// The wake-ups of the hub sessions of one I/O context. A channel's sender
// runs every waiting session's wake-up on its own thread; here that only
// queues the session's entry, and one task on the context, posted after the
// send's last wake-up (see WakeBatch), hands each to its session's strand,
// so a message to many sessions costs the sender one post and no
// allocation, copy or free of its own per session.
class WakeQueue : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;
    explicit WakeQueue(boost::asio::execution_context& context) : service(context) {}

    void push(std::shared_ptr<WakeEntry> entry);

private:
    void shutdown() override {}
    void post_drain();
    void drain();

    std::mutex mu_;
    std::vector<std::shared_ptr<WakeEntry>> items_;
    std::vector<std::shared_ptr<WakeEntry>> draining_;  // the drain's own, kept for its capacity
    bool posted_ = false;
};

}  // namespace qivo::game
