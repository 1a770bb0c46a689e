#pragma once
// The look of one GIF, sticker or clip alert on the stream overlay: where it
// is shown, how it is filtered and framed, whether a clip's own sound plays,
// and its size, opacity and time on screen.
//
// The GIF records (every `Giphy...` type) are read by the record layer in
// object or array form, unknown keys skipped, and written with every key in
// declaration order. A record missing as a whole inside another takes that
// record's default record: the member initializers below, which for the
// filters (`rounded` 8) and the sound (on at 70) differ from the values of
// absent keys. Nothing is checked while reading; `normalize_giphy_visual`
// brings the values into range.
#include <cstdint>
#include <string>

#include "core/json_record.hpp"

namespace qivo::streaming::alerts {

// Where the media is shown. `dx` and `dy` are pixels of a 1920 x 1080
// reference screen; with `random` the overlay ignores anchor and shifts.
struct GiphyPlacement {
    std::string anchor = "top-right";  // never validated: the overlay's business
    std::int64_t order = 0;            // carried into the play, not acted on
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    bool random = false;

    bool operator==(const GiphyPlacement&) const = default;
};
constexpr auto json_record(const GiphyPlacement*) {
    using R = GiphyPlacement;
    return qivo::record("GiphyPlacement", qivo::field("anchor", &R::anchor), qivo::field("order", &R::order),
                        qivo::field("dx", &R::dx), qivo::field("dy", &R::dy), qivo::field("random", &R::random));
}

inline constexpr std::string_view kDefaultGlowColor = "#16f2b3";

// The filters and frame; the values of absent keys (`rounded` 0).
struct GiphyFilters {
    bool grayscale = false;
    float blur = 0;        // pixels
    float hue_rotate = 0;  // degrees
    bool invert = false;
    float rounded = 0;  // corner radius in pixels
    bool border_glow = false;
    float glow_bright = 1;  // glow strength factor
    std::string glow_color = std::string(kDefaultGlowColor);

    bool operator==(const GiphyFilters&) const = default;
};
constexpr auto json_record(const GiphyFilters*) {
    using R = GiphyFilters;
    return qivo::record("GiphyFilters", qivo::field("grayscale", &R::grayscale), qivo::field("blur", &R::blur),
                        qivo::field("hueRotate", &R::hue_rotate), qivo::field("invert", &R::invert),
                        qivo::field("rounded", &R::rounded), qivo::field("borderGlow", &R::border_glow),
                        qivo::field("glowBright", &R::glow_bright), qivo::field("glowColor", &R::glow_color));
}

// A clip's own sound; the values of absent keys (off at 0).
struct GiphySound {
    bool enabled = false;
    float volume = 0;  // percent

    bool operator==(const GiphySound&) const = default;
};
constexpr auto json_record(const GiphySound*) {
    using R = GiphySound;
    return qivo::record("GiphySound", qivo::field("enabled", &R::enabled), qivo::field("volume", &R::volume));
}

// The whole look. A default-constructed visual is the default visual.
struct GiphyVisual {
    GiphyPlacement placement;
    float size_pct = 100;  // width in percent of the overlay's 320-pixel base
    float opacity = 100;   // percent
    GiphyFilters filters{.rounded = 8};
    GiphySound sound{.enabled = true, .volume = 70};
    std::uint32_t duration_ms = 5000;  // 0: full length

    bool operator==(const GiphyVisual&) const = default;
};
constexpr auto json_record(const GiphyVisual*) {
    using R = GiphyVisual;
    return qivo::record("GiphyVisual", qivo::field("placement", &R::placement), qivo::field("sizePct", &R::size_pct),
                        qivo::field("opacity", &R::opacity), qivo::field("filters", &R::filters),
                        qivo::field("sound", &R::sound), qivo::field("durationMs", &R::duration_ms));
}

// The default visual: top-right, full size and opacity, rounded corners of 8,
// sound on at 70, five seconds.
GiphyVisual giphy_visual_default();

// The default visual shown just above the crosshair: what the test plays use
// when they are given no visual.
GiphyVisual giphy_test_visual();

// The time on screen a play uses: 0 stays (full length), anything else is
// brought into 250..15000 ms.
std::uint32_t giphy_duration_ms(std::uint32_t duration_ms);

// Brings every value of a visual into its range in place: size 25..200,
// opacity 0..100, the duration rule, shifts within the reference screen, the
// hue wrapped into 0..360 (0 when it is not finite), glow 0.25..3, blur
// 0..12, rounded 0..64, volume 0..100 and a trimmed glow colour (the default
// one when blank). Cannot fail.
void normalize_giphy_visual(GiphyVisual& visual);

}  // namespace qivo::streaming::alerts
