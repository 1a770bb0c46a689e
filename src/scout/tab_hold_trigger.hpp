#pragma once
// The scoreboard-hold rating trigger: one worker that, every 100 ms while
// the game runs, looks at the Tab key and the foreground window. A steady hold of 1.3 s with the
// game in front, during a live ranked match, fires once per hold: a burst of
// up to 5 pictures 120 ms apart (ending early when Tab is released, the
// overlay kept out of them) goes to the scoreboard rating pass. It does not
// fire while the roster's reading budget is spent or nothing is left to
// read. Every decision is one line of the scout log.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "platform/process_table.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

struct ScoreboardOcrDebug;

inline constexpr auto kTabHoldTick = std::chrono::milliseconds{100};
inline constexpr auto kTabHoldFireAfter = std::chrono::milliseconds{1300};
// While the game runs, whether it still does is asked every this many ticks.
inline constexpr std::uint64_t kTabHoldGameCheckTicks = 30;

class TabHoldTrigger {
public:
    TabHoldTrigger(app::App& app, std::shared_ptr<platform::WindowTable> windows);

    void run(std::stop_token stop);
    // One pass of the loop (after its sleep).
    void tick(std::stop_token stop = {});

private:
    bool tab_held();
    void fire(std::stop_token stop);

    app::App& app_;
    std::shared_ptr<platform::WindowTable> windows_;
    std::optional<Clock::Instant> hold_start_;
    bool handled_ = false;
};

// The log line of a pass's result.
std::string scan_result_line(const ScoreboardOcrDebug& record);

}  // namespace qivo::scout
