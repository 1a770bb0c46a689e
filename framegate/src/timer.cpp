#include "timer.hpp"

#include <cmath>

#include "os.hpp"

namespace framegate {

Timer::Timer() : start_(os::timeSource().counter()), frequency_(os::timeSource().frequency()) {}

void Timer::reset() { start_ = os::timeSource().counter(); }

float Timer::elapsed() const {
    return static_cast<float>(static_cast<double>(os::timeSource().counter() - start_) / static_cast<double>(frequency_));
}

void Timer::advance(float seconds) {
    start_ += static_cast<std::int64_t>(
        static_cast<std::uint64_t>(std::llround(static_cast<double>(frequency_) * static_cast<double>(seconds))));
}

void Timer::sleep(float seconds) {
    if (!(seconds > 0.0f)) return;
    const double ms = std::round(static_cast<double>(seconds) * 1000.0);
    std::uint32_t whole = ms >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(ms);
    if (whole == 0) whole = 1;
    os::timeSource().sleepMs(whole);
}

}  // namespace framegate
