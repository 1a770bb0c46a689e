/*
 * One atomic flag, made on first use, shared by all callers.
 */
#include "game/coplay_scan.hpp"

namespace qivo::game {

std::atomic<bool>& coplay_scan_running() {
    static std::atomic<bool> running{false};
    return running;
}

}  // namespace qivo::game
