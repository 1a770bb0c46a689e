/*
 * Draws synthetic scoreboards and plain text pictures with cairo and returns them as opaque BGRA
 * pixels. paint_scoreboard() derives its geometry from the picture size and text size, paints from
 * back to front (scene, panel, rows, team band), and records where the panel and rows ended up so
 * that tests can compare positions. paint_texts() uses the same colour, font and text helpers on a
 * flat background. Both finish in to_bgra(), which copies the pixels out before the cairo surface
 * is destroyed.
 */
#include "support/scoreboard_painter.hpp"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <string>

namespace qivo::testing {

namespace {

constexpr PaintedPlayer kPlayers[] = {
    {"76561198000000001", "KorTanvil", "CT", 15320, 0xC166FF, true},
    {"76561198000000002", "Brimstone", "CT", 9870, 0x8CC6FF},
    {"76561198000000003", "zeroday", "CT", 21045, 0xF03CFF},
    {"76561198000000004", "Vela", "CT", std::nullopt, 0xB0C3D9},
    {"76561198000000005", "Morrowind", "CT", 12400, 0x6A7DFF},
    {"76561198000000006", "pixelfox", "T", 4210, 0xB0C3D9},
    {"76561198000000007", "Quintus", "T", 26780, 0xEB4B4B},
    {"76561198000000008", "sablecat", "T", 18230, 0xC166FF},
    {"76561198000000009", "Orrin", "T", 31050, 0xFFD700},
    {"76561198000000010", "Tamsin", "T", 7705, 0x8CC6FF},
};

// Splits 0xRRGGBB into cairo's 0 to 1 range: 0xC166FF becomes about 0.757, 0.4 and 1.0. The colour
// is fully opaque.
void set_rgb(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

void text_at(cairo_t* cr, double x, double baseline, const std::string& text, std::uint32_t rgb) {
    set_rgb(cr, rgb);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
}

// "15,320" as the scoreboard writes ratings.
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n);
    // One comma is enough for ratings from 0 to 999999: 4210 becomes "4,210", and 999 stays as it
    // is.
    if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
    return digits;
}

// Cairo's ARGB32 is B, G, R, A in memory on this machine (little-endian).
platform::BgraImage to_bgra(cairo_surface_t* surface, std::int32_t width, std::int32_t height) {
    // Cairo may still have drawing pending; the flush brings it into the memory read below.
    cairo_surface_flush(surface);
    platform::BgraImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so the stride can be larger than width * 4. Copying row by row
    // leaves the padding out of the packed result.
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                    data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    static_cast<std::size_t>(width) * 4);
    // Byte 3 of each pixel is alpha. Cairo stores colours multiplied by alpha, but both painters
    // cover the whole surface with opaque paint first, so setting 255 here changes no colour.
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return out;
}

void select_font(cairo_t* cr, double px) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, px);
}

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const PaintedPlayer> painted_players() { return kPlayers; }

