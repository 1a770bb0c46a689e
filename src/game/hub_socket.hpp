#pragma once
// What every hub WebSocket session of the local server shares (the overlay
// pages, the lens pages and viewers, the deck devices): the socket moved to
// the runtime's I/O context, the accept with its bound, bounded writes, the
// relay of a broadcast channel with its lag rule, the reader of the peer's
// frames, and text built on the blocking pool. A session is one coroutine on
// its own strand, woken by its socket or by its channel subscription.
// Only session code includes this (it pulls in Beast).
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/http_upgrade.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

class HubSocket;

// The wake-ups of the hub sessions of one I/O context. A channel's sender
// runs every waiting session's wake-up on its own thread; here that only
// queues the session's entry, and one task on the context, posted after the
// send's last wake-up (see WakeBatch), hands each to its session's strand,
// so a message to many sessions costs the sender one post and no
// allocation, copy or free of its own per session.
class WakeQueue : public boost::asio::execution_context::service {
public:
    // One session's: made with it, queued by each wake-up.
    struct Entry {
        WakeQueue* queue = nullptr;
        boost::asio::any_io_executor strand;
        HubSocket* socket = nullptr;
        std::weak_ptr<const void> owner;  // the session; set by its first wait
    };

    static inline boost::asio::execution_context::id id;
    explicit WakeQueue(boost::asio::execution_context& context) : service(context) {}

    void push(std::shared_ptr<Entry> entry);

private:
    void shutdown() override {}
    void post_drain();
    void drain();

    std::mutex mu_;
    std::vector<std::shared_ptr<Entry>> items_;
    std::vector<std::shared_ptr<Entry>> draining_;  // the drain's own, kept for its capacity
    bool posted_ = false;
};

class HubSocket {
public:
    using Ws = boost::beast::websocket::stream<boost::beast::tcp_stream>;

    // Ends the wait of `relay` / `wait_for` (on the session's strand).
    void wake() { wake_.cancel(); }

    // One message of the peer: whether it is text, and its bytes.
    using MessageHandler = std::function<void(bool text, const boost::beast::flat_buffer& data)>;

protected:
    HubSocket(boost::asio::ip::tcp::socket socket, boost::beast::http::request<boost::beast::http::string_body> request);

    // Completes the handshake within 10 s; `max_message` bounds what the peer
    // may send (a larger message fails the read and closes the connection);
    // `auto_fragment` false sends each message as one frame.
    boost::asio::awaitable<bool> accept(std::size_t max_message, bool auto_fragment = true);

    // One message, bounded by `bound` (a peer that stops reading is dropped);
    // false when it failed or the peer has gone.
    boost::asio::awaitable<bool> write(std::string_view data, std::chrono::milliseconds bound, bool text = true);

    // Waits until `receiver` has something, or the peer has gone. The
    // sender that makes it ready only queues the wake-up (see WakeQueue).
    template <class Receiver, class Self>
    boost::asio::awaitable<void> wait_for(Receiver& receiver, const std::weak_ptr<Self>& weak) {
        if (wake_entry_->owner.expired()) wake_entry_->owner = weak;
        receiver.on_ready([entry = wake_entry_]() mutable {
            WakeQueue* queue = entry->queue;
            queue->push(std::move(entry));
        });
        boost::beast::error_code ec;
        co_await wake_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        receiver.cancel_wait();
    }

    // Sends what the channel brings, each message as `pick` gives its text
    // (null: not for this peer), until a write fails, the peer goes or the
    // channel closes. A peer more than a channel's worth behind gets a Close
    // without status and is done (it reconnects and starts afresh).
    // (Arguments by reference: g++ 12 may destroy a non-trivial temporary of
    // a co_await expression twice, so callers pass named values.)
    template <class Receiver, class Self, class Pick>
    boost::asio::awaitable<void> relay(Receiver& receiver, const std::weak_ptr<Self>& weak,
                                       std::chrono::milliseconds bound, const Pick& pick) {
        for (;;) {
            for (;;) {
                auto got = receiver.try_receive();
                if (got.is_empty()) break;
                if (got.is_closed()) co_return;
                if (got.is_lagged()) {
                    co_await close_lagged(bound);
                    co_return;
                }
                const std::string* text = pick(*got.message);
                if (!text) continue;
                if (!co_await write(*text, bound)) co_return;
            }
            if (peer_gone_) co_return;
            co_await wait_for(receiver, weak);
            if (peer_gone_) co_return;
        }
    }

    // Starts reading the peer's messages beside the sender: `on_message`
    // gets each one (text or not) with its bytes; a Close, an error or the
    // end of the stream marks the peer gone and wakes the sender.
    template <class Self>
    void start_reading(std::shared_ptr<Self> self, MessageHandler on_message) {
        on_message_ = std::move(on_message);
        boost::asio::co_spawn(ws_.get_executor(), [self] { return self->read_until_closed(); }, boost::asio::detached);
    }

    // Text made by `make` on the runtime's blocking pool (at once when the
    // pool takes no more work); a throw is reported under `area` and gives
    // the empty text.
    boost::asio::awaitable<std::string> text_from_pool(app::App& app, std::string_view area,
                                                       const std::function<std::string()>& make);

    void close_socket();

    Ws ws_;
    boost::beast::http::request<boost::beast::http::string_body> request_;
    bool peer_gone_ = false;  // touched on the session's strand only

public:
    boost::asio::awaitable<void> read_until_closed();

private:
    std::shared_ptr<WakeQueue::Entry> wake_entry_;
    MessageHandler on_message_;
    boost::asio::awaitable<void> close_lagged(std::chrono::milliseconds bound);

    boost::asio::steady_timer wake_;
};

// One place among a bounded number of sockets of one kind (a hub's
// sessions), taken before the upgrade is answered and given back when the
// session that holds it ends. `owner` keeps the counter alive.
class SocketSlot {
public:
    // None when `max` places are taken.
    static std::optional<SocketSlot> take(std::shared_ptr<const void> owner, std::atomic<std::size_t>& counter,
                                          std::size_t max);
    SocketSlot(SocketSlot&& other) noexcept;
    SocketSlot& operator=(SocketSlot&&) = delete;
    ~SocketSlot();

private:
    SocketSlot(std::shared_ptr<const void> owner, std::atomic<std::size_t>& counter)
        : owner_(std::move(owner)), counter_(&counter) {}
    std::shared_ptr<const void> owner_;
    std::atomic<std::size_t>* counter_ = nullptr;
};

// The upgraded connection of `up` on a new strand of the runtime's I/O
// context, or none when the connection is gone already.
std::optional<boost::asio::ip::tcp::socket> runtime_socket(app::App& app, WsUpgrade& up);

// A session's place and its connection on the runtime: none when `max`
// places are taken (the upgrade is then answered 503) or the connection is
// gone already.
struct SessionSocket {
    SocketSlot slot;
    boost::asio::ip::tcp::socket socket;
};
std::optional<SessionSocket> session_socket(app::App& app, std::shared_ptr<WsUpgrade>& up,
                                            std::shared_ptr<const void> owner, std::atomic<std::size_t>& counter,
                                            std::size_t max);

}  // namespace qivo::game
