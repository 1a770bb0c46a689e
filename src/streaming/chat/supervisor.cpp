/*
 * Calls the connection's callbacks in turn on the calling thread and sleeps between rounds. The
 * failure count is shared with the attempt by reference, so a connection that came up and later
 * dropped starts again from the shortest wait. A sleep that returns false ends the loop at once.
 */
#include "streaming/chat/supervisor.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/app.hpp"

namespace qivo::streaming::chat {

namespace {
constexpr std::chrono::seconds kIdleSleep{15};
constexpr std::chrono::seconds kBackoffStep{5};
}  // namespace

std::uint32_t supervisor_backoff_secs(std::uint32_t consecutive_failures) {
    // Capping the shift at 5 gives 10 << 5 = 320, cut to 300, and keeps a large count from
    // shifting past 32 bits.
    return std::min<std::uint32_t>(10u << std::min<std::uint32_t>(consecutive_failures, 5), 300);
}

void run_supervisor(app::App& app, const SupervisedConnection& connection, std::stop_token stop) {
    Clock& clock = app.clock();
    auto report = [&](std::optional<std::string> error) {
        if (connection.report) connection.report(app, false, std::move(error));
    };
    std::uint32_t failures = 0;
    while (!stop.stop_requested()) {
        if (!connection.wanted(app)) {
            report(std::nullopt);
            if (!clock.sleep_for(kIdleSleep, stop)) return;
            continue;
        }

        AttemptOutcome outcome = connection.attempt(app, failures);
        if (outcome.end == AttemptOutcome::End::NotWanted) {
            report(std::nullopt);
            failures = 0;
            continue;
        }
        report(outcome.end == AttemptOutcome::End::Failed ? std::optional<std::string>(std::move(outcome.error))
                                                          : std::nullopt);
        // The wait uses the count before the increment, so a first failure waits 10 s; the
        // increment stops at the maximum because wrapping to 0 would shorten the wait.
        const std::uint32_t n = failures;
        if (failures != std::numeric_limits<std::uint32_t>::max()) ++failures;

        // Read after the attempt, so a token renewed during it does not end the wait early.
        const std::uint64_t print = connection.fingerprint(app);
        const Clock::Instant deadline = clock.now() + std::chrono::seconds(supervisor_backoff_secs(n));
        while (clock.now() < deadline) {
            if (!clock.sleep_for(kBackoffStep, stop)) return;
            if (connection.fingerprint(app) != print) {
                failures = 0;
                break;
            }
        }
    }
}

}  // namespace qivo::streaming::chat
