#pragma once
// The poke that reminds a recent chatter of a balance left unspent, the
// thanks in chat for a credited platform event, and the streamer's test
// poke.
#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "streaming/config/platform_id.hpp"
#include "streaming/engine/activity.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::bot {

inline constexpr std::string_view kNoTestPokeChatter =
    "Connect Twitch or Kick (and enable its chat output) to test the poke.";

// Runs when due (it keeps its own last-run time); called by the streaming
// tick while automation is on. Pokes one viewer at most.
void run_poke_tick(app::App& app, const streaming::config::StreamingConfig& config);

// Posts the poke to one viewer on its platform and stamps the viewer (also
// when the text renders empty). The caller has checked the platform.
void poke_viewer(app::App& app, const streaming::config::StreamingConfig& config, const engine::ChatterEntry& chatter);

// Thanks a viewer in chat for a platform event the caller has credited
// (`amount` below 0 shows 0). Nothing while automation is off, the template
// is blank or the platform's output is not ready.
void post_earn_reply(app::App& app, const streaming::config::StreamingConfig& config, config::PlatformId platform,
                     std::string_view user_id, std::string_view display, std::int64_t amount,
                     std::string_view event_label);

// Pokes the streamer's own account.
Status streaming_test_poke(app::App& app, const streaming::config::StreamingConfig& config);

}  // namespace qivo::streaming::bot
