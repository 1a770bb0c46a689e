#include "platform/event_listeners.hpp"

#include <optional>
#include <vector>

#include "core/diag.hpp"
#include "core/panic.hpp"

namespace qivo::platform {

EventListeners::EventListeners(std::size_t queue_limit)
    : limit_(queue_limit == 0 ? 1 : queue_limit), drops_(Clock::system()) {}

EventListeners::~EventListeners() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::uint64_t EventListeners::listen(std::string event, EventHandler handler) {
    std::lock_guard lock(mu_);
    const std::uint64_t id = ++next_id_;
    ++names_[event];
    handlers_.emplace(id, Entry{std::move(event), std::make_shared<const EventHandler>(std::move(handler))});
    if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { run(); });
    return id;
}

void EventListeners::unlisten(std::uint64_t id) {
    std::unique_lock lock(mu_);
    auto it = handlers_.find(id);
    if (it == handlers_.end()) return;
    if (auto n = names_.find(it->second.event); n != names_.end() && --n->second == 0) names_.erase(n);
    handlers_.erase(it);
    // Once this returns the handler is never called again, so its owner may
    // go: wait for a call of it under way, unless that call is the caller.
    if (std::this_thread::get_id() != thread_.get_id())
        idle_.wait(lock, [&] { return running_ != id; });
}

bool EventListeners::has_handlers(std::string_view event) const {
    std::lock_guard lock(mu_);
    return !stopping_ && names_.contains(event);
}

void EventListeners::publish(std::string_view event, const std::string& payload_json) {
    std::optional<std::uint64_t> report;
    {
        std::lock_guard lock(mu_);
        if (stopping_ || !names_.contains(event)) return;
        if (queue_.size() >= limit_) {
            queue_.pop_front();
            report = drops_.note();
        }
        queue_.push_back(Pending{std::string(event), payload_json});
    }
    cv_.notify_one();
    if (report) diag("shell", "event listeners fell behind; events dropped so far: " + std::to_string(*report));
}

std::uint64_t EventListeners::dropped() const {
    std::lock_guard lock(mu_);
    return drops_.dropped();
}

void EventListeners::run() {
    std::vector<std::uint64_t> targets;
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        targets.clear();
        for (const auto& [id, entry] : handlers_)
            if (entry.event == next.event) targets.push_back(id);
        for (const std::uint64_t id : targets) {
            // A handler removed while the ones before it ran is skipped.
            auto it = handlers_.find(id);
            if (it == handlers_.end()) continue;
            std::shared_ptr<const EventHandler> handler = it->second.handler;
            running_ = id;
            lock.unlock();
            run_guarded("shell-events", [&] { (*handler)(next.payload); });
            handler.reset();
            lock.lock();
            running_ = 0;
            idle_.notify_all();
        }
    }
}

}  // namespace qivo::platform
