#include "streaming/config/giphy_visual.hpp"

#include <cmath>

#include "streaming/config/giphy_text.hpp"

namespace qivo::streaming::alerts {

namespace {

// At least `lo`, then at most `hi`; a value that is not a number takes `lo`.
template <class T>
T clamp_to(T v, T lo, T hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

}  // namespace

GiphyVisual giphy_visual_default() { return GiphyVisual{}; }

GiphyVisual giphy_test_visual() {
    GiphyVisual visual = giphy_visual_default();
    visual.placement.anchor = "above-crosshair";
    return visual;
}

std::uint32_t giphy_duration_ms(std::uint32_t duration_ms) {
    return duration_ms == 0 ? 0 : clamp_to<std::uint32_t>(duration_ms, 250, 15000);
}

void normalize_giphy_visual(GiphyVisual& visual) {
    visual.size_pct = clamp_to(visual.size_pct, 25.0f, 200.0f);
    visual.opacity = clamp_to(visual.opacity, 0.0f, 100.0f);
    visual.duration_ms = giphy_duration_ms(visual.duration_ms);

    GiphyPlacement& p = visual.placement;
    p.dx = clamp_to<std::int64_t>(p.dx, -1920, 1920);
    p.dy = clamp_to<std::int64_t>(p.dy, -1080, 1080);

    GiphyFilters& f = visual.filters;
    // A hue read beyond the float range is infinite and has no remainder; it
    // would be written as null and the stored document would no longer read.
    if (std::isfinite(f.hue_rotate)) {
        f.hue_rotate = std::fmod(f.hue_rotate, 360.0f);
        if (f.hue_rotate < 0) f.hue_rotate += 360.0f;
    } else {
        f.hue_rotate = 0;
    }
    f.glow_bright = clamp_to(f.glow_bright, 0.25f, 3.0f);
    f.blur = clamp_to(f.blur, 0.0f, 12.0f);
    trim_in_place(f.glow_color);
    if (f.glow_color.empty()) f.glow_color = kDefaultGlowColor;
    f.rounded = clamp_to(f.rounded, 0.0f, 64.0f);
    visual.sound.volume = clamp_to(visual.sound.volume, 0.0f, 100.0f);
}

}  // namespace qivo::streaming::alerts
