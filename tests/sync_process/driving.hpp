#pragma once
// Running a blocking call that polls on a ManualClock: the clock is moved on
// one poll at a time, paced in real time so that a real child process has
// time to do its work between polls.
#include <chrono>
#include <future>
#include <thread>

#include "core/clock.hpp"

namespace qivo::sync::testing {

template <class T>
T drive(ManualClock& clock, std::future<T>& result, std::chrono::milliseconds step,
        std::chrono::milliseconds pace = std::chrono::milliseconds{10}) {
    while (result.wait_for(std::chrono::milliseconds{0}) != std::future_status::ready) {
        if (clock.wait_for_sleepers(1, pace)) clock.advance(step);
        std::this_thread::sleep_for(pace);
    }
    return result.get();
}

}  // namespace qivo::sync::testing
