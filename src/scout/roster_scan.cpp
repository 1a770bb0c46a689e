/*
 * Reads the scoreboard from pictures of the game window and works out on which screen row each
 * roster player stands. Each attempt crops a picture to the panel, runs OCR on it, matches the
 * lines to personas and merges the result into rows kept for the whole scan, so later pictures
 * fill gaps left by earlier ones. Personas, round and map must be set before take_previous, which
 * relies on them, and that must come before the first attempt. Frames go to the callback until one
 * is complete, the callback declines, the attempts run out, the round changes or the caller stops
 * the scan.
 */
#include "scout/roster_scan.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "game/overlay.hpp"
#include "scout/game_capture.hpp"
#include "scout/game_state_readers.hpp"
#include "scout/panel_detect.hpp"
#include "scout/roster.hpp"
#include "scout/scoreboard_numbers.hpp"
#include "scout/scout_log.hpp"

namespace qivo::scout {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRetryPause{90};
constexpr milliseconds kBusyPoll{50};
// At 50 ms a poll, an attempt waits up to 2 seconds for the rating OCR and then goes ahead even if
// that is still busy.
constexpr int kBusyPolls = 40;
constexpr float kCropMargin = 8;
// The crop's top and bottom as shares of the picture's height.
constexpr float kCropTop = 0.15f;
constexpr float kCropBottom = 0.92f;
constexpr std::int32_t kMinCrop = 16;
// A line must begin within this share of the panel's width, from the left, to be tried as a name.
constexpr float kNameColumn = 0.4f;

struct Counters {
    std::uint64_t frames = 0, resolved = 0, capture_miss = 0, no_panel = 0, ocr_err = 0, no_rows = 0;
};

// A row position where no player was located, and how often it was found. A single find may be an
// OCR slip, so it takes two to confirm it.
struct Cluster {
    float y;
    std::uint32_t count;
};

const OcrPersona* persona_of(const std::vector<OcrPersona>& personas, std::string_view steam_id64) {
    for (const auto& p : personas)
        if (p.steam_id64 == steam_id64) return &p;
    return nullptr;
}

bool row_near(const std::vector<LocatedRow>& rows, float y, float distance) {
    return std::any_of(rows.begin(), rows.end(), [&](const LocatedRow& r) { return std::fabs(r.y - y) <= distance; });
}

// The state of one scan. Rows, clusters and the previous edges are in screen pixels, whereas the
// edges collected per attempt are in window pixels; attempt() converts between them with the
// window's left and top.
struct Scan {
    Scan(app::App& a, std::stop_token s) : app(a), stop(std::move(s)) {}

    app::App& app;
    std::stop_token stop;
    std::vector<OcrPersona> personas;
    std::optional<std::uint64_t> start_round;
    std::string map_name;
    Counters n;
    std::vector<float> edge_lefts, edge_rights;
    std::optional<PanelColumns> prev_edges;  // screen pixels
    std::optional<float> prev_pitch;
    std::vector<LocatedRow> rows;
    // Rows of an earlier round on the same map. They are only handed to carry_over_rows as a
    // source and do not count as located by themselves.
    std::vector<LocatedRow> carry_rows;
    std::vector<Cluster> clusters;
    bool stopped = false;

    // Once a sleep has been cut short, this and each later call return false, which ends the scan.
    bool pause(milliseconds d) {
        if (!app.clock().sleep_for(d, stop)) stopped = true;
        return !stopped;
    }

    void take_previous(const std::optional<ScoreboardFrame>& previous) {
        if (!previous || previous->map != map_name) return;
        prev_edges = PanelColumns{previous->panel_x0, previous->panel_x1};
        // Only a complete frame's pitch is taken over; it then replaces the measuring in each
        // attempt of this scan.
        if (previous->complete) prev_pitch = previous->pitch;
        std::vector<LocatedRow> located;
        for (const auto& r : previous->rows) {
            if (!r.steam_id64) continue;
            const OcrPersona* p = persona_of(personas, *r.steam_id64);
            // The side comes from the current roster and is empty for a player no longer in it.
            // The two zeros are replaced when an attempt writes the panel edges into its rows.
            located.push_back(
                LocatedRow{*r.steam_id64, r.label, p ? p->side : std::nullopt, r.y, r.height, 0, 0});
        }
        // Within the same round the old positions still count as located; after a round change
        // they are only carried as a source.
        if (previous->round == start_round)
            rows = std::move(located);
        else
            carry_rows = std::move(located);
    }

    // What follows an attempt: the next at once, the next after a pause,
    // or the end of the scan.
    enum class Step { Next, Retry, Done };

