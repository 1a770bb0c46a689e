#pragma once
// The loop that keeps one long-lived chat connection up: it tests whether
// the connection is wanted, runs one attempt at a time, reports the outcome
// and backs off after a failure (10, 20, 40, 80, 160 s, then 300 s), ending
// the back-off early when the account's token changes. Every sleep is on the
// application's clock.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

// How one attempt ended, as the supervisor sees it.
struct AttemptOutcome {
    enum class End {
        NotWanted,  // the connection is no longer wanted
        Closed,     // ended without a text
        Failed,     // ended with `error`
    };
    End end = End::Closed;
    std::string error;
};

struct SupervisedConnection {
    // Whether the connection is wanted now; re-reads settings and accounts.
    std::function<bool(app::App&)> wanted;
    // One attempt: blocks for the life of one connection, closes it on every
    // path and sets `failures` to 0 once connected.
    std::function<AttemptOutcome(app::App&, std::uint32_t& failures)> attempt;
    // The status report (connected, error); empty for a connection without one.
    std::function<void(app::App&, bool connected, std::optional<std::string> error)> report;
    // A value that changes when the user signs in again or the token is
    // refreshed (the stored token's expiry).
    std::function<std::uint64_t(app::App&)> fingerprint;
};

// The back-off after `consecutive_failures` failed attempts before this one:
// 10 s doubled per failure, at most 300 s.
std::uint32_t supervisor_backoff_secs(std::uint32_t consecutive_failures);

// Runs until `stop` is requested (the program never asks; tests do).
void run_supervisor(app::App& app, const SupervisedConnection& connection, std::stop_token stop);

}  // namespace qivo::streaming::chat
