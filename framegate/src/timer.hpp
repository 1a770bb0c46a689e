#pragma once
// A stopwatch on the performance counter, and a sleep of a fractional number
// of seconds with millisecond precision.
#include <cstdint>

namespace framegate {

class Timer {
public:
    // Starts now.
    Timer();
    // Starts again now.
    void reset();
    // Seconds since the start.
    float elapsed() const;
    // Moves the start forward by `seconds`.
    void advance(float seconds);
    // Blocks the caller for `seconds` rounded to whole milliseconds (at
    // least 1); returns at once for 0 or less.
    static void sleep(float seconds);

private:
    std::int64_t start_;
    std::int64_t frequency_;
};

}  // namespace framegate
