/*
 * Plays stream effects: an effect spec becomes either an event broadcast to the front end and OBS,
 * or an input sent to the game. A request passes the panic switch, then, unless it is a test, the
 * configured gates and the cooldown of its effect class, and a successful real one starts that
 * cooldown anew. Panic, the ranked and tense flags and the last fire times live in the shared
 * streaming state. From the same flags the code derives a status, and announces it when it
 * changes.
 */
#include "streaming/engine/effects_player.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "core/base64.hpp"
#include "core/image_resample.hpp"
#include "core/jpeg.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_broadcast.hpp"

namespace qivo::streaming::engine {

namespace {

constexpr std::uint32_t kMinDurationMs = 250;
constexpr std::uint32_t kMaxDurationMs = 30000;
constexpr std::uint32_t kCalmObstructiveMs = 2500;
constexpr float kCalmObstructiveIntensity = 0.45f;
constexpr float kCalmCosmeticFactor = 0.8f;

constexpr std::int32_t kFreezeLongestSide = 2560;
constexpr int kFreezeJpegQuality = 92;
constexpr std::string_view kJpegDataUrlPrefix = "data:image/jpeg;base64,";

constexpr std::uint16_t kKeySpace = 0x20;
constexpr std::uint16_t kKey3 = 0x33;
constexpr std::uint16_t kKeyR = 0x52;
constexpr std::uint16_t kKeyG = 0x47;

// The kinds the OBS overlay test picks from: kind numbers below this.
constexpr std::size_t kObsTestKinds = 7;

constexpr std::string_view kTestUser = "you · test";
constexpr std::string_view kObsTestUser = "Qivo · test";

// Shared by the whole process and atomic, so events built on different threads get different
// nonces.
std::atomic<std::uint64_t> effect_nonce_counter{1};

void send_effect(app::App& app, const EffectEvent& event) {
    obs::emit_and_broadcast(app, kEffectEvent, "effect_play", event);
}

// The gates of chat and redemption effects, after the panic switch.
bool gates_open(app::App& app, const config::StreamingConfig& config, const EffectSpec& spec) {
    // The ranked and tense flags block only when their own pause option is on. The cooldown comes
    // last because it takes a lock, which the cheaper checks often make unnecessary.
    const auto& effects = config.effects;
    auto& state = streaming_state(app);
    if (!effects.enabled || !config.automation_enabled) return false;
    if (effects.pause_in_ranked && state.ranked.load()) return false;
    if (effects.pause_in_tense && state.tense.load()) return false;
    return !effect_class_cooldown_remaining(app, spec);
}

}  // namespace

// Reads the number the next built event would get, without using it up.
std::uint64_t effect_nonce_peek() { return effect_nonce_counter.load(); }

// Calm mode caps obstructive effects but only dims the others: 8000 ms at 0.9 becomes 2500 ms at
// 0.45 when obstructive, and stays 8000 ms at 0.72 otherwise. An obstructive effect already below
// the caps is left as it is.
EffectEvent build_effect_event(const EffectSpec& spec, std::string_view source_user, bool calm) {
    std::uint32_t duration = std::clamp(spec.duration_ms, kMinDurationMs, kMaxDurationMs);
    // A NaN intensity (no spec read from JSON holds one) plays as 0.
    float intensity = std::isnan(spec.intensity) ? 0.0f : std::clamp(spec.intensity, 0.0f, 1.0f);
    if (calm && spec.effect_class == EffectClass::obstructive) {
        duration = std::min(duration, kCalmObstructiveMs);
        intensity = std::min(intensity, kCalmObstructiveIntensity);
    } else if (calm) {
        intensity *= kCalmCosmeticFactor;
    }
    EffectEvent event;
    event.nonce = "fx-" + std::to_string(effect_nonce_counter.fetch_add(1));
    event.kind = spec.kind;
    event.effect_class = spec.effect_class;
    event.label = spec.label;
    event.duration_ms = duration;
    event.intensity = intensity;
    event.params = spec.params;
    event.source_user = source_user;
    return event;
}

// Gives the whole seconds left before this class may fire again, or nothing when it may fire now.
// The wait is shared by all specs of a class, but its length comes from the spec asking, so two
// specs can get different answers from one last fire.
std::optional<std::uint64_t> effect_class_cooldown_remaining(app::App& app, const EffectSpec& spec) {
    const std::uint64_t cooldown = spec.class_cooldown_seconds;
    if (cooldown == 0) return std::nullopt;
    auto& part = streaming_state(app).effect_class_last_fire;
    std::optional<TimePoint> last;
    {
        std::lock_guard lock(part.mu);
        if (auto it = part.value.find(spec.effect_class); it != part.value.end()) last = it->second;
    }
    if (!last) return std::nullopt;
    using namespace std::chrono;
    const auto elapsed = app.clock().now() - *last;
    if (duration_cast<seconds>(elapsed).count() >= static_cast<std::int64_t>(cooldown)) return std::nullopt;
    const auto remaining_ms = duration_cast<milliseconds>(seconds(cooldown) - elapsed).count();
    // Rounds up, so that a caller is not told a wait shorter than the real one: with a cooldown of
    // 30 s and 12.3 s gone, 17700 ms remain, and (17700 + 999) / 1000 gives 18.
    const auto secs = static_cast<std::uint64_t>(std::max<std::int64_t>(remaining_ms, 0) + 999) / 1000;
    // Less than a millisecond left truncates to 0 above, yet the class is still blocked, so the
    // answer is at least 1.
    return std::max<std::uint64_t>(secs, 1);
}

game::GameInput effect_keypress_input(const EffectSpec& spec) {
    const auto param = [&](const char* key) -> const std::string* {
        auto it = spec.params.find(key);
        return it == spec.params.end() ? nullptr : &it->second;
    };
    const std::string* preset = param("preset");
    if (preset) {
        if (*preset == "jump") return game::KeyInput{kKeySpace};
        if (*preset == "switch_knife") return game::KeyInput{kKey3};
        if (*preset == "reload") return game::KeyInput{kKeyR};
        if (*preset == "custom") {
            if (const std::string* custom = param("customInput"))
                if (auto input = game::parse_input_spec(*custom)) return *input;
        }
    }
    // Reached with no preset, an unknown one, or a custom input that is absent or does not parse.
    return game::KeyInput{kKeyG};
}

std::optional<std::string> screen_freeze_data_url(const game::GameFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    const auto w = static_cast<std::size_t>(frame.width), h = static_cast<std::size_t>(frame.height);
    // Dividing the buffer size, rather than multiplying the sides, cannot overflow. A 1920 by 1080
    // frame needs 8294400 bytes, and 8294400 / 4 / 1920 gives exactly 1080; a shorter buffer is
    // refused before anything reads past its end.
    if (frame.pixels.size() / 4 / w < h) return std::nullopt;

    // The fourth byte of each pixel is dropped by the encoder.
    std::optional<std::string> jpeg;
    const std::int32_t longest = std::max(frame.width, frame.height);
    if (longest > kFreezeLongestSide) {
        // One factor for both sides keeps the aspect ratio: 3840 by 2160 becomes 2560 by 1440. The
        // lower bound of 1 keeps a very thin frame from rounding to an empty side.
        const float s = static_cast<float>(kFreezeLongestSide) / static_cast<float>(longest);
        const auto side = [s](std::int32_t v) {
            return static_cast<std::int32_t>(std::max(1L, std::lround(static_cast<float>(v) * s)));
        };
        const std::int32_t out_w = side(frame.width), out_h = side(frame.height);
        auto scaled = resample_lanczos3(frame.pixels, frame.width, frame.height, out_w, out_h);
        if (scaled.empty()) return std::nullopt;
        jpeg = encode_jpeg_bgrx(scaled, out_w, out_h, kFreezeJpegQuality);
    } else {
        jpeg = encode_jpeg_bgrx(frame.pixels, frame.width, frame.height, kFreezeJpegQuality);
    }
    if (!jpeg || jpeg->empty()) return std::nullopt;
    std::string url(kJpegDataUrlPrefix);
    url += base64_encode(*jpeg);
    return url;
}

// Answers whether the effect was accepted. Panic stops tests too, whereas the gates and the
// cooldown apply to real requests only.
bool fire_effect(app::App& app, const EffectSpec& spec, EffectFireSource source, std::string_view source_user) {
    auto& state = streaming_state(app);
    if (state.effects_panic.load()) return false;
    const auto config = engine_effective_config(app);
    const auto& effects = config.effects;
    const bool gated = source != EffectFireSource::test;
    if (gated && !gates_open(app, config, spec)) return false;

    switch (spec.kind) {
        case EffectKind::screen_freeze: {
            // The picture is made before the event, so a failed capture sends nothing, uses no
            // nonce and starts no cooldown.
            auto frame = game::grab_game_frame(app);
            if (!frame) return false;
            auto url = screen_freeze_data_url(*frame);
            // Frees the raw pixels before the event is built and sent, since the encoded URL is
            // all that is still needed.
            frame.reset();
            if (!url) return false;
            auto event = build_effect_event(spec, source_user, effects.calm_mode);
            // Changes the event's own copy of the parameters, replacing any `frameUrl` the spec
            // carried.
            event.params.insert_or_assign("frameUrl", std::move(*url));
            send_effect(app, event);
            break;
        }
        case EffectKind::game_keypress: {
            if (gated && !effects.game_input_enabled) return false;
            const auto input = effect_keypress_input(spec);
            if (!gated) return true;  // a test presses nothing and starts no wait
            if (!game::send_input_spec(app, input)) return false;
            break;
        }
        default: send_effect(app, build_effect_event(spec, source_user, effects.calm_mode)); break;
    }

    // Failed attempts have returned by now, so they cost the class no wait.
    if (gated) {
        std::lock_guard lock(state.effect_class_last_fire.mu);
        state.effect_class_last_fire.value.insert_or_assign(spec.effect_class, app.clock().now());
    }
    return true;
}

EffectsStatus current_effects_status(app::App& app) {
    const auto effects = engine_effective_config(app).effects;
    auto& state = streaming_state(app);
    EffectsStatus status;
    status.panic = state.effects_panic.load();
    // With effects disabled, panic is still reported but the status gives no reason and no calm
    // flag.
    if (!effects.enabled) return status;
    status.calm = effects.calm_mode;
    if (status.panic)
        status.reason = "panic";
    else if (effects.pause_in_ranked && state.ranked.load())
        status.reason = "ranked";
    else if (effects.pause_in_tense && state.tense.load())
        status.reason = "tense";
    status.suspended = status.reason.has_value();
    return status;
}

void publish_effects_status(app::App& app) {
    // One publisher at a time, from computing the status to announcing it, so
    // that an older status is never announced after a newer one.
    auto& last = streaming_state(app).effects_status_last;
    std::lock_guard lock(last.mu);
    const EffectsStatus status = current_effects_status(app);
    // The first call finds no earlier status and so always announces; later calls stay silent
    // until something differs.
    if (last.value == status) return;
    const bool was_suspended = last.value && last.value->suspended;
    last.value = status;
    obs::emit_and_broadcast(app, kEffectsStatusEvent, "effects_status", status);
    // Running effects are cleared only on entering suspension. Going from "ranked" to "panic"
    // announces the new reason without a second clear.
    if (!was_suspended && status.suspended) obs::emit_and_broadcast(app, kEffectClearEvent, "effect_clear");
}

void set_effects_panic(app::App& app, bool on) {
    // The flag is stored first because the status is computed from it.
    streaming_state(app).effects_panic.store(on);
    publish_effects_status(app);
}

// An unknown id is an error, while a known effect that could not play, for instance under panic,
// is a plain false.
Result<bool> effect_test_fire(app::App& app, std::string_view spec_id) {
    const auto config = engine_effective_config(app);
    const auto& specs = config.effects.specs;
    auto it = std::find_if(specs.begin(), specs.end(), [&](const EffectSpec& s) { return s.id == spec_id; });
    if (it == specs.end()) return fail(std::string(kMissingEffectText));
    return fire_effect(app, *it, EffectFireSource::test, kTestUser);
}

bool obs_send_test_effect(app::App& app) {
    const auto config = engine_effective_config(app);
    // These pointers refer into the local `config` copy, which has to outlive the choice.
    std::vector<const EffectSpec*> candidates;
    for (const auto& spec : config.effects.specs)
        if (static_cast<std::size_t>(spec.kind) < kObsTestKinds) candidates.push_back(&spec);

    const EffectSpec* chosen = nullptr;
    auto confetti = std::find_if(candidates.begin(), candidates.end(),
                                 [](const EffectSpec* s) { return s->kind == EffectKind::confetti; });
    if (confetti != candidates.end()) {
        chosen = *confetti;
    } else if (candidates.size() > 1) {
        // Mixes the event counter with the sub-second part of the wall clock to vary the pick:
        // counter 5, 120000000 ns and 3 candidates give index 2. A time before the epoch counts as
        // 0, keeping the sum from going negative.
        const auto since_epoch = app.clock().wall_now().time_since_epoch();
        const auto nanos =
            since_epoch.count() < 0
                ? 0
                : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch % std::chrono::seconds(1)).count();
        chosen = candidates[(effect_nonce_peek() + static_cast<std::uint64_t>(nanos)) % candidates.size()];
    } else if (candidates.size() == 1) {
        chosen = candidates.front();
    }
    if (chosen) return fire_effect(app, *chosen, EffectFireSource::test, kObsTestUser);
    // With no suitable spec configured, a built-in one is played, so the overlay can be tested
    // with an empty effect list.
    const auto fallback = effect_spec_new("obs-test-confetti", EffectKind::confetti, "Confetti burst",
                                          EffectClass::cosmetic, 4000, 0.9f, {{"shape", "confetti"}, {"count", "40"}});
    return fire_effect(app, fallback, EffectFireSource::test, kObsTestUser);
}

}  // namespace qivo::streaming::engine
