#pragma once
// A bounded multi-subscriber broadcast channel. Every message is one shared,
// immutable value; the channel keeps the last `capacity` of them and each
// subscriber has its own cursor into that window. Sending never waits for
// readers: a subscriber that falls more than `capacity` messages behind
// loses the oldest ones and learns on its next read by how many it lagged.
// A send while nobody is subscribed fails and the message is dropped.
//
// Receiving: now (`try_receive`), blocking with a time-out and a stop token
// (`receive`), or asynchronously: `on_ready` registers a one-shot wake-up
// that runs once a message or the close is there, so a session waits
// without a thread of its own.
//
// The channel's lock is a leaf: no callback runs and no other lock is taken
// while it is held. The wake-ups of one send run inside one WakeBatch.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

namespace qivo {

// The wake-ups of one send (or close), run on the sending thread: a wake-up
// that hands work to another thread may put that hand-over off until all
// of them ran, so that one send to many subscribers hands over once and no
// other thread takes up the work while the rest are still being queued.
class WakeBatch {
public:
    using Flush = void (*)(void* owner);

    WakeBatch() noexcept : outer_(current_) { current_ = this; }
    ~WakeBatch() {
        current_ = outer_;
        for (std::size_t i = 0; i < count_; ++i) flushes_[i].first(flushes_[i].second);
    }
    WakeBatch(const WakeBatch&) = delete;
    WakeBatch& operator=(const WakeBatch&) = delete;

    // The batch open on this thread, or null.
    static WakeBatch* current() noexcept { return current_; }

    // Has `flush(owner)` run once when the batch ends (asked again for the
    // same owner: still once). False when the batch holds no more owners:
    // the caller then hands over at once.
    bool at_end(Flush flush, void* owner) noexcept {
        for (std::size_t i = 0; i < count_; ++i)
            if (flushes_[i].second == owner) return true;
        if (count_ == flushes_.size()) return false;
        flushes_[count_++] = {flush, owner};
        return true;
    }

private:
    static inline thread_local WakeBatch* current_ = nullptr;
    WakeBatch* outer_;
    std::array<std::pair<Flush, void*>, 4> flushes_{};
    std::size_t count_ = 0;
};

template <class Message>
class BroadcastChannel {
public:
    using Ptr = std::shared_ptr<const Message>;

    // What a read gives.
    struct Received {
        enum class Kind { message, lagged, empty, closed };
        Kind kind = Kind::empty;
        Ptr message;              // for `message`
        std::uint64_t missed = 0;  // for `lagged`: messages lost

        bool is_message() const { return kind == Kind::message; }
        bool is_lagged() const { return kind == Kind::lagged; }
        bool is_empty() const { return kind == Kind::empty; }
        bool is_closed() const { return kind == Kind::closed; }
    };

private:
    struct State;

public:
    // One subscription; unsubscribes when destroyed. Used by one reader at
    // a time.
    class Receiver {
    public:
        Receiver() = default;
        Receiver(Receiver&& other) noexcept { *this = std::move(other); }
        Receiver& operator=(Receiver&& other) noexcept {
            if (this != &other) {
                reset();
                state_ = std::move(other.state_);
                id_ = other.id_;
                cursor_ = other.cursor_;
            }
            return *this;
        }
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver() { reset(); }

        explicit operator bool() const { return state_ != nullptr; }

        // The next message, a lag report, or empty / closed, without waiting.
        Received try_receive() {
            if (!state_) return closed_result();
            std::lock_guard lock(state_->mu);
            return take_locked();
        }

        // Waits until something is there, `timeout` has passed (empty), or
        // `stop` is requested (empty).
        template <class Rep, class Period>
        Received receive(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
            if (!state_) return closed_result();
            std::unique_lock lock(state_->mu);
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            state_->cv.wait_until(lock, stop, deadline, [&] { return ready_locked(); });
            return take_locked();
        }

        // Runs `wake` once, on the sending thread (or at once on this one),
        // when a message, a lag or the close is there to read. Replaces a
        // wake-up registered earlier and not yet run. It runs outside the
        // channel's lock, so it may read the channel; it should only hand
        // the reading over to the subscriber's own executor.
        void on_ready(std::function<void()> wake) {
            if (!state_) {
                wake();
                return;
            }
            {
                std::lock_guard lock(state_->mu);
                if (!ready_locked()) {
                    state_->set_waker(id_, std::move(wake));
                    return;
                }
                state_->erase_waker(id_);
            }
            wake();
        }

        // Drops a registered wake-up without running it.
        void cancel_wait() {
            if (!state_) return;
            std::lock_guard lock(state_->mu);
            state_->erase_waker(id_);
        }

