/*
 * Takes pictures of the game window and turns them into crops, text lines with geometry, or debug
 * JPEGs. The overloads of the burst and the text reading that take `App` look up the platform
 * service and forward to the ones that receive it directly, which hold the logic. Pixels are four
 * bytes each in rows without padding, and both cropping and saving count on that layout.
 */
#include "scout/game_capture.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "app/app.hpp"
#include "core/atomic_file.hpp"
#include "core/fs.hpp"
#include "core/jpeg.hpp"
#include "core/text.hpp"

namespace qivo::scout {

namespace {
constexpr int kJpegQuality = 90;
}

std::optional<CapturedImage> capture_game_window(app::App& app) {
    return platform::window_capture(app.states())->capture_game_window();
}

std::vector<BgraImage> capture_burst(platform::WindowCapture& capture, Clock& clock, int count,
                                     Clock::Duration interval, FunctionRef<bool()> keep_going, std::stop_token stop) {
    std::vector<BgraImage> out;
    // Lives until the function returns, so leaving the loop early ends the shared burst as well.
    platform::CaptureBurst burst(capture);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // The sleep comes first, so after a stop `keep_going` is not asked. A `count` of 3
            // means at most two sleeps; 0 or less gives an empty result.
            if (!clock.sleep_for(interval, stop) || !keep_going()) break;
        }
        if (auto frame = capture.capture_game_window()) out.push_back(std::move(static_cast<BgraImage&>(*frame)));
    }
    return out;
}

std::vector<BgraImage> capture_burst(app::App& app, int count, Clock::Duration interval,
                                     FunctionRef<bool()> keep_going, std::stop_token stop) {
    return capture_burst(*platform::window_capture(app.states()), app.clock(), count, interval, keep_going,
                         std::move(stop));
}

std::vector<std::uint8_t> crop_image(std::span<const std::uint8_t> pixels, std::int32_t image_width, std::int32_t x,
                                     std::int32_t y, std::int32_t w, std::int32_t h) {
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> out(row_bytes * static_cast<std::size_t>(h));
    for (std::int32_t r = 0; r < h; ++r) {
        // Byte offset of row r, widened before multiplying so that large pictures do not overflow
        // 32 bits. With image_width 100, x 10 and y 2, row 0 starts at (2 * 100 + 10) * 4 = 840.
        const std::size_t from =
            (static_cast<std::size_t>(y + r) * static_cast<std::size_t>(image_width) + static_cast<std::size_t>(x)) * 4;
        std::memcpy(out.data() + static_cast<std::size_t>(r) * row_bytes, pixels.data() + from, row_bytes);
    }
    return out;
}

std::vector<OcrLine> ocr_lines(const std::vector<platform::RecognizedLine>& recognized) {
    constexpr float kMax = std::numeric_limits<float>::max();
    std::vector<OcrLine> out;
    for (const auto& line : recognized) {
        if (trim_ws(line.text).empty()) continue;
        // Words at y 10 with height 12 and y 8 with height 15 give top 8, bottom 23, midpoint 15.5
        // and height 15. A line without words keeps these seeds and ends with midpoint 0, left at
        // the float maximum and height 1.
        float top = kMax, bottom = -kMax, left = kMax;
        for (const auto& word : line.words) {
            // fmin/fmax pass over a NaN operand.
            top = std::fmin(top, word.y);
            bottom = std::fmax(bottom, word.y + word.height);
            left = std::fmin(left, word.x);
        }
        out.push_back(OcrLine{line.text, (top + bottom) * 0.5f, left, std::fmax(bottom - top, 1.0f)});
    }
    return out;
}

Result<std::vector<OcrLine>> ocr_image(platform::TextRecognizer& recognizer, const BgraImage& image) {
    auto recognized = recognizer.recognize(image);
    if (!recognized) return fail(recognized.error());
    return ocr_lines(*recognized);
}

Result<std::vector<OcrLine>> ocr_image(app::App& app, const BgraImage& image) {
    return ocr_image(*platform::text_recognizer(app.states()), image);
}

std::optional<std::filesystem::path> save_debug_jpeg(const BgraImage& image, std::string_view file_name) {
    const std::filesystem::path name(file_name);
    // Only a plain name: the picture never lands outside the private folder.
    if (file_name.empty() || name != name.filename() || name == "." || name == "..") return std::nullopt;
    // The encoder must get a buffer that matches the stated size exactly; a shorter or longer one
    // is refused here.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return std::nullopt;
    auto dir = private_dir();
    if (!dir) return std::nullopt;

    auto jpeg = encode_jpeg_bgrx(image.pixels, image.width, image.height, kJpegQuality);
    if (!jpeg) return std::nullopt;

    const std::filesystem::path path = *dir / name;
    if (!write_file_atomically(path, *jpeg)) {
        // A failed write may leave its temporary file behind; removing it is best effort, so the
        // error code is ignored.
        std::error_code ec;
        std::filesystem::remove(atomic_temp_path(path), ec);
        return std::nullopt;
    }
    return path;
}

}  // namespace qivo::scout
