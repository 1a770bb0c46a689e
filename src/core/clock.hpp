#pragma once
// All waiting goes through a Clock so that tests can run long loops in
// microseconds: SystemClock waits for real, ManualClock only when told.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>

namespace qivo {

class Clock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    // Monotonic time, for deadlines and intervals.
    virtual Instant now() const = 0;
    // Wall-clock time, for timestamps shown or stored.
    virtual WallTime wall_now() const = 0;
    // Sleeps until `deadline` or until `stop` is requested. Returns true when
    // the deadline was reached, false when the sleep was cut short by a stop.
    virtual bool sleep_until(Instant deadline, std::stop_token stop) = 0;

    bool sleep_for(Duration d, std::stop_token stop) { return sleep_until(now() + d, std::move(stop)); }

    // The process-wide real clock.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }
    bool sleep_until(Instant deadline, std::stop_token stop) override;
};

// A clock that moves only when advance() is called. Sleepers wake when the
// time passes their deadline or when they are stopped.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime wall_start = WallTime{std::chrono::seconds{1'700'000'000}});

    Instant now() const override;
    WallTime wall_now() const override;
    bool sleep_until(Instant deadline, std::stop_token stop) override;

    void advance(Duration d);
    // Blocks until at least `n` threads sleep on this clock towards a
    // deadline still ahead (or `timeout` of real time passes); returns
    // whether they do. A sleeper whose deadline an advance() has passed no
    // longer counts, so after advance() this waits for the worker to go
    // round its loop and sleep again.
    bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds{10});
    std::size_t sleepers() const;

private:
    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    std::condition_variable sleepers_cv_;
    Duration offset_{};
    Instant base_;
    WallTime wall_base_;
    std::multiset<Instant> deadlines_;
};

// Whole Unix seconds of the clock's wall time, truncated; 0 before 1970.
std::int64_t unix_now_secs(const Clock& clock = Clock::system());

// Unix seconds of a UTC date text: "YYYY-MM-DD", optionally followed by "T"
// and "hh[:mm[:ss[.fraction]]]" with an optional "Z" or "+00:00". The text
// is trimmed of white space; a fraction is dropped; a second of 60 is the
// next minute's first second. Any other offset, an impossible date or time,
// or a result outside the signed 64-bit range gives nothing.
std::optional<std::int64_t> parse_iso8601_utc(std::string_view text);

// Seconds from `then` to `now`, saturating at the ends of the range, so a
// stored time from foreign data can never make the difference overflow.
std::int64_t secs_since(std::int64_t then, std::int64_t now);

}  // namespace qivo
