/*
 * Gives hub sessions their bounded place, their socket on a strand of the runtime, and their
 * wake-ups. A channel's sender only pushes an entry to the context's wake queue; one drain then
 * posts each wake to its session's strand, where cancelling a timer resumes the waiting coroutine.
 * Session state is touched on that strand, so it needs no lock, while the queue is shared between
 * threads and has one.
 */
#include "game/hub_socket.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "game/http_upgrade.hpp"
#include "game/hub_stream.hpp"

#include "app/app.hpp"
#include "core/broadcast_channel.hpp"
#include "core/panic.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;

void WakeQueue::push(std::shared_ptr<WakeEntry> entry) {
    asio::any_io_executor where;
    {
        std::lock_guard lock(mu_);
        items_.push_back(std::move(entry));
        // A drain is already posted or running and will take this entry too.
        if (posted_) return;
        // Within a send's wake-ups the drain is posted once, after the last
        // of them.
        if (WakeBatch* batch = WakeBatch::current();
            batch && batch->at_end([](void* self) { static_cast<WakeQueue*>(self)->post_drain(); }, this))
            return;
        posted_ = true;
        where = items_.back()->strand;
    }
    asio::post(where, [this] { drain(); });
}

void WakeQueue::post_drain() {
    asio::any_io_executor where;
    {
        std::lock_guard lock(mu_);
        // A push outside the batch may have posted the drain meanwhile, or a drain may have
        // emptied the queue.
        if (posted_ || items_.empty()) return;
        posted_ = true;
        where = items_.front()->strand;
    }
    asio::post(where, [this] { drain(); });
}

// posted_ allows one drain at a time, so draining_ can be used without the lock. The drain runs on
// the strand of whichever session came first, and the sessions are woken on their own strands.
void WakeQueue::drain() {
    // Wake-ups queued while this runs are taken too, so a sender whose
    // message wakes many sessions posts once.
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (items_.empty()) {
                // Cleared under the same lock as the check for emptiness; otherwise an entry
                // pushed in between would wait with no drain coming.
                posted_ = false;
                return;
            }
            items_.swap(draining_);
        }
        for (auto& entry : draining_) {
            // Copied first, because the lambda below moves entry away.
            asio::any_io_executor strand = entry->strand;
            asio::post(strand, [entry = std::move(entry)] {
                // The entry can outlive its session. Its plain socket pointer is used only while
                // the owner is locked.
                if (auto alive = entry->owner.lock()) entry->socket->wake();
            });
        }
        draining_.clear();
    }
}

// Defined where HubStream is complete, so that its destructor runs; the header only declares the
// type.
void HubStreamDelete::operator()(HubStream* stream) const noexcept { delete stream; }

void push_wake(std::shared_ptr<WakeEntry> entry) {
    WakeQueue* queue = entry->queue;
    queue->push(std::move(entry));
}

HubSocket::HubSocket(HubStreamPtr stream) : stream_(std::move(stream)), wake_entry_(std::make_shared<WakeEntry>()) {
    const auto ex = stream_->ws.get_executor();
    // The queue is a service of the I/O context, so all sessions on one context share a single
    // queue.
    wake_entry_->queue = &asio::use_service<WakeQueue>(asio::query(ex, asio::execution::context));
    wake_entry_->strand = ex;
    wake_entry_->socket = this;
}

HubSocket::~HubSocket() = default;

// Cancelling wakes only a wait already begun. A wake-up posted to the strand cannot run between a
// session's registration with its channel and its wait, since the coroutine holds the strand until
// it suspends.
void HubSocket::wake() { stream_->wake.cancel(); }

asio::any_io_executor HubSocket::executor() const { return stream_->ws.get_executor(); }

void HubSocket::own_wakes(std::weak_ptr<const void> owner) { wake_entry_->owner = std::move(owner); }

asio::awaitable<void> HubSocket::wait_woken() {
    beast::error_code ec;
    // Cancellation is the normal way to be woken, so the error is dropped.
    co_await stream_->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<std::string> HubSocket::text_from_pool(app::App& app, std::string_view area,
                                                       const std::function<std::string()>& make) {
    auto ex = executor();
    auto result = std::make_shared<std::optional<std::string>>();
    auto done = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
    auto work = [ex, result, done, area = std::string(area), make] {
        std::string text;
        run_guarded(area, [&] { text = make(); });
        // The result is stored on the session's strand, which spares a lock. The work holds no
        // pointer to the session, so it may finish after the session has ended.
        asio::post(ex, [result, done, text = std::move(text)]() mutable {
            *result = std::move(text);
            done->cancel();
        });
    };
    if (!app.runtime().spawn_blocking(work)) work();
    // Checking the result, not the timer, covers a wait that ends before the text is there.
    while (!*result) {
        beast::error_code ec;
        co_await done->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return std::move(**result);
}

void HubSocket::end_session() {
    // All of this is one turn on the strand, so the sender finds the flag set when it resumes.
    peer_gone_ = true;
    close_socket();
    wake();
}

void HubSocket::close_socket() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_->ws).socket().close(ignored);
}

std::optional<SocketSlot> SocketSlot::take(std::shared_ptr<const void> owner, std::atomic<std::size_t>& counter,
                                           std::size_t max) {
    // A failed exchange reloads open, and the bound is checked again. With max 2 and one place
    // taken, two callers may both read 1: one stores 2, the other then reads 2 and gets none.
    std::size_t open = counter.load();
    do {
        if (open >= max) return std::nullopt;
    } while (!counter.compare_exchange_weak(open, open + 1));
    return SocketSlot(std::move(owner), counter);
}

SocketSlot::SocketSlot(SocketSlot&& other) noexcept
    : owner_(std::move(other.owner_)), counter_(std::exchange(other.counter_, nullptr)) {}

SocketSlot::~SocketSlot() {
    // A moved-from slot has no counter and gives nothing back. owner_ is destroyed after this
    // body, so the counter is still alive here.
    if (counter_) counter_->fetch_sub(1);
}

std::optional<SessionSocket> session_socket(app::App& app, std::shared_ptr<WsUpgrade>& up,
                                            std::shared_ptr<const void> owner, std::atomic<std::size_t>& counter,
                                            std::size_t max) {
    auto slot = SocketSlot::take(std::move(owner), counter, max);
    if (!slot) {
        answer_upgrade_plain(std::move(up), HttpResponse::empty(503));
        return std::nullopt;
    }
    auto socket = move_upgrade_socket(*up, asio::make_strand(app.runtime().io()));
    // Returning destroys the slot, which gives the place back.
    if (!socket) return std::nullopt;
    return SessionSocket{std::move(*slot), HubStreamPtr(new HubStream(std::move(*socket), std::move(up->request)))};
}

}  // namespace qivo::game
