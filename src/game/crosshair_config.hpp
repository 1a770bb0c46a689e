#pragma once
// The crosshair the overlay page draws over the game. The front end edits it
// and stores it under the settings key "config"; the program only reads it
// back for the page. Every member of every part is required; unknown keys
// are skipped; a repeated key, a missing key or a value of the wrong type
// refuses the whole record. Each part also reads from its array form.
#include <optional>
#include <string>

#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

struct LineGroup {
    bool enabled = false;
    double length = 0;
    double thickness = 0;
    double gap = 0;
    double opacity = 0;
};

struct DotConfig {
    bool enabled = false;
    double size = 0;
};

struct OutlineConfig {
    bool enabled = false;
    double thickness = 0;
    std::string color;
    double opacity = 0;
};

struct CircleConfig {
    bool enabled = false;
    double radius = 0;
    double thickness = 0;
};

struct CrosshairConfig {
    std::string color;
    double opacity = 0;
    double scale = 0;
    double rotation = 0;
    double offset_x = 0;
    double offset_y = 0;
    bool t_style = false;
    LineGroup inner_lines;
    LineGroup outer_lines;
    DotConfig dot;
    OutlineConfig outline;
    CircleConfig circle;
};

constexpr auto json_record(const LineGroup*) {
    using R = LineGroup;
    return qivo::record("LineGroup", qivo::required("enabled", &R::enabled), qivo::required("length", &R::length),
                        qivo::required("thickness", &R::thickness), qivo::required("gap", &R::gap),
                        qivo::required("opacity", &R::opacity));
}

constexpr auto json_record(const DotConfig*) {
    using R = DotConfig;
    return qivo::record("DotConfig", qivo::required("enabled", &R::enabled), qivo::required("size", &R::size));
}

constexpr auto json_record(const OutlineConfig*) {
    using R = OutlineConfig;
    return qivo::record("OutlineConfig", qivo::required("enabled", &R::enabled),
                        qivo::required("thickness", &R::thickness), qivo::required("color", &R::color),
                        qivo::required("opacity", &R::opacity));
}

constexpr auto json_record(const CircleConfig*) {
    using R = CircleConfig;
    return qivo::record("CircleConfig", qivo::required("enabled", &R::enabled), qivo::required("radius", &R::radius),
                        qivo::required("thickness", &R::thickness));
}

constexpr auto json_record(const CrosshairConfig*) {
    using R = CrosshairConfig;
    return qivo::record("CrosshairConfig", qivo::required("color", &R::color), qivo::required("opacity", &R::opacity),
                        qivo::required("scale", &R::scale), qivo::required("rotation", &R::rotation),
                        qivo::required("offsetX", &R::offset_x), qivo::required("offsetY", &R::offset_y),
                        qivo::required("tStyle", &R::t_style), qivo::required("innerLines", &R::inner_lines),
                        qivo::required("outerLines", &R::outer_lines), qivo::required("dot", &R::dot),
                        qivo::required("outline", &R::outline), qivo::required("circle", &R::circle));
}

// The settings key the crosshair is stored under.
inline constexpr std::string_view kCrosshairKey = "config";

// The stored crosshair, or nothing when the store cannot be opened, the key
// is absent or its value does not read as a whole record (the stored value
// is left as it is).
std::optional<CrosshairConfig> get_active_config(app::App& app);

}  // namespace qivo::game
