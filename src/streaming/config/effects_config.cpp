#include "streaming/config/effects_config.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/text.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::streaming::engine {

namespace {

constexpr std::array<std::string_view, 13> kKindLabels = {
    "Fake flashbang",     "Screen tint",     "Emote bomb",     "Confetti burst",     "Fake damage",
    "Crosshair takeover", "Crosshair chaos", "Hide crosshair", "Crosshair displace", "Crosshair drift",
    "Crosshair clone",    "Screen freeze",   "Drop weapon / knife",
};
static_assert(kKindLabels.size() == json_enum_names(EffectKind{}).size());

constexpr std::uint32_t kBuiltinClassCooldown = 5;
constexpr std::uint32_t kMinBudget = 1;
constexpr std::uint32_t kMaxBudget = 60;
constexpr std::size_t kLabelChars = 48;
constexpr std::uint32_t kMinDurationMs = 250;
constexpr std::uint32_t kMaxDurationMs = 30000;
constexpr std::uint32_t kMaxClassCooldown = 600;

// Cleans one spec; false when it is to be dropped (an empty id or one already kept).
bool clean_effect_spec(EffectSpec& spec, std::unordered_set<std::string>& kept_ids) {
    spec.id = std::string(trim_ws(spec.id));
    if (spec.id.empty() || !kept_ids.insert(spec.id).second) return false;
    spec.label = config::truncate_chars(trim_ws(spec.label), kLabelChars);
    if (spec.label.empty()) spec.label = effect_kind_label(spec.kind);
    spec.duration_ms = std::clamp(spec.duration_ms, kMinDurationMs, kMaxDurationMs);
    spec.intensity = std::clamp(spec.intensity, 0.0f, 1.0f);
    spec.class_cooldown_seconds = std::min(spec.class_cooldown_seconds, kMaxClassCooldown);
    return true;
}

}  // namespace

std::string_view effect_kind_label(EffectKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < kKindLabels.size() ? kKindLabels[i] : std::string_view();
}

EffectSpec effect_spec_new(std::string_view id, EffectKind kind, std::string_view label, EffectClass effect_class,
                           std::uint32_t duration_ms, float intensity,
                           std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
    EffectSpec spec;
    spec.id = id;
    spec.kind = kind;
    spec.label = label;
    spec.effect_class = effect_class;
    spec.duration_ms = duration_ms;
    spec.intensity = intensity;
    for (const auto& [key, value] : params) spec.params.insert_or_assign(std::string(key), std::string(value));
    spec.class_cooldown_seconds = kBuiltinClassCooldown;
    return spec;
}

std::vector<EffectSpec> default_effect_specs() {
    using K = EffectKind;
    constexpr auto obstructive = EffectClass::obstructive;
    constexpr auto cosmetic = EffectClass::cosmetic;
    const auto spec = [](std::string_view id, K kind, EffectClass cls, std::uint32_t ms, float intensity,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
        return effect_spec_new(id, kind, effect_kind_label(kind), cls, ms, intensity, params);
    };
    return {
        spec("fx_fake_flash", K::fake_flash, obstructive, 10000, 1.0f, {{"color", "#ffffff"}}),
        spec("fx_screen_tint", K::screen_tint, obstructive, 5000, 0.4f, {{"color", "#ff0040"}}),
        spec("fx_screen_freeze", K::screen_freeze, obstructive, 10000, 1.0f, {}),
        spec("fx_emote_bomb", K::emote_bomb, cosmetic, 4500, 0.8f,
             {{"emotes", "\U0001F3AF \U0001F4A5 \U0001F525 \U0001F389 \U0001F480"}, {"count", "24"}}),
        spec("fx_confetti", K::confetti, cosmetic, 4000, 0.9f, {{"shape", "confetti"}, {"count", "40"}}),
        spec("fx_hurt_vignette", K::hurt_vignette, obstructive, 2600, 0.7f,
             {{"color", "#ee4a26"}, {"direction", "random"}}),
        spec("fx_crosshair_takeover", K::crosshair_takeover, cosmetic, 8000, 1.0f, {{"preset", "giant"}}),
        spec("fx_crosshair_chaos", K::crosshair_chaos, cosmetic, 6000, 0.8f, {{"mode", "spin"}}),
        spec("fx_crosshair_hide", K::crosshair_hide, cosmetic, 15000, 1.0f, {}),
        spec("fx_crosshair_displace", K::crosshair_displace, cosmetic, 15000, 1.0f, {{"distanceCm", "1"}}),
        spec("fx_crosshair_drift", K::crosshair_drift, cosmetic, 15000, 1.0f, {{"boxCm", "5"}}),
        spec("fx_crosshair_clone", K::crosshair_clone, cosmetic, 15000, 0.85f, {{"spacingCm", "1.2"}}),
        spec("fx_game_keypress", K::game_keypress, cosmetic, 1600, 0.8f, {{"preset", "drop_weapon"}}),
    };
}

void normalize_effects_config(EffectsConfig& config) {
    config.obstructive_budget_per_min = std::clamp(config.obstructive_budget_per_min, kMinBudget, kMaxBudget);
    std::unordered_set<std::string> kept_ids;
    std::vector<EffectSpec> kept;
    kept.reserve(config.specs.size());
    for (EffectSpec& spec : config.specs)
        if (clean_effect_spec(spec, kept_ids)) kept.push_back(std::move(spec));
    config.specs = std::move(kept);
}

}  // namespace qivo::streaming::engine
