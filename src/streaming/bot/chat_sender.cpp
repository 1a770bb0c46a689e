/*
 * Drains the outgoing chat queue in a single loop. run_chat_sender picks a due line, charges the
 * token bucket of its platform, posts it through send_chat_line and passes a failure's text to
 * send_failure_outcome, which answers with a delayed retry or a drop. The buckets are locals of
 * the loop, so pacing needs no lock and starts full on each run. The error text is all that
 * separates passing failures from permanent ones, so its wording matters to the retry logic.
 */
#include "streaming/bot/chat_sender.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/clients/kick_api.hpp"
#include "streaming/clients/twitch_helix.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::bot {

namespace {

using Seconds = std::chrono::duration<double>;

Clock::Duration secs(std::int64_t n) { return std::chrono::seconds{n}; }

// 2^attempts seconds (attempts is at most 3 where a back-off applies).
Clock::Duration backoff(std::uint32_t attempts) { return secs(std::int64_t{1} << std::min<std::uint32_t>(attempts, 6)); }

}  // namespace

SendTokenBucket twitch_send_bucket(Clock::Instant now) { return {20.0, 2.0 / 3.0, 20.0, now}; }
SendTokenBucket kick_send_bucket(Clock::Instant now) { return {10.0, 1.0 / 3.0, 10.0, now}; }

std::optional<Clock::Duration> take_send_token(SendTokenBucket& b, Clock::Instant now) {
    // A `now` earlier than the last refill counts as no time passed; a negative value would take
    // tokens away.
    const double elapsed = std::max(0.0, Seconds(now - b.last_refill).count());
    if (elapsed > 0) {
        // For Twitch, 0.4 tokens and 0.6 s at 2/3 per second make 0.8. A long idle time stops at
        // the capacity, which bounds the burst that follows.
        b.tokens = std::min(b.tokens + elapsed * b.refill_per_second, b.capacity);
        b.last_refill = now;
    }
    // A refusal takes nothing, so the caller must ask again after the wait. With 0.5 tokens in the
    // Twitch bucket the wait is 0.5 / (2/3) = 0.75 s.
    if (b.tokens >= 1.0) {
        b.tokens -= 1.0;
        return std::nullopt;
    }
    // Rounded up to the clock's tick, so that after the wait the token is there.
    return std::chrono::ceil<Clock::Duration>(Seconds((1.0 - b.tokens) / b.refill_per_second));
}

// `attempts` includes the send that just failed. Without a platform delay, failures 1, 2 and 3
// wait 2, 4 and 8 s, and the fourth drops the line.
SendFailureOutcome send_failure_outcome(std::string_view error, std::uint32_t attempts) {
    if (error.size() >= kRateLimitedPrefix.size() && error.starts_with(kRateLimitedPrefix)) {
        // A prefix without a readable number falls through to the general checks below.
        if (auto n = parse_integer_trimmed<std::int64_t>(error.substr(kRateLimitedPrefix.size()))) {
            if (attempts >= kSendAttempts) return DropLine{std::string(kRateLimitDropped)};
            // "rate_limited:90" waits 60 s; "rate_limited:0" on the second attempt uses the
            // back-off, 4 s.
            const Clock::Duration delay = *n >= 1 ? secs(std::min<std::int64_t>(*n, 60)) : backoff(attempts);
            return RetryAfter{std::min<Clock::Duration>(delay, kSenderMaxWait)};
        }
    }
    // These are case-sensitive matches anywhere in the text; both "not connected" errors of
    // send_chat_line rely on the first.
    const bool permanent = error.find("not connected") != std::string_view::npos ||
                           error.find("not configured") != std::string_view::npos ||
                           error.find("rejected") != std::string_view::npos;
    if (permanent || attempts >= kSendAttempts) return DropLine{std::string(error)};
    return RetryAfter{backoff(attempts)};
}

Status send_chat_line(app::App& app, const OutgoingChatMessage& line) {
    if (line.platform == config::PlatformId::Twitch) {
        // Credentials are looked up for each attempt, so a retry uses those current at that
        // moment.
        auto creds = engine::twitch_chat_credentials(app, line.sender == config::SenderIdentity::bot);
        if (!creds) return fail("twitch not connected");
        return chat::twitch_send_chat_message(app, creds->access_token, creds->client_id, creds->broadcaster_user_id,
                                              creds->sender_user_id, line.text);
    }
    auto creds = engine::kick_credentials(app);
    if (!creds) return fail("kick not connected");
    return chat::kick_send_chat_message(app, creds->access_token, creds->user_id, line.text);
}

void run_chat_sender(app::App& app, ChatSendQueue& queue, std::stop_token stop) {
    Clock& clock = app.clock();
    SendTokenBucket twitch = twitch_send_bucket(clock.now());
    SendTokenBucket kick = kick_send_bucket(clock.now());
    // A stop wakes an idle wait as a push does.
    std::stop_callback on_stop(stop, [&queue] { queue.wake(); });
    while (!stop.stop_requested()) {
        // Taken before the scan, so a push during it cuts the wait short.
        std::stop_token wake = queue.wake_token();
        std::optional<OutgoingChatMessage> line = queue.take_due(clock);
        if (!line) {
            // The bounded wait also finds delayed retries, whose due time passes without a push.
            clock.sleep_until(clock.now() + kSenderIdleWait, wake);
            continue;
        }
        SendTokenBucket& bucket = line->platform == config::PlatformId::Twitch ? twitch : kick;
        if (auto wait = take_send_token(bucket, clock.now())) {
            // The line waits for its platform's pace in its place, so that a
            // result pushed meanwhile is picked before it when the pace allows.
            report_dropped_chat_line(app, queue.put_back(std::move(*line)));
            clock.sleep_until(clock.now() + std::min<Clock::Duration>(*wait, kSenderMaxWait), wake);
            continue;
        }
        // Counted only once a token is granted, so waiting for the pace uses up no attempts. Each
        // attempt costs a token, even a failed one.
        ++line->attempts;
        Status sent = send_chat_line(app, *line);
        if (sent) {
            report_chat_line(app, *line, true, std::nullopt);
            continue;
        }
        auto outcome = send_failure_outcome(sent.error(), line->attempts);
        if (auto* drop = std::get_if<DropLine>(&outcome)) {
            report_chat_line(app, *line, false, std::move(drop->detail));
            continue;
        }
        // Set before the line is moved into the queue. The loop does not sleep here, so other due
        // lines can go out during the delay.
        line->not_before = clock.now() + std::get<RetryAfter>(outcome).delay;
        report_dropped_chat_line(app, queue.requeue(std::move(*line)));
    }
}

}  // namespace qivo::streaming::bot
