#pragma once
// The streaming tool set's shared state. Only the members the game link
// writes exist so far: the time of the last game-state post and the two
// flags that pause effects in tense or ranked play.
#include <atomic>
#include <cstdint>
#include <memory>

namespace qivo::streaming::engine {

struct StreamingState {
    // Unix seconds of the last accepted game-state post (0 before any).
    std::atomic<std::int64_t> last_gsi_post{0};
    // map.mode is "competitive" or "premier".
    std::atomic<bool> ranked{false};
    // A live round that is close: bomb planted, or hurt and low on health.
    std::atomic<bool> tense{false};
};

// Every flag false, every time 0.
std::shared_ptr<StreamingState> streaming_state_new();

}  // namespace qivo::streaming::engine
