#pragma once
// The GIF alert engine: every play (chat commands, game events, manual
// triggers, tests) ends in play_giphy_media, which applies the play rules and
// sends the payload to the overlay window (`overlay:giphy`) and the OBS
// overlay pages (`giphy_play`).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "game/event_context.hpp"
#include "streaming/config/giphy_config.hpp"
#include "streaming/alerts/giphy_search.hpp"
#include "streaming/config/config_enums.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

inline constexpr std::string_view kGiphyPlayEvent = "overlay:giphy";
inline constexpr std::string_view kGiphyPlayMessage = "giphy_play";

// Which play rules apply: automatic plays (chat commands, game events) obey
// the GIF and automation switches and the pauses, manual ones the GIF
// switch, tests neither. The effects panic stops all three.
enum class GiphySourceClass : std::uint8_t { automatic, manual, test };

// The overlay's payload of one play.
struct GiphyPlayEvent {
    std::string nonce;
    std::string command_id;
    std::string media_url;
    GiphyMediaType media_type = GiphyMediaType::gif;
    std::uint32_t duration_ms = 0;
    GiphyPlacement placement;
    float size_pct = 100;
    float opacity = 100;
    GiphyFilters filters;
    GiphySound sound;
    std::string source_user;
    std::string source_kind;
    std::string source_command;
};
constexpr auto json_record(const GiphyPlayEvent*) {
    using R = GiphyPlayEvent;
    return qivo::record("GiphyPlayEvent", qivo::field("nonce", &R::nonce), qivo::field("commandId", &R::command_id),
                        qivo::field("mediaUrl", &R::media_url), qivo::field("mediaType", &R::media_type),
                        qivo::field("durationMs", &R::duration_ms), qivo::field("placement", &R::placement),
                        qivo::field("sizePct", &R::size_pct), qivo::field("opacity", &R::opacity),
                        qivo::field("filters", &R::filters), qivo::field("sound", &R::sound),
                        qivo::field("sourceUser", &R::source_user), qivo::field("sourceKind", &R::source_kind),
                        qivo::field("sourceCommand", &R::source_command));
}

// Who asked for a play, as the overlay's caption shows it.
struct GiphySource {
    GiphySourceClass cls = GiphySourceClass::test;
    std::string user;
    std::string kind;
    std::string command;  // empty: none
};

// The medium to play and the look to play it in.
struct GiphyPlayRequest {
    std::string_view command_id;
    std::string_view media_url;
    GiphyMediaType media_type = GiphyMediaType::gif;
    const GiphyVisual& visual;
};

// Sends one play when the rules let it through; whether it was sent.
bool play_giphy_media(app::App& app, const GiphyPlayRequest& play, const GiphySource& source);

// Resolves the pick and plays the medium: a collection on the calling thread
// (the trigger's last medium avoided and replaced), any other kind as one
// job on the blocking pool holding copies of the search settings, the pick,
// the visual and the labels. Nothing found, failures and a refused job end
// the firing silently.
void fire_giphy_trigger(app::App& app, const GiphyConfig& giphy, std::string_view id, const GiphyPick& pick,
                        const GiphyVisual& visual, const GiphySource& source);

// Plays the game-event GIF triggers of `giphy` whose event this is, whose
// conditions hold and which are off cooldown ("cs2:" and the id).
void fire_giphy_cs2_triggers(app::App& app, config::TriggerEvent event, const game::EventContext& context,
                             const GiphyConfig& giphy);

// Fires the enabled manual trigger of exactly this id when it is off
// cooldown ("manual:" and the id); whether it fired.
bool fire_giphy_manual_trigger(app::App& app, std::string_view id);

// The OBS test: a dog search played as "obs-test" in the test look; its
// outcome (shown, nothing found, the service unreachable, nothing to show
// it on) reaches the window as "streaming:action_result" of kind "gif" and
// platform "obs" once the search has answered.
inline constexpr std::string_view kGiphyObsTestKind = "gif";
void fire_giphy_obs_test(app::App& app);
GiphyPick giphy_obs_test_pick();
GiphyVisual giphy_obs_test_visual();

// Plays the trimmed url once as "library_preview" in the given look (the
// test look when none); "no_result" for a blank url.
Status giphy_test_media(app::App& app, std::string_view url, GiphyMediaType media_type,
                        const std::optional<GiphyVisual>& visual);

// "rate_limited" for a rate-limited GIF failure, else "giphy_failed".
std::string giphy_failure_text(const GiphyFailure& failure);
// The outcome of a test play, given when it is known.
using GiphyTestDone = std::function<void(Status)>;
// The front end's test of a GIF command: its pick resolved with `term` (a
// search pick searches it) and played as a test by "You" under the
// command's id. "no_result" when the pick finds nothing, else a GIF failure
// as giphy_failure_text gives it. Nothing blocks: `done` runs at once for a
// collection, else on the app's runtime when the GIF proxy answers.
void play_giphy_command_test(app::App& app, const GiphyConfig& config, std::string_view command_id,
                             const GiphyPick& pick, const GiphyVisual& visual, std::optional<std::string> term,
                             GiphyTestDone done);
// The same for a trigger's pick, without a term, as "trigger_test".
void play_giphy_pick_test(app::App& app, const GiphyConfig& config, const GiphyPick& pick, const GiphyVisual& visual,
                          GiphyTestDone done);

}  // namespace qivo::streaming::alerts
