#pragma once
// The roster scanner's co-play run, as others see it: a process-wide flag,
// set just before the scanner starts its co-play child process and cleared
// when that run has ended. The game launch waits briefly while it is set.
#include <atomic>

namespace qivo::game {

std::atomic<bool>& coplay_scan_running();

// Sets the flag for its lifetime: cleared however the run ends, a throw
// included.
struct CoplayScanMark {
    CoplayScanMark() { coplay_scan_running().store(true); }
    ~CoplayScanMark() { coplay_scan_running().store(false); }
    CoplayScanMark(const CoplayScanMark&) = delete;
    CoplayScanMark& operator=(const CoplayScanMark&) = delete;
};

}  // namespace qivo::game
