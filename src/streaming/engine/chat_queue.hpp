#pragma once
// The one outgoing chat queue: every chat line of the program is pushed here
// and sent by the one chat sender (chat_sender.hpp), which paces, retries
// and reports each line.
//
// The queue's lock is a leaf: nothing else is taken while it is held, so a
// pusher may hold its own lock (the trigger engine holds
// `posts_this_match`) while it pushes. Pushing never blocks on the network
// and never fails. The queue holds at most `capacity` lines; a line added to
// a full queue first removes the oldest automated line (one with a tag other
// than "command" and "hub_command": replies to viewers and the streamer's
// untagged posts stay), else the oldest line. Drops are counted, with one
// diagnostic line a minute at most, and the line given up is handed back so
// that its result reaches the front end like any line that leaves the queue.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/drop_log.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/platform_id.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// One line for the chat sender. Pushers leave `not_before` empty and
// `attempts` 0; only the sender sets them when it puts a line back.
struct OutgoingChatMessage {
    std::string text;                  // sent as it stands
    std::optional<std::string> event;  // what made it ("command", "scheduled", a game event ...)
    config::PlatformId platform = config::PlatformId::Twitch;
    config::SenderIdentity sender = config::SenderIdentity::streamer;  // Twitch only
    std::optional<Clock::Instant> not_before;
    std::uint32_t attempts = 0;
    // A result, a payout or a refund: sent before the due lines that wait
    // without it (replies to viewers, confirmations), still paced by its
    // platform's rate.
    bool ahead = false;
};

inline constexpr std::size_t kChatQueueCapacity = 1000;
// The detail of the result of a line a full queue gave up.
inline constexpr std::string_view kChatQueueFullDropped = "dropped: the chat queue is full";

class ChatSendQueue {
public:
    explicit ChatSendQueue(const Clock& clock = Clock::system(), std::size_t capacity = kChatQueueCapacity);
    ChatSendQueue(const ChatSendQueue&) = delete;
    ChatSendQueue& operator=(const ChatSendQueue&) = delete;

    // Appends at the back and wakes the sender; the line given up for it
    // when the queue was full.
    std::optional<OutgoingChatMessage> push(OutgoingChatMessage line);
    // Appends at the back without waking anyone (the sender's own re-queue);
    // the line given up as push() does.
    std::optional<OutgoingChatMessage> requeue(OutgoingChatMessage line);
    // Puts a line the sender took back in front, where it was (the sender's
    // wait for its platform's pace); the line given up as push() does.
    std::optional<OutgoingChatMessage> put_back(OutgoingChatMessage line);
    // Removes and returns the oldest due line that goes ahead, else the
    // oldest due line (due: no `not_before`, or one not later than the clock
    // at the moment the line is examined); the others keep their places.
    std::optional<OutgoingChatMessage> take_due(const Clock& clock);

    // A token that the next push (or wake()) stops: the sender takes it
    // before it looks for a due line and sleeps on it.
    std::stop_token wake_token();
    void wake();

    std::size_t size() const;
    std::uint64_t dropped() const;
    // The queued lines, oldest first.
    std::vector<OutgoingChatMessage> lines() const;

private:
    // With the lock held: appends, giving up a line when full (counted in
    // `dropped`, with the count to log in `log` when a line is due).
    void append(OutgoingChatMessage line, std::optional<OutgoingChatMessage>& dropped,
                std::optional<std::uint64_t>& log, bool at_front = false);
    static void log_drops(std::optional<std::uint64_t> dropped);

    const std::size_t capacity_;
    mutable std::mutex mu_;
    std::deque<OutgoingChatMessage> lines_;
    std::stop_source wake_;
    DropLog drops_;
};

// Pushes one line onto the streaming state's queue; nothing when the state
// is not registered. A line the full queue gave up is reported as dropped.
void enqueue_chat_message(app::App& app, OutgoingChatMessage message);

// Emits "streaming:action_result" {kind "chat", the line's platform, ok,
// detail, the line's tag} for a line that left the queue.
void report_chat_line(app::App& app, const OutgoingChatMessage& line, bool ok, std::optional<std::string> detail);
// The result of a line a full queue gave up (none: nothing to report).
void report_dropped_chat_line(app::App& app, const std::optional<OutgoingChatMessage>& dropped);

}  // namespace qivo::streaming::bot
