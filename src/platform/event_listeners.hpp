#pragma once
// The program's own listeners of front-end events: every event the program
// emits and every event a page of the program emits reaches the handlers of
// its name, in the order the events were emitted, on one delivery thread of
// their own (never the UI thread, never the emitter's). Events without a
// listener cost a look-up and nothing else.
//
// The queue to the delivery thread is bounded: when it is full the oldest
// event is dropped, counted, and one line a minute says so.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/drop_log.hpp"
#include "platform/shell.hpp"

namespace qivo::platform {


class EventListeners {
public:
    static constexpr std::size_t kDefaultQueueLimit = 4096;

    explicit EventListeners(std::size_t queue_limit = kDefaultQueueLimit);
    ~EventListeners();
    EventListeners(const EventListeners&) = delete;
    EventListeners& operator=(const EventListeners&) = delete;

    // A handler for `event`; the id that removes it.
    std::uint64_t listen(std::string event, EventHandler handler);
    // Removes a handler: once this returns it is not called again (a call
    // under way on the delivery thread is waited for, unless the handler
    // removes itself). Unknown ids are ignored.
    void unlisten(std::uint64_t id);

    // Whether `event` has at least one handler.
    bool has_handlers(std::string_view event) const;

    // Queues the event for its handlers; nothing when it has none.
    void publish(std::string_view event, const std::string& payload_json);

    // Events dropped because the queue was full.
    std::uint64_t dropped() const;

private:
    struct Entry {
        std::string event;
        std::shared_ptr<const EventHandler> handler;
    };
    struct Pending {
        std::string event;
        std::string payload;
    };

    void run();

    const std::size_t limit_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable idle_;  // a handler's call ended
    std::uint64_t running_ = 0;     // the handler being called, 0 for none
    std::map<std::uint64_t, Entry> handlers_;
    std::map<std::string, std::size_t, std::less<>> names_;  // handlers per event name
    std::uint64_t next_id_ = 0;
    std::deque<Pending> queue_;
    DropLog drops_;
    bool stopping_ = false;
    std::thread thread_;  // started with the first handler
};

}  // namespace qivo::platform
