#pragma once
// What every hub WebSocket session of the local server shares (the overlay
// pages, the lens pages and viewers, the deck devices): the socket moved to
// the runtime's I/O context, the accept with its bound, bounded writes, the
// relay of a broadcast channel with its lag rule, the reader of the peer's
// frames, and text built on the blocking pool. A session is one coroutine on
// its own strand, woken by its socket or by its channel subscription.
// The WebSocket stream itself lives in hub_stream.hpp, which only this
// room's hub_socket*.cpp include: session code sees no Beast.
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/hub_token.hpp"
#include "game/http_router.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

// The session's WebSocket stream, the upgrade request it answers and the
// timer its waits end on (hub_stream.hpp).
struct HubStream;
struct HubStreamDelete {
    void operator()(HubStream* stream) const noexcept;
};
using HubStreamPtr = std::unique_ptr<HubStream, HubStreamDelete>;

// One session's entry in the wake-ups of its I/O context (hub_stream.hpp).
struct WakeEntry;
// Queues the wake-up of `entry`'s session (see WakeQueue): what a channel's
// sender runs for each waiting session.
void push_wake(std::shared_ptr<WakeEntry> entry);

class HubSocket {
public:
    // Ends the wait of `relay` / `wait_for` (on the session's strand).
    void wake();

    // One message of the peer: whether it is text, and its bytes.
    using MessageHandler = std::function<void(bool text, std::string_view data)>;

    HubSocket(const HubSocket&) = delete;
    HubSocket& operator=(const HubSocket&) = delete;

protected:
    explicit HubSocket(HubStreamPtr stream);
    ~HubSocket();

    // The session's strand.
    boost::asio::any_io_executor executor() const;

    // Completes the handshake within 10 s; `max_message` bounds what the peer
    // may send (a larger message fails the read and closes the connection);
    // `auto_fragment` false sends each message as one frame.
    boost::asio::awaitable<bool> accept(std::size_t max_message, bool auto_fragment = true);

    // One message; a write that makes no progress for `bound` fails (a peer
    // that stops reading is dropped); false when it failed or the peer has
    // gone.
    boost::asio::awaitable<bool> write(std::string_view data, std::chrono::milliseconds bound, bool text = true);

    // Waits until `receiver` has something, or the peer has gone. The
    // sender that makes it ready only queues the wake-up (see WakeQueue).
    template <class Receiver, class Self>
    boost::asio::awaitable<void> wait_for(Receiver& receiver, const std::weak_ptr<Self>& weak) {
        if (!owns_wakes_) {
            own_wakes(weak);
            owns_wakes_ = true;
        }
        receiver.on_ready([entry = wake_entry_]() mutable { push_wake(std::move(entry)); });
        co_await wait_woken();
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
        boost::asio::co_spawn(executor(), [self] { return self->read_until_closed(); }, boost::asio::detached);
    }

    // Text made by `make` on the runtime's blocking pool (at once when the
    // pool takes no more work); a throw is reported under `area` and gives
    // the empty text.
    boost::asio::awaitable<std::string> text_from_pool(app::App& app, std::string_view area,
                                                       const std::function<std::string()>& make);

    // Ties the session to the era of the token it was opened with: a new
    // token ends it (its socket closed on its strand, its sender woken).
    // False when that token is no longer in use (the session is to end).
    template <class Self>
    bool tie_to_token(HubToken& token, std::uint64_t era, const std::weak_ptr<Self>& weak) {
        token_tie_ = token.tie(era, [ex = executor(), weak] {
            boost::asio::post(ex, [weak] {
                if (auto self = weak.lock()) static_cast<HubSocket&>(*self).end_session();
            });
        });
        return token_tie_.has_value();
    }
    // Opens the session: tied to the token it was opened with (see
    // tie_to_token), then the handshake (see accept). False, the socket
    // closed, when either fails: the session is to end.
    template <class Self>
    boost::asio::awaitable<bool> open_for_token(HubToken& token, std::uint64_t era, const std::weak_ptr<Self>& weak,
                                                std::size_t max_message, bool auto_fragment = true) {
        bool opened = tie_to_token(token, era, weak);
        if (opened) opened = co_await accept(max_message, auto_fragment);
        if (!opened) close_socket();
        co_return opened;
    }
    // Whether the token the session was opened with is still in use (true
    // for a session tied to none): what a peer sends after its renewal is
    // not acted on.
    bool token_current() const { return !token_tie_ || token_tie_->current(); }

    void close_socket();
    // A Close without status within `bound`, for a peer that fell behind.
    boost::asio::awaitable<void> close_lagged(std::chrono::milliseconds bound);

    bool peer_gone_ = false;  // touched on the session's strand only

public:
    boost::asio::awaitable<void> read_until_closed();

private:
    // Makes `owner` (the session) the one the queued wake-ups keep alive
    // only while it lives; set by the first wait.
    void own_wakes(std::weak_ptr<const void> owner);
    bool owns_wakes_ = false;
    boost::asio::awaitable<void> wait_woken();
    // Closes the socket and wakes the sender, on the session's strand.
    void end_session();
    std::optional<HubToken::Tie> token_tie_;

    HubStreamPtr stream_;
    std::shared_ptr<WakeEntry> wake_entry_;
    MessageHandler on_message_;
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

// A session's place and its stream on a new strand of the runtime's I/O
// context, holding the upgrade request it is to answer: none when `max`
// places are taken (the upgrade is then answered 503) or the connection is
// gone already.
struct SessionSocket {
    SocketSlot slot;
    HubStreamPtr stream;
};
std::optional<SessionSocket> session_socket(app::App& app, std::shared_ptr<WsUpgrade>& up,
                                            std::shared_ptr<const void> owner, std::atomic<std::size_t>& counter,
                                            std::size_t max);

}  // namespace qivo::game