    // Makes one picture's worth of progress. An attempt that ends in Retry leaves rows and
    // clusters untouched, though its panel edges may already have joined the medians.
    Step attempt(FunctionRef<bool(const ScoreboardFrame&)> on_frame, std::optional<std::uint64_t> round) {
        auto picture = capture_game_window(app);
        if (!picture) {
            ++n.capture_miss;
            return Step::Retry;
        }
        const auto& wr = picture->window_rect;
        const float wl = static_cast<float>(wr.left);

        std::optional<PanelColumns> previous_in_window;
        // From screen to window pixels: with the window's left at 100, an edge at 700 becomes 600.
        if (prev_edges) previous_in_window = PanelColumns{prev_edges->first - wl, prev_edges->second - wl};
        std::optional<PanelColumns> hint = previous_in_window;
        // Edges found during this scan are a better hint than those of the previous frame.
        if (!edge_lefts.empty()) hint = PanelColumns{*median(edge_lefts), *median(edge_rights)};

        auto panel = find_panel_columns(*picture, hint);
        // Only the previous frame's edges can stand in for a failed detection; this scan's medians
        // serve as a hint, not as a replacement.
        if (!panel) panel = previous_in_window;
        if (!panel) {
            ++n.no_panel;
            return Step::Retry;
        }
        edge_lefts.push_back(panel->first);
        edge_rights.push_back(panel->second);
        // The median keeps one bad detection from shifting the panel: lefts of 600, 602 and 900
        // give 602. The lists cannot be empty here, having just received an edge.
        const float left = *median(edge_lefts), right = *median(edge_rights);

        const std::int32_t x0 = std::max(saturate_i32(left - kCropMargin), 0);
        const std::int32_t x1 = std::min(saturate_i32(right + kCropMargin), picture->width);
        const std::int32_t y0 = saturate_i32(static_cast<float>(picture->height) * kCropTop);
        const std::int32_t y1 = saturate_i32(static_cast<float>(picture->height) * kCropBottom);
        // The edges are saturated values that may lie near the 32-bit limits, so the differences
        // are taken in 64 bits.
        if (static_cast<std::int64_t>(y1) - y0 < kMinCrop || static_cast<std::int64_t>(x1) - x0 < kMinCrop) {
            ++n.no_panel;
            return Step::Retry;
        }
        BgraImage crop;
        crop.width = x1 - x0;
        crop.height = y1 - y0;
        crop.pixels = crop_image(picture->pixels, picture->width, x0, y0, crop.width, crop.height);
        auto lines = ocr_image(app, crop);
        if (!lines) {
            ++n.ocr_err;
            return Step::Retry;
        }

        std::vector<OcrLine> panel_lines, name_lines;
        for (auto& line : *lines) {
            // OCR positions are relative to the crop. Adding its origin makes them window pixels:
            // with y0 at 150, a line at 40 moves to 190.
            line.center_y += static_cast<float>(y0);
            line.left += static_cast<float>(x0);
            if (line.left >= left - kCropMargin && line.left <= right) panel_lines.push_back(std::move(line));
        }
        // Names are sought only among lines that begin in the left part, but the whole panel's
        // lines are kept for finding vacant rows.
        for (const auto& line : panel_lines)
            if (line.left <= left + kNameColumn * (right - left)) name_lines.push_back(line);

        auto assignment = match_lines_to_personas(name_lines, personas);
        if (!assignment) {
            ++n.no_rows;
            return Step::Retry;
        }
        ++n.resolved;

        float pitch;
        if (prev_pitch) {
            pitch = *prev_pitch;
        } else {
            // Without a known pitch, the median gap between matched names gives it, or 1.8 line
            // heights when there is no gap to measure. The limits catch gaps that span a missing
            // row: at a line height of 20 the pitch stays between 24 and 52, so a gap of 70
            // becomes 52.
            std::vector<float> heights, centres;
            for (const auto& [p, l] : *assignment) {
                heights.push_back(name_lines[l].height);
                centres.push_back(name_lines[l].center_y);
            }
            sort_ascending(centres);
            const float h = *median(heights);
            pitch = median_gap(centres).value_or(1.8f * h);
            pitch = std::min(std::max(pitch, 1.2f * h), 2.6f * h);
        }

        const float panel_x0 = left + wl, panel_x1 = right + wl;
        for (const auto& [p, l] : *assignment) {
            const auto& persona = personas[p];
            LocatedRow located{persona.steam_id64, persona.persona, persona.side,
                               name_lines[l].center_y + static_cast<float>(wr.top), name_lines[l].height,
                               panel_x0, panel_x1};
            // A newer reading replaces the player's earlier row instead of adding a second one.
            auto same = std::find_if(rows.begin(), rows.end(),
                                     [&](const LocatedRow& r) { return r.steam_id64 == located.steam_id64; });
            if (same != rows.end())
                *same = std::move(located);
            else
                rows.push_back(std::move(located));
        }
        if (!carry_rows.empty()) carry_over_rows(rows, carry_rows, pitch);

        // Positions within half a pitch of each other are taken for the same row.
        const float near = pitch * 0.5f;
        for (float y : vacant_row_positions(panel_lines, rows, pitch, wr.top)) {
            if (row_near(rows, y, near)) continue;
            auto cluster = std::find_if(clusters.begin(), clusters.end(),
                                        [&](const Cluster& c) { return std::fabs(c.y - y) <= near; });
            if (cluster != clusters.end())
                ++cluster->count;
            else
                clusters.push_back(Cluster{y, 1});
        }
        std::vector<float> confirmed, cluster_ys;
        for (const auto& c : clusters) {
            cluster_ys.push_back(c.y);
            // A cluster is confirmed from its second find on, and only while no located row has
            // taken its place. The frame below still gets all cluster positions, including those
            // found once.
            if (c.count > 1 && !row_near(rows, c.y, near)) confirmed.push_back(c.y);
        }
        infer_missing_rows(rows, personas, confirmed, pitch);
        // Rows from earlier attempts or the previous frame get the current edges too, so all rows
        // of a frame share the same panel.
        for (auto& r : rows) {
            r.x0 = panel_x0;
            r.x1 = panel_x1;
        }

        auto frame = build_scoreboard_frame(rows, cluster_ys, map_name, round, personas.size(), wr);
        if (frame) {
            const bool complete = frame->complete;
            // The callback runs before completeness is tested, so the complete frame that ends the
            // scan is delivered as well.
            if (!on_frame(*frame) || complete) return Step::Done;
        }
        return Step::Next;
    }

