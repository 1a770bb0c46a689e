/*
 * Hands every caller the same process-wide atomic flag, initially false.
 */
#include "scout/coplay_scan.hpp"

namespace qivo::scout {

std::atomic<bool>& coplay_scan_running() {
    static std::atomic<bool> running{false};
    return running;
}

}  // namespace qivo::scout
