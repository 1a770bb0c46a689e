#pragma once
// The effects player: turns one effect spec into an effect on the overlays
// (or, for "game_keypress", a key pressed in the game), behind the user's
// switches, the game's situation and a cool-down per effect class; softens
// effects in calm mode; publishes whether effects are paused and why.
//
// Everything it sends leaves through the OBS hub's emit_and_broadcast:
// "overlay:effect" / "effect_play" with an EffectEvent,
// "overlay:effects_status" / "effects_status" with an EffectsStatus and
// "overlay:effect_clear" / "effect_clear" with null.
//
// publish_effects_status (declared in engine_hooks.hpp, for the game link)
// is defined here.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "game/win_capture.hpp"
#include "streaming/config/effects_config.hpp"
#include "streaming/engine/effects_status.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// Who set an effect off. Every source but `test` is gated.
enum class EffectFireSource : std::uint8_t { test, chat, redemption };

// What the overlays play.
struct EffectEvent {
    std::string nonce;  // "fx-" and the process-wide event counter
    EffectKind kind = EffectKind::fake_flash;
    EffectClass effect_class = EffectClass::cosmetic;
    std::string label;
    std::uint32_t duration_ms = 0;
    float intensity = 0.0f;
    std::map<std::string, std::string> params;
    std::string source_user;

    bool operator==(const EffectEvent&) const = default;
};
constexpr auto json_record(const EffectEvent*) {
    using R = EffectEvent;
    return qivo::record("EffectEvent", qivo::field("nonce", &R::nonce), qivo::field("kind", &R::kind),
                        qivo::field("effectClass", &R::effect_class), qivo::field("label", &R::label),
                        qivo::field("durationMs", &R::duration_ms), qivo::field("intensity", &R::intensity),
                        qivo::field("params", &R::params), qivo::field("sourceUser", &R::source_user));
}

inline constexpr std::string_view kEffectEvent = "overlay:effect";
inline constexpr std::string_view kEffectsStatusEvent = "overlay:effects_status";
inline constexpr std::string_view kEffectClearEvent = "overlay:effect_clear";
inline constexpr std::string_view kMissingEffectText =
    "That effect no longer exists — save your changes and try again.";

// Fires one effect; true when it was sent (for "game_keypress": the key was
// pressed, or a test was accepted without pressing anything), false when it
// was refused or could not be made. The panic switch refuses every source;
// chat and redemptions also need effects and automation on, no ranked or
// tense pause that applies, and no running cool-down of the effect's class,
// and only they start one.
bool fire_effect(app::App& app, const EffectSpec& spec, EffectFireSource source, std::string_view source_user);

// The event for `spec`, its duration kept within 250..30000 ms and its
// intensity within 0..1, then softened when `calm` is on: obstructive
// effects to at most 2500 ms and 0.45, cosmetic ones to 0.8 of their
// intensity. Takes the next nonce.
EffectEvent build_effect_event(const EffectSpec& spec, std::string_view source_user, bool calm);

// The value the next event's nonce will carry (1 for the first event of the
// process).
std::uint64_t effect_nonce_peek();

// Nothing when `spec` may fire now; else the whole seconds still to wait
// (rounded up, at least 1) since an effect of its class last fired from
// chat or a redemption.
std::optional<std::uint64_t> effect_class_cooldown_remaining(app::App& app, const EffectSpec& spec);

// The input a "game_keypress" effect presses: by its `preset` ("jump",
// "switch_knife", "reload", "custom" with its `customInput`), else the key G.
game::GameInput effect_keypress_input(const EffectSpec& spec);

// The frame as a "data:image/jpeg;base64," address: its longer side brought
// down to 2560 pixels when longer (Lanczos, radius 3), JPEG at quality 92.
// Nothing when the frame's pixels are missing or the encoding fails.
std::optional<std::string> screen_freeze_data_url(const game::GameFrame& frame);

// The effects status as it stands now (not the one last published).
EffectsStatus current_effects_status(app::App& app);

// Stores the panic switch and publishes the status.
void set_effects_panic(app::App& app, bool on);

// Fires a copy of the configured spec whose id is exactly `spec_id` as a
// test from "you · test"; the missing-effect text when there is none.
Result<bool> effect_test_fire(app::App& app, std::string_view spec_id);

// Fires a test effect for the OBS overlay as "Qivo · test": the first
// configured confetti among the kinds the OBS page draws (kind numbers 0 to
// 6), else one of those picked by the nonce counter and the clock, else a
// built-in confetti.
bool obs_send_test_effect(app::App& app);

}  // namespace qivo::streaming::engine
