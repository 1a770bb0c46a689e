#pragma once
// The streamer's lens commands: pin a lens or clear the pin together with
// the applied lens, fire a test lens, look up a typed lens name and
// re-derive the lens price groups; and the test play of one stream effect.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/engine/lens_catalog.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}

namespace qivo::lens {

// The answer of a lens name look-up: {reference, price, displayName}.
using LensNameMatch = ResolvedLens;

inline constexpr std::string_view kCamOfflineText = "cam_offline";
inline constexpr std::string_view kNoResultText = "no_result";
inline constexpr std::string_view kTestLensKey = "test";
inline constexpr std::uint32_t kTestLensDurationMs = 8000;

// Removes a stored pin (saved and installed first; nothing saved when there
// is none), then sends the empty pin and the clear to the lens pages. A
// failed save answers its text and sends nothing.
Status streaming_lenses_clear(app::App& app);

// Stores the trimmed pin, installs it, sends it to the lens pages and counts
// one use of a pinned lens. A failed save answers its text and sends nothing.
Status streaming_lenses_set_pin(app::App& app, std::string_view lens_id, std::string_view group_id);

// Fires the lens with that id (a random one when none or blank) as a test:
// "cam_offline" without a lens or preview page, "no_result" when the fire
// was refused or found no lens.
Status streaming_lenses_test_fire(app::App& app, const std::optional<std::string>& id,
                                  const std::optional<std::string>& request_id);

// The lens the typed name means, as the chat's generic lens command finds it.
std::optional<LensNameMatch> streaming_lenses_resolve_name(app::App& app, std::string_view typed);

// Binds the six lens and effect commands.
void bind_lens_effect_commands(app::Dispatcher& d);

}  // namespace qivo::lens
