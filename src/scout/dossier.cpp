/*
 * Places, shows and hides the dossier window. Opening first tells the page which player it is,
 * then copies the strip's placement and the cached panel edge, picks a monitor, computes the place
 * and moves the window there. The placement arithmetic works on plain values and touches no shared
 * state.
 */
#include "scout/dossier.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "scout/scoreboard_numbers.hpp"

namespace qivo::scout {

namespace {

constexpr double kWidth = 520, kHeight = 720, kGap = 12, kRowsWidth = 300;

std::int32_t clamp_i32(std::int64_t v) { return saturate_i32(static_cast<double>(v)); }

void emit_player(app::App& app, std::optional<std::string_view> steam_id64) {
    nlohmann::json payload = {{"steamId64", steam_id64 ? nlohmann::json(*steam_id64) : nlohmann::json(nullptr)}};
    (void)app.shell().emit_to(kDossierWindow, kDossierEvent, payload.dump());
}

}  // namespace

DossierPlace dossier_place(const MonitorRect& monitor, const std::optional<StripPlacement>& band,
                           std::optional<float> panel_x0) {
    const double s = monitor.scale;
    // Held in 64 bits so that sums near the 32-bit limits cannot overflow; the results are
    // saturated back on return.
    const std::int64_t g = saturate_i32(kWidth * s), h = saturate_i32(kHeight * s), gap = saturate_i32(kGap * s);
    const std::int64_t left = monitor.left, top = monitor.top, right = monitor.right, bottom = monitor.bottom;
    std::int64_t x, y;
    if (band) {
        const std::int64_t bx = band->x, bw = band->width;
        const std::int64_t rows = std::min<std::int64_t>(saturate_i32(kRowsWidth * s), bw);
        if (panel_x0 && static_cast<double>(*panel_x0) >= static_cast<double>(bx + bw)) {
            // The band lies left of the panel: the dossier goes left of the rows.
            x = bx + bw - rows - gap - g;
            // At scale 1, a band from 400 to 800 on a monitor starting at 0 gives 800 - 300 - 12 -
            // 520 = -32, so the dossier moves to 812, right of the band.
            if (x < left) x = bx + bw + gap;
        } else {
            x = bx + rows + gap;
            if (x + g > right) x = bx - gap - g;
        }
        y = band->y;
    } else {
        x = left + (right - left - g) / 2;
        y = top + (bottom - top - h) / 2;
    }
    // The inner max matters when the dossier is larger than the monitor: the left and top edges
    // then win.
    x = std::min(std::max(x, left), std::max(right - g, left));
    y = std::min(std::max(y, top), std::max(bottom - h, top));
    return DossierPlace{clamp_i32(g), clamp_i32(h), clamp_i32(x), clamp_i32(y)};
}

void dossier_open(app::App& app, LiveScoutState& state, std::string_view steam_id64) {
    if (!state.scoreboard_active.load()) return;
    emit_player(app, steam_id64);
    if (!app.shell().has_window(kDossierWindow)) return;
    std::optional<StripPlacement> band;
    {
        // Each lock is released before the next is taken, so this function never holds two of them
        // at once.
        std::lock_guard lock(state.placement_mu);
        band = state.placement;
    }
    std::optional<float> panel_x0;
    {
        std::lock_guard lock(state.frame_cache_mu);
        if (state.frame_cache) panel_x0 = state.frame_cache->panel_x0;
    }
    std::optional<MonitorRect> monitor;
    if (band) monitor = monitor_at_point(app, band->x, band->y);
    if (!monitor) monitor = primary_monitor_rect(app);
    if (!monitor) return;
    const DossierPlace place = dossier_place(*monitor, band, panel_x0);
    std::lock_guard present(state.present_lock);
    (void)place_scout_window(app, kDossierWindow, place.width, place.height, place.x, place.y);
}

void dossier_close(app::App& app) {
    auto& shell = app.shell();
    if (shell.has_window(kDossierWindow)) (void)shell.hide(kDossierWindow);
    emit_player(app, std::nullopt);
}

}  // namespace qivo::scout
