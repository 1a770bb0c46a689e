#include <gtest/gtest.h>
#include <png.h>

#include "platform/linux/tesseract_recognizer.hpp"
#include "scout/game_capture.hpp"

namespace qivo::platform {
namespace {

// The PNG as B, G, R, A pixels.
std::optional<BgraImage> load_png(const char* path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return std::nullopt;
    png.format = PNG_FORMAT_BGRA;
    BgraImage img;
    img.width = static_cast<std::int32_t>(png.width);
    img.height = static_cast<std::int32_t>(png.height);
    img.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.pixels.data(), 0, nullptr)) return std::nullopt;
    return img;
}

TEST(Tesseract, ReadsAShortNameAsOneLineInsideThePicture) {
    auto img = load_png(QIVO_SOURCE_DIR "/tests/platform/data/short_name.png");
    ASSERT_TRUE(img);
    TesseractRecognizer recognizer;
    auto lines = scout::ocr_image(recognizer, *img);
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 1u);
    const auto& line = lines->front();
    EXPECT_EQ(line.text, "Tanvil");
    EXPECT_GE(line.left, 0.0f);
    EXPECT_LT(line.left, static_cast<float>(img->width));
    EXPECT_GT(line.center_y - line.height / 2, -0.5f);
    EXPECT_LT(line.center_y + line.height / 2, static_cast<float>(img->height) + 0.5f);

    // The engine kept by this thread reads again; a picture whose pixels do
    // not add up is refused.
    EXPECT_TRUE(recognizer.recognize(*img));
    img->pixels.resize(4);
    EXPECT_FALSE(recognizer.recognize(*img));
}

}  // namespace
}  // namespace qivo::platform