    private:
        friend class BroadcastChannel;
        Receiver(std::shared_ptr<State> state, std::uint64_t id, std::uint64_t cursor)
            : state_(std::move(state)), id_(id), cursor_(cursor) {}

        static Received closed_result() { return Received{Received::Kind::closed, nullptr, 0}; }

        bool ready_locked() const { return cursor_ < state_->next_seq || state_->closed; }

        Received take_locked() {
            const std::uint64_t oldest = state_->next_seq - state_->ring.size();
            if (cursor_ < oldest) {
                Received out{Received::Kind::lagged, nullptr, oldest - cursor_};
                cursor_ = oldest;
                return out;
            }
            if (cursor_ < state_->next_seq) {
                Received out{Received::Kind::message, state_->ring[cursor_ - oldest], 0};
                ++cursor_;
                return out;
            }
            if (state_->closed) return closed_result();
            return Received{};
        }

        void reset() {
            if (!state_) return;
            // Once nobody listens, what the channel kept can reach no one (a
            // new subscriber starts after it): freed, outside the lock.
            std::deque<Ptr> unreachable;
            {
                std::lock_guard lock(state_->mu);
                state_->erase_waker(id_);
                if (--state_->subscribers == 0) unreachable.swap(state_->ring);
            }
            state_.reset();
        }

        std::shared_ptr<State> state_;
        std::uint64_t id_ = 0;
        std::uint64_t cursor_ = 0;
    };

    explicit BroadcastChannel(std::size_t capacity) : state_(std::make_shared<State>()) {
        state_->capacity = capacity == 0 ? 1 : capacity;
    }
    BroadcastChannel(const BroadcastChannel&) = delete;
    BroadcastChannel& operator=(const BroadcastChannel&) = delete;

    std::size_t capacity() const { return state_->capacity; }

    // A new subscriber that receives what is sent from now on.
    Receiver subscribe() {
        std::lock_guard lock(state_->mu);
        ++state_->subscribers;
        return Receiver(state_, ++state_->last_id, state_->next_seq);
    }

    std::size_t subscriber_count() const {
        std::lock_guard lock(state_->mu);
        return state_->subscribers;
    }

    // False (the message dropped) when nobody is subscribed or the channel
    // is closed.
    bool send(Ptr message) {
        std::vector<std::pair<std::uint64_t, std::function<void()>>> wake;
        {
            std::lock_guard lock(state_->mu);
            if (state_->closed || state_->subscribers == 0) return false;
            state_->ring.push_back(std::move(message));
            if (state_->ring.size() > state_->capacity) state_->ring.pop_front();
            ++state_->next_seq;
            wake = take_wakers_locked();
        }
        state_->cv.notify_all();
        run_wakers(wake);
        return true;
    }
    bool send(Message message) { return send(std::make_shared<const Message>(std::move(message))); }

    // Ends the channel: every waiter wakes; readers get what is left, then
    // closed; sends fail.
    void close() {
        std::vector<std::pair<std::uint64_t, std::function<void()>>> wake;
        {
            std::lock_guard lock(state_->mu);
            if (state_->closed) return;
            state_->closed = true;
            wake = take_wakers_locked();
        }
        state_->cv.notify_all();
        run_wakers(wake);
    }

private:
    struct State {
        mutable std::mutex mu;
        std::condition_variable_any cv;
        std::size_t capacity = 1;
        std::deque<Ptr> ring;
        std::uint64_t next_seq = 0;  // sequence number of the next message sent
        std::size_t subscribers = 0;
        std::uint64_t last_id = 0;
        bool closed = false;
        // Registered wake-ups by subscriber id. A flat list: a sender takes
        // them all at once, and no node made by a subscriber's thread is
        // freed per wake-up on the sender's.
        std::vector<std::pair<std::uint64_t, std::function<void()>>> wakers;

        void set_waker(std::uint64_t id, std::function<void()> wake) {
            for (auto& [wid, w] : wakers)
                if (wid == id) {
                    w = std::move(wake);
                    return;
                }
            wakers.emplace_back(id, std::move(wake));
        }
        void erase_waker(std::uint64_t id) {
            for (std::size_t i = 0; i < wakers.size(); ++i)
                if (wakers[i].first == id) {
                    wakers[i] = std::move(wakers.back());
                    wakers.pop_back();
                    return;
                }
        }
    };

    static void run_wakers(std::vector<std::pair<std::uint64_t, std::function<void()>>>& wake) {
        if (wake.empty()) return;
        WakeBatch batch;
        for (auto& [id, w] : wake) w();
    }

        std::vector<std::pair<std::uint64_t, std::function<void()>>> take_wakers_locked() {
        std::vector<std::pair<std::uint64_t, std::function<void()>>> out;
        out.swap(state_->wakers);
        return out;
    }

    std::shared_ptr<State> state_;
};

}  // namespace qivo