    // Pictures that fail count as attempts too, so a window that cannot be captured does not keep
    // the loop running.
    void attempts(FunctionRef<bool()> keep_going, FunctionRef<bool(const ScoreboardFrame&)> on_frame) {
        for (int made = 0; made < kScanAttempts && keep_going();) {
            for (int i = 0; i < kBusyPolls && rating_ocr_busy().load(); ++i)
                if (!pause(kBusyPoll)) return;
            // Read after the wait, during which the round may have changed. The rows gathered so
            // far belong to the starting round, so the scan ends rather than mix two rounds.
            const auto round = latest_map_round(app);
            if (round != start_round) return;
            ++made;
            ++n.frames;
            switch (attempt(on_frame, round)) {
                case Step::Done: return;
                case Step::Retry:
                    if (!pause(kRetryPause)) return;
                    break;
                case Step::Next: break;
            }
        }
    }

    std::string summary() const {
        std::string never;
        for (const auto& p : personas) {
            if (std::any_of(rows.begin(), rows.end(), [&](const LocatedRow& r) { return r.steam_id64 == p.steam_id64; }))
                continue;
            // The opening bracket comes with the first name and the closing one with the suffix,
            // so neither appears when everyone was matched.
            never += never.empty() ? "[" : ", ";
            never += log_quoted(p.persona);
        }
        const std::string suffix = never.empty() ? "." : "; never matched: " + never + "].";
        return fmt::format(
            "Live Scout scan ended \u2014 {} located + {} vacant of {} personas ({} frames: {} resolved, {} "
            "capture-miss, {} no-panel, {} ocr-err, {} no-rows){}",
            rows.size(), clusters.size(), personas.size(), n.frames, n.resolved, n.capture_miss, n.no_panel,
            n.ocr_err, n.no_rows, suffix);
    }
};

}  // namespace

// One flag for the whole process, created on first use. The scan only reads it, to keep out of the
// way of the rating OCR.
std::atomic<bool>& rating_ocr_busy() {
    static std::atomic<bool> busy{false};
    return busy;
}

// Players without a name are left out, since there is nothing OCR text could be matched to.
std::vector<OcrPersona> roster_personas(app::App& app) {
    std::vector<OcrPersona> out;
    for (auto& p : published_personas(app))
        if (!p.persona.empty())
            out.push_back(OcrPersona{std::move(p.steam_id64), std::move(p.persona), std::move(p.side), p.is_self});
    return out;
}

void live_scout_scan(app::App& app, const std::optional<ScoreboardFrame>& previous, FunctionRef<bool()> keep_going,
                     FunctionRef<bool(const ScoreboardFrame&)> on_frame, std::stop_token stop) {
    Scan scan(app, std::move(stop));
    scan.personas = roster_personas(app);
    if (scan.personas.size() < kMinScanPersonas) {
        roster_log(fmt::format("Live Scout scan skipped \u2014 only {} roster personas (need {}+).",
                               scan.personas.size(), kMinScanPersonas),
                   app.clock());
        return;
    }
    scan.start_round = latest_map_round(app);
    scan.map_name = latest_map_name(app).value_or("");
    scan.take_previous(previous);

    // All attempts run inside this call, pauses included; the summary is logged afterwards,
    // however the scan ended.
    game::capture_without_overlay(app, scan.stop, [&] { scan.attempts(keep_going, on_frame); });
    roster_log(scan.summary(), app.clock());
}

}  // namespace qivo::scout
