#pragma once
// The building blocks of every scoreboard reading: a picture of the game
// window, a burst of them, rectangular crops, the text lines recognised in a
// picture, and JPEG copies of pictures for debugging.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "platform/text_recognizer.hpp"
#include "platform/window_capture.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

using platform::BgraImage;
using platform::CapturedImage;

// One recognised line: its text as the engine joined it (never blank, not
// trimmed), the vertical midpoint between its highest word top and lowest
// word bottom, its smallest word left, and its height (at least 1).
struct OcrLine {
    std::string text;
    float center_y = 0;
    float left = 0;
    float height = 0;
};

std::optional<CapturedImage> capture_game_window(app::App& app);

// Up to `count` captures: the first at once, each later one after sleeping
// `interval` on `clock` and asking `keep_going` (false ends the burst). A
// failed capture is left out but counts as an attempt. A stop request during
// a sleep ends the burst with what it has. The pictures share one capture
// burst (see WindowCapture::begin_burst).
std::vector<BgraImage> capture_burst(platform::WindowCapture& capture, Clock& clock, int count,
                                     Clock::Duration interval, FunctionRef<bool()> keep_going,
                                     std::stop_token stop = {});
std::vector<BgraImage> capture_burst(app::App& app, int count, Clock::Duration interval,
                                     FunctionRef<bool()> keep_going, std::stop_token stop = {});

// The w × h rectangle at (x, y) of a picture `image_width` pixels wide; the
// caller keeps the rectangle inside the picture.
std::vector<std::uint8_t> crop_image(std::span<const std::uint8_t> pixels, std::int32_t image_width, std::int32_t x,
                                     std::int32_t y, std::int32_t w, std::int32_t h);

// The lines of the engine's answer that are not blank, with their geometry
// from their words' boxes (NaN coordinates are passed over).
std::vector<OcrLine> ocr_lines(const std::vector<platform::RecognizedLine>& recognized);

Result<std::vector<OcrLine>> ocr_image(platform::TextRecognizer& recognizer, const BgraImage& image);
Result<std::vector<OcrLine>> ocr_image(app::App& app, const BgraImage& image);

// Writes the picture as a JPEG named `file_name` (a plain file name) in the
// per-user private folder (0600, replacing an earlier file or link without
// following it) and returns its path; nothing on any failure.
std::optional<std::filesystem::path> save_debug_jpeg(const BgraImage& image, std::string_view file_name);

}  // namespace qivo::scout
