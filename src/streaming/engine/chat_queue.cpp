/*
 * Holds outgoing chat lines in a bounded queue until a sender takes them, and reports lines given
 * up by enqueue_chat_message as failed chat actions. The ways of adding share append, which needs
 * the mutex held and makes room first; logging, waking and reporting follow after the lock is
 * released. A sender should take the wake token before it looks for a due line, so that a push
 * after that look still stops the token it waits on.
 */
#include "streaming/engine/chat_queue.hpp"

#include <algorithm>
#include <string>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::bot {

namespace {

// A line some automation produced, which a full queue gives up first.
bool automated(const OutgoingChatMessage& line) {
    // A line without an event counts as not automated.
    return line.event && *line.event != "command" && *line.event != "hub_command";
}

}  // namespace

// A capacity of 0 becomes 1, so a full queue has a line to drop.
ChatSendQueue::ChatSendQueue(const Clock& clock, std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), drops_(clock) {}

void ChatSendQueue::append(OutgoingChatMessage line, std::optional<OutgoingChatMessage>& dropped,
                           std::optional<std::uint64_t>& log, bool at_front) {
    if (lines_.size() >= capacity_) {
        // The first automated line goes, or the front one if there is none: with capacity 3 and
        // events "command", "timer" and none, the "timer" line is dropped.
        auto victim = std::find_if(lines_.begin(), lines_.end(), automated);
        if (victim == lines_.end()) victim = lines_.begin();
        dropped = std::move(*victim);
        lines_.erase(victim);
        log = drops_.note();
    }
    if (at_front)
        lines_.push_front(std::move(line));
    else
        lines_.push_back(std::move(line));
}

void ChatSendQueue::log_drops(std::optional<std::uint64_t> dropped) {
    if (dropped)
        diag("chat", "outgoing queue full, dropped a line (" + std::to_string(*dropped) + " dropped so far)");
}

std::optional<OutgoingChatMessage> ChatSendQueue::push(OutgoingChatMessage line) {
    std::stop_source wake;
    std::optional<OutgoingChatMessage> dropped;
    std::optional<std::uint64_t> log;
    {
        std::lock_guard lock(mu_);
        append(std::move(line), dropped, log);
        // Copies of a stop source share one state, so this copy can stop the current token after
        // the lock is gone; stop callbacks run inside request_stop and could otherwise try to lock
        // mu_ again.
        wake = wake_;
    }
    wake.request_stop();
    log_drops(log);
    return dropped;
}

std::optional<OutgoingChatMessage> ChatSendQueue::requeue(OutgoingChatMessage line) {
    std::optional<OutgoingChatMessage> dropped;
    std::optional<std::uint64_t> log;
    {
        std::lock_guard lock(mu_);
        // Goes to the back and wakes nobody, unlike push.
        append(std::move(line), dropped, log);
    }
    log_drops(log);
    return dropped;
}

std::optional<OutgoingChatMessage> ChatSendQueue::put_back(OutgoingChatMessage line) {
    std::optional<OutgoingChatMessage> dropped;
    std::optional<std::uint64_t> log;
    {
        std::lock_guard lock(mu_);
        // In a full queue without automated lines the front line is dropped and this one takes its
        // place.
        append(std::move(line), dropped, log, true);
    }
    log_drops(log);
    return dropped;
}

std::optional<OutgoingChatMessage> ChatSendQueue::take_due(const Clock& clock) {
    std::lock_guard lock(mu_);
    auto picked = lines_.end();
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (it->not_before && *it->not_before > clock.now()) continue;
        // A due line marked ahead wins at once, else the first due line: with A still waiting, B
        // due and C due and ahead, C is taken, then B.
        if (it->ahead) {
            picked = it;
            break;
        }
        if (picked == lines_.end()) picked = it;
    }
    if (picked == lines_.end()) return std::nullopt;
    OutgoingChatMessage line = std::move(*picked);
    lines_.erase(picked);
    return line;
}

std::stop_token ChatSendQueue::wake_token() {
    std::lock_guard lock(mu_);
    // A stop source fires once, so a spent one is replaced; until then callers share one stop
    // state.
    if (wake_.stop_requested()) wake_ = std::stop_source{};
    return wake_.get_token();
}

void ChatSendQueue::wake() {
    std::stop_source wake;
    {
        std::lock_guard lock(mu_);
        wake = wake_;
    }
    wake.request_stop();
}

std::size_t ChatSendQueue::size() const {
    std::lock_guard lock(mu_);
    return lines_.size();
}

std::uint64_t ChatSendQueue::dropped() const {
    std::lock_guard lock(mu_);
    return drops_.dropped();
}

std::vector<OutgoingChatMessage> ChatSendQueue::lines() const {
    std::lock_guard lock(mu_);
    return {lines_.begin(), lines_.end()};
}

void enqueue_chat_message(app::App& app, OutgoingChatMessage message) {
    auto state = app.states().get<engine::StreamingState>();
    // Without the streaming state the message is discarded with no report.
    if (!state) return;
    // The line reported may be an older one than the one just added.
    report_dropped_chat_line(app, state->chat_queue->push(std::move(message)));
}

void report_chat_line(app::App& app, const OutgoingChatMessage& line, bool ok, std::optional<std::string> detail) {
    engine::emit_action_result(app, {.kind = "chat",
                                     .platform = std::string(config::platform_id_name(line.platform)),
                                     .ok = ok,
                                     .detail = std::move(detail),
                                     .event = line.event});
}

void report_dropped_chat_line(app::App& app, const std::optional<OutgoingChatMessage>& dropped) {
    if (dropped) report_chat_line(app, *dropped, false, std::string(kChatQueueFullDropped));
}

}  // namespace qivo::streaming::bot
