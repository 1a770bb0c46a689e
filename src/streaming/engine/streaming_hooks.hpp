#pragma once
// The work that the features built over streaming add to streaming's own
// steps. The composition root fills the lists once at set-up, before the
// first game event, tick or chat line, and registers them; streaming runs
// each list in its order where the step is reached, and nothing when none
// are registered. The lists never change once registered, so they are read
// without a lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qivo::app {
class App;
}
namespace qivo::game {
struct EventContext;
}
namespace qivo::lens {
struct LensesConfig;
}
namespace qivo::streaming::config {
enum class TriggerEvent : std::uint8_t;
struct StreamingConfig;
}  // namespace qivo::streaming::config
namespace qivo::streaming::bot {
struct IncomingChatMessage;
struct ParsedChatCommand;
}  // namespace qivo::streaming::bot

namespace qivo::streaming::engine {

struct StreamingHooks {
    // A chat command family: takes the command (true; `hold`, kept until the
    // command is done, may be moved from) or leaves it to the next (false).
    using ChatFamily = std::function<bool(app::App&, const config::StreamingConfig&, const bot::IncomingChatMessage&,
                                          const bot::ParsedChatCommand&, std::shared_ptr<void>& hold)>;
    using GameEvent = std::function<void(app::App&, config::TriggerEvent, const game::EventContext&,
                                         const config::StreamingConfig&)>;
    using Tick = std::function<void(app::App&, const config::StreamingConfig&)>;
    using LensesInstalled = std::function<void(app::App&, const lens::LensesConfig&)>;
    using CamOnline = std::function<bool(app::App&)>;
    using LedgerMoved = std::function<void(app::App&)>;

    // The chat bot's families after the GIF commands, before the betting
    // commands; the first that takes a command ends the walk.
    std::vector<ChatFamily> chat_families;
    // Each game event the trigger engine fires with automation on, after the
    // GIF triggers and before the raffle moment.
    std::vector<GameEvent> game_event;
    // Each streaming tick with automation on, after the GIF announcement and
    // before the hub announcement.
    std::vector<Tick> tick;
    // Each document made effective, with its lens settings, after it is
    // installed.
    std::vector<LensesInstalled> lenses_installed;
    // Whether the lens camera is online, for the hub page; none: offline.
    CamOnline lens_cam_online;
    // Each time the ledger moved balances: after each activity item is
    // recorded, and where no activity item tells of it (a bet's payout, the
    // streamer's grant, adjustment, balance or ban), after it was written.
    std::vector<LedgerMoved> ledger_moved;
};

// Registers the hooks; false (the first kept) when some are registered
// already.
bool install_streaming_hooks(app::App& app, StreamingHooks hooks);

// The registered hooks, or null when none are (before set-up, or in a test
// that does not register them).
std::shared_ptr<const StreamingHooks> streaming_hooks(app::App& app);

// Runs the registered `ledger_moved` hooks in their order.
void run_ledger_moved_hooks(app::App& app);

}  // namespace qivo::streaming::engine