// With the default layout the pitch is round(37.4) = 37, the panel is 806 wide from x = 557 to
// 1363, and its top is at 238. These are the columns that scoreboard_picture() darkens.
PaintedBoard paint_scoreboard(const BoardLayout& layout, std::span<const PaintedPlayer> players) {
    const double w = layout.width, h = layout.height, px = layout.text_px;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layout.width, layout.height);
    cairo_t* cr = cairo_create(surface);

    // A bright scene: sky, a pale wall, a few lighter and darker shapes.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.78, 0.86, 0.95);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.93, 0.90, 0.82);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    set_rgb(cr, 0xD8C8A8);
    cairo_rectangle(cr, 0, h * 0.55, w * 0.28, h * 0.45);
    cairo_fill(cr);
    set_rgb(cr, 0xA89070);
    cairo_rectangle(cr, w * 0.76, h * 0.40, w * 0.24, h * 0.12);
    cairo_fill(cr);

    PaintedBoard board;
    // Pitch, panel edges and top are rounded to whole pixels, which keeps the panel's sides sharp
    // and makes the integer edges reported in the board exact.
    const double pitch = std::round(px * 2.2);
    const double panel_w = std::round(w * 0.42);
    const double panel_x = std::round((w - panel_w) / 2);
    const double top = std::round(h * 0.22);
    // Header row, five rows, a team band of two pitches, five rows.
    const double panel_h = pitch * (1 + 5 + 2 + 5) + pitch * 0.8;
    board.panel_left = static_cast<std::int32_t>(panel_x);
    board.panel_right = static_cast<std::int32_t>(panel_x + panel_w);

    // The panel, with a slightly lighter band behind every other row.
    set_rgb(cr, 0x16181C);
    cairo_rectangle(cr, panel_x, top, panel_w, panel_h);
    cairo_fill(cr);

    // Columns are fractions of the panel width while the avatar is sized by the text. By default
    // the avatar runs from about 581 to 602 and the name starts at about 617; a much larger
    // text_px on the same width would make them collide.
    const double name_x = panel_x + panel_w * 0.075;
    const double avatar_x = panel_x + panel_w * 0.03;
    const double rating_x = panel_x + panel_w * 0.46;
    const double money_x = panel_x + panel_w * 0.60;
    const double kills_x = panel_x + panel_w * 0.74;
    const double assists_x = panel_x + panel_w * 0.82;
    const double deaths_x = panel_x + panel_w * 0.90;
    // Cairo places text by its baseline, so centring it on a row needs this shift, about 6 pixels
    // at text size 17.
    const double baseline_drop = px * 0.36;  // from a row's centre to its text baseline

    select_font(cr, px);
    const double header_y = top + pitch * 0.9;
    constexpr std::uint32_t kHeader = 0x8A8F98;
    text_at(cr, name_x, header_y, "Name", kHeader);
    text_at(cr, rating_x, header_y, "Rating", kHeader);
    text_at(cr, money_x, header_y, "Money", kHeader);
    text_at(cr, kills_x, header_y, "K", kHeader);
    text_at(cr, assists_x, header_y, "A", kHeader);
    text_at(cr, deaths_x, header_y, "D", kHeader);

    board.row_y.resize(players.size());
    int ct_row = 0, t_row = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const auto& p = players[i];
        const bool ct = std::string_view(p.side) == "CT";
        // Each side has its own row counter, so the teams may be mixed in the input. Any side
        // other than "CT" goes to the lower block.
        const int row = ct ? ct_row++ : t_row++;
        // The 1.5 skips the header and half a row; the 7 skips five rows and the two-pitch band.
        // By default the first CT row is centred at 238 + 37 * 1.5 = 293.5 and the first T row at
        // 552.5. Each block has room for five players: a sixth CT row would run into the band.
        const double centre = top + pitch * (1.5 + row + (ct ? 0 : 7));
        board.row_y[i] = centre;
        // The lighter stripe goes down before the row's avatar and texts, or it would cover them.
        if (row % 2 == 1) {
            set_rgb(cr, 0x1E2126);
            cairo_rectangle(cr, panel_x + 4, centre - pitch / 2, panel_w - 8, pitch);
            cairo_fill(cr);
        }
        set_rgb(cr, ct ? 0x3A5F8A : 0x8A6A3A);
        cairo_rectangle(cr, avatar_x, centre - px * 0.6, px * 1.2, px * 1.2);
        cairo_fill(cr);
        const double baseline = centre + baseline_drop;
        text_at(cr, name_x, baseline, p.name, p.is_self ? 0xFFFFFF : 0xDADDE2);
        text_at(cr, rating_x, baseline, p.rating ? grouped(*p.rating) : "---", p.rating_rgb);
        // Money and score come from the index alone, so each run paints the same figures: the
        // second player has $2150, 7 kills, 3 assists and 7 deaths.
        const int money = 800 + static_cast<int>(i) * 1350;
        text_at(cr, money_x, baseline, "$" + std::to_string(money), 0x9ED46A);
        text_at(cr, kills_x, baseline, std::to_string((i * 7) % 23), 0xDADDE2);
        text_at(cr, assists_x, baseline, std::to_string((i * 3) % 9), 0xDADDE2);
        text_at(cr, deaths_x, baseline, std::to_string((i * 5 + 2) % 19), 0xDADDE2);
    }
    // The band between the teams: the second team's name and score.
    const double band = top + pitch * 7;
    // The band is centred in the two free pitches, by default at 497, between the CT rows ending
    // at 460 and the T rows starting at 534.
    set_rgb(cr, 0x2A2016);
    cairo_rectangle(cr, panel_x + 4, band - pitch * 0.45, panel_w - 8, pitch * 0.9);
    cairo_fill(cr);
    text_at(cr, name_x, band + baseline_drop, "TERRORISTS", 0xD9B36A);
    text_at(cr, kills_x, band + baseline_drop, "5", 0xD9B36A);

    // A window could lie over the deaths column of the second to fourth rows.
    board.cover_x = static_cast<std::int32_t>(deaths_x - px);
    // Only reported, not painted. By default it runs from y = 312 to 423, exactly rows two to
    // four, and reaches past the panel's right edge.
    board.cover_y = static_cast<std::int32_t>(top + pitch * 2);
    board.cover_w = static_cast<std::int32_t>(panel_x + panel_w - deaths_x + px * 3);
    board.cover_h = static_cast<std::int32_t>(pitch * 3);

    cairo_destroy(cr);
    // The pixel memory belongs to the surface, so the copy must come before the surface is
    // destroyed.
    board.image = to_bgra(surface, layout.width, layout.height);
    cairo_surface_destroy(surface);
    return board;
}

platform::BgraImage paint_texts(std::int32_t width, std::int32_t height, std::uint32_t background,
                                std::span<const PaintedText> texts, double text_px) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // A new surface is transparent, so the background has to fill it before the texts; a later
    // text lies over an earlier one.
    set_rgb(cr, background);
    cairo_paint(cr);
    select_font(cr, text_px);
    for (const auto& t : texts) text_at(cr, t.x, t.baseline, t.text, t.rgb);
    cairo_destroy(cr);
    auto out = to_bgra(surface, width, height);
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace qivo::testing
