#pragma once
// Twitch's EventSub WebSocket endpoint on 127.0.0.1: welcomes each
// connection, then sends what the test queues (chat lines among them), with
// a keepalive every 2 s while there is nothing, as Twitch does within the
// session's keepalive time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/eventsub_messages.hpp"
#include "support/ws_peer.hpp"

namespace qivo::testing {

class EventSubPeer {
public:
    ~EventSubPeer() { stop(); }
    // Ends every session's loop (the peer's sessions then close).
    void stop() {
        std::lock_guard lock(mu_);
        stopping_ = true;
        cv_.notify_all();
    }
    void send(const nlohmann::json& message) {
        std::lock_guard lock(mu_);
        queue_.push_back(message.dump());
        cv_.notify_all();
    }
    // A chat line of `name` (user id `user_id`) in the streamer's channel.
    void chat(const std::string& user_id, const std::string& name, const std::string& text) {
        const std::string n = std::to_string(++sent_);
        send(eventsub_notification("n-" + n, "channel.chat.message", eventsub_chat_event(user_id, name, text, "m-" + n)));
    }
    std::string url() const { return peer_.url(""); }

private:
    void run(WsPeerSession& s) {
        if (!s.send_text(eventsub_welcome(10))) return;
        int beat = 0;
        for (;;) {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, std::chrono::seconds{2}, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            std::string text;
            if (!queue_.empty()) {
                text = std::move(queue_.front());
                queue_.pop_front();
            } else {
                text = eventsub_keepalive("k-" + std::to_string(++beat));
            }
            lock.unlock();
            if (!s.send_text(text)) return;
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::deque<std::string> queue_;
    std::atomic<int> sent_{0};
    WsPeer peer_{[this](WsPeerSession& s) { run(s); }};
};

}  // namespace qivo::testing
