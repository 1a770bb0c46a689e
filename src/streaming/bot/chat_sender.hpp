#pragma once
// The chat sender: the one worker that takes lines off the outgoing chat
// queue, paces each platform with its own token bucket, posts each line as
// the configured identity, turns the platforms' rate limits into delayed
// retries, retries other passing failures with back-off, gives up on
// permanent ones at once, and reports every line that leaves the queue
// (sent, failed or dropped) as "streaming:action_result".
//
// Every wait is on the app's clock and ends early when the worker is asked
// to stop; a push wakes an idle sender at once. A line that waits for its
// platform's pace waits in its place in the queue, so a result or a payout
// pushed meanwhile (a line that goes ahead) is sent before it.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "streaming/engine/chat_queue.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

inline constexpr auto kSenderIdleWait = std::chrono::milliseconds{500};
inline constexpr auto kSenderMaxWait = std::chrono::seconds{60};
inline constexpr std::uint32_t kSendAttempts = 4;
inline constexpr std::string_view kRateLimitedPrefix = "rate_limited:";
inline constexpr std::string_view kRateLimitDropped = "rate limited \u2014 dropped";

// One platform's pace: at most `capacity` lines at once, refilled at
// `refill_per_second`.
struct SendTokenBucket {
    double capacity = 0;
    double refill_per_second = 0;
    double tokens = 0;
    Clock::Instant last_refill{};
};

// Full buckets at `now`: Twitch 20 and one per 1.5 s, Kick 10 and one per 3 s.
SendTokenBucket twitch_send_bucket(Clock::Instant now);
SendTokenBucket kick_send_bucket(Clock::Instant now);

// Takes one token (none: granted) or says how long until one is there.
std::optional<Clock::Duration> take_send_token(SendTokenBucket& bucket, Clock::Instant now);

// What becomes of a line whose attempt number `attempts` failed with
// `error`: sent again after a delay, or dropped with a detail for the
// front end.
struct RetryAfter {
    Clock::Duration delay;
};
struct DropLine {
    std::string detail;
};
using SendFailureOutcome = std::variant<RetryAfter, DropLine>;
SendFailureOutcome send_failure_outcome(std::string_view error, std::uint32_t attempts);

// Posts one line as its platform and identity; the error text of the
// platform's client, or "<platform> not connected" without credentials.
Status send_chat_line(app::App& app, const OutgoingChatMessage& line);

// The sender loop; returns when `stop` is requested.
void run_chat_sender(app::App& app, ChatSendQueue& queue, std::stop_token stop);

}  // namespace qivo::streaming::bot
