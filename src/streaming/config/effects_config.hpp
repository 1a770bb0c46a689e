#pragma once
// The on-stream effects settings (document key `effects`): the switches of
// effects fired from chat and redemptions, and the effects that can be fired,
// each looked up by its `id`.
//
// Every key but an effect spec's `id` and `kind` has a value when absent (the member
// initializers), so `EffectsConfig{}` holds the thirteen built-in effects. An
// explicitly empty `specs` list stays empty, also after the clean-up.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::streaming::engine {

// What an effect does. The number is the kind's position (the OBS test
// pick uses it).
enum class EffectKind : std::uint8_t {
    fake_flash,
    screen_tint,
    emote_bomb,
    confetti,
    hurt_vignette,
    crosshair_takeover,
    crosshair_chaos,
    crosshair_hide,
    crosshair_displace,
    crosshair_drift,
    crosshair_clone,
    screen_freeze,
    game_keypress,
};
constexpr auto json_enum_names(EffectKind) {
    return std::to_array<std::string_view>({"fake_flash", "screen_tint", "emote_bomb", "confetti", "hurt_vignette",
                                            "crosshair_takeover", "crosshair_chaos", "crosshair_hide",
                                            "crosshair_displace", "crosshair_drift", "crosshair_clone",
                                            "screen_freeze", "game_keypress"});
}

// Whether an effect gets in the player's way.
enum class EffectClass : std::uint8_t { cosmetic, obstructive };
constexpr auto json_enum_names(EffectClass) { return std::to_array<std::string_view>({"cosmetic", "obstructive"}); }

// The name the overlays show for a kind when a spec has no label.
std::string_view effect_kind_label(EffectKind kind);

// One effect that can be fired.
struct EffectSpec {
    std::string id;
    EffectKind kind = EffectKind::fake_flash;
    std::string label;
    EffectClass effect_class = EffectClass::cosmetic;
    std::uint32_t duration_ms = 3000;
    float intensity = 0.8f;                     // 0 to 1 after the clean-up
    std::map<std::string, std::string> params;  // read by the overlay pages
    // After an effect of the same class fired from chat, this one waits so
    // many seconds; 0: no wait. A spec read without it gets 10, built-ins 5.
    std::uint32_t class_cooldown_seconds = 10;

    bool operator==(const EffectSpec&) const = default;
};
constexpr auto json_record(const EffectSpec*) {
    using R = EffectSpec;
    return qivo::record("EffectSpec", qivo::required("id", &R::id), qivo::required("kind", &R::kind),
                        qivo::field("label", &R::label), qivo::field("effectClass", &R::effect_class),
                        qivo::field("durationMs", &R::duration_ms), qivo::field("intensity", &R::intensity),
                        qivo::field("params", &R::params),
                        qivo::field("classCooldownSeconds", &R::class_cooldown_seconds));
}

// One spec as given (no limit applied), with a class cool-down of 5 s; of two
// params under one key the later counts.
EffectSpec effect_spec_new(std::string_view id, EffectKind kind, std::string_view label, EffectClass effect_class,
                           std::uint32_t duration_ms, float intensity,
                           std::initializer_list<std::pair<std::string_view, std::string_view>> params);

// The thirteen built-in effects, newly made on every call.
std::vector<EffectSpec> default_effect_specs();

struct EffectsConfig {
    bool enabled = false;  // effects from chat and redemptions; test fires ignore it
    bool calm_mode = false;
    bool pause_in_ranked = false;
    bool pause_in_tense = false;
    std::uint32_t obstructive_budget_per_min = 6;  // kept within 1..60, nothing acts on it
    std::vector<EffectSpec> specs = default_effect_specs();
    std::vector<std::string> emote_allowlist;  // stored and given back as it is
    bool game_input_enabled = false;           // lets "game_keypress" from chat press a key
    bool effect_commands_seeded = false;       // set by the front end once

    bool operator==(const EffectsConfig&) const = default;
};
constexpr auto json_record(const EffectsConfig*) {
    using R = EffectsConfig;
    return qivo::record("EffectsConfig", qivo::field("enabled", &R::enabled), qivo::field("calmMode", &R::calm_mode),
                        qivo::field("pauseInRanked", &R::pause_in_ranked),
                        qivo::field("pauseInTense", &R::pause_in_tense),
                        qivo::field("obstructiveBudgetPerMin", &R::obstructive_budget_per_min),
                        qivo::field("specs", &R::specs), qivo::field("emoteAllowlist", &R::emote_allowlist),
                        qivo::field("gameInputEnabled", &R::game_input_enabled),
                        qivo::field("effectCommandsSeeded", &R::effect_commands_seeded));
}

// Cleans the record in place; never fails. The budget is kept within 1..60;
// each effect spec's id is trimmed and an effect spec whose id is empty or repeats an
// earlier one is dropped; labels are trimmed and cut to 48 characters (an
// empty one takes the kind's label); durations are kept within 250..30000 ms,
// intensities within 0..1 and class cool-downs at most 600 s. Kinds, classes,
// params and the order of the kept specs are left as they are.
void normalize_effects_config(EffectsConfig& config);

}  // namespace qivo::streaming::engine

// Read and written by code compiled once, in effects_records.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::engine::EffectsConfig>;
