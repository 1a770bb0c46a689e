/*
 * Captures the root window into a packed RGB buffer, waits until two captures in a row agree, and
 * stores the settled one on disk. write_settled_screenshot drives the rest: take_screenshot opens
 * a fresh connection for each capture, the Screenshot's pixels and colour count decide whether the
 * picture is ready, and write_png encodes it. Nothing is kept between calls.
 */
#pragma once
// The whole screen of a private X server, read through the X protocol, and
// written as PNG.
#include <png.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qivo {

// Either empty with zero size, or filled by take_screenshot with exactly width * height * 3 bytes.
// write_png finds its rows by that length, so a change to the size must change rgb too.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row by row

    // The tolerance holds for each channel apart and includes its ends: with 6, a wanted red of
    // 100 accepts 94 to 106.
    std::size_t count(std::uint8_t r, std::uint8_t g, std::uint8_t b, int tolerance = 6) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
            if (std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
                std::abs(rgb[i + 2] - b) <= tolerance)
                ++n;
        return n;
    }
    // Shades that differ just in the low two bits of a channel count as one, which leaves 64
    // levels a channel and 1 << 18 possible keys.
    std::size_t distinct_colours() const {
        std::vector<bool> seen(1 << 18);
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            // Six bits a channel, red highest: (255, 128, 4) gives 63 << 12 | 32 << 6 | 1 =
            // 260097, below the 262144 flags.
            std::size_t key = (std::size_t{rgb[i]} >> 2) << 12 | (std::size_t{rgb[i + 1]} >> 2) << 6 | rgb[i + 2] >> 2;
            if (!seen[key]) {
                seen[key] = true;
                ++n;
            }
        }
        return n;
    }
};

// The whole screen of `display`, read through the X protocol.
inline std::optional<Screenshot> take_screenshot(const std::string& display) {
    xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error is asked for here and the
    // connection is released in that case too.
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return std::nullopt;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    auto cookie = xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                                screen->height_in_pixels, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(conn, cookie, nullptr);
    std::optional<Screenshot> shot;
    if (reply) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        const int len = xcb_get_image_data_length(reply);
        Screenshot s;
        s.width = screen->width_in_pixels;
        s.height = screen->height_in_pixels;
        // The loop below reads four bytes a pixel, so another depth or a shorter reply ends in an
        // empty result.
        if (reply->depth == 24 && len >= s.width * s.height * 4) {
            s.rgb.reserve(static_cast<std::size_t>(s.width) * s.height * 3);
            for (int i = 0; i < s.width * s.height; ++i) {  // B G R x
                s.rgb.push_back(data[i * 4 + 2]);
                s.rgb.push_back(data[i * 4 + 1]);
                s.rgb.push_back(data[i * 4 + 0]);
            }
            shot = std::move(s);
        }
        // The pixel data lies inside the reply, so it is freed after the copy.
        free(reply);
    }
    xcb_disconnect(conn);
    return shot;
}

inline bool write_png(const Screenshot& s, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports its errors by jumping back here, which turns a failed write into false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&s.rgb[static_cast<std::size_t>(y) * s.width * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk at the close, so a failure there counts as a failed write.
    return std::fclose(f) == 0;
}

// Once the page has settled (two shots alike, more than a few colours),
// writes the screen to <QIVO_SCREENSHOT_DIR>/<name>; nothing when that
// variable is not set. False when no settled picture came within 10 s.
inline bool write_settled_screenshot(const std::string& display, const std::string& name) {
    const char* dir = std::getenv("QIVO_SCREENSHOT_DIR");
    if (!dir || !*dir) return true;
    std::optional<Screenshot> last;
    for (int i = 0; i < 50; ++i) {
        auto shot = take_screenshot(display);
        // An unpainted window would equal itself as well, hence the colour count beside the
        // comparison.
        if (shot && last && shot->rgb == last->rgb && shot->distinct_colours() > 20)
            return write_png(*shot, std::string(dir) + "/" + name);
        last = std::move(shot);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

}  // namespace qivo
