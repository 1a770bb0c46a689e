/*
 * Tests reading text from pictures with Tesseract, and the two steps around the engine that can be
 * checked without it. Most pictures are painted by the test and one is loaded from a PNG; they go
 * through scout::ocr_image, which returns lines with text and position. The last two tests call
 * the cutting of words at column gaps and the preparation of the grey picture directly, with
 * numbers chosen close to their limits.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <thread>

#include "platform/linux/tesseract_recognizer.hpp"
#include "scout/game_capture.hpp"
#include "support/scoreboard_painter.hpp"
#include "support/build_paths.hpp"

namespace qivo::platform {
namespace {

using testing::PaintedText;

// The PNG as B, G, R, A pixels.
std::optional<BgraImage> load_png(const std::string& path) {
    png_image png{};
    // libpng's simplified reader wants a zeroed struct with the version filled in before the first
    // call, and refuses it otherwise.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    // The format is set between the two read calls: the header is known by now, and libpng
    // converts the pixels to this layout while finishing. PNG_IMAGE_SIZE depends on it too, so the
    // buffer must be sized after this line.
    png.format = PNG_FORMAT_BGRA;
    BgraImage img;
    img.width = static_cast<std::int32_t>(png.width);
    img.height = static_cast<std::int32_t>(png.height);
    img.pixels.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows packed without padding, which matches the buffer size computed
    // above.
    if (!png_image_finish_read(&png, nullptr, img.pixels.data(), 0, nullptr)) return std::nullopt;
    return img;
}

std::vector<std::string> texts(const std::vector<scout::OcrLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

constexpr std::uint32_t kPanel = 0x16181C;

TEST(Tesseract, ReadsAShortNameAsOneLineInsideThePicture) {
    auto img = load_png((std::string(QIVO_SOURCE_DIR) + "/tests/platform/data/short_name.png").c_str());
    ASSERT_TRUE(img);
    TesseractRecognizer recognizer;
    auto lines = scout::ocr_image(recognizer, *img);
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 1u);
    const auto& line = lines->front();
    EXPECT_EQ(line.text, "Tanvil");
    EXPECT_GE(line.left, 0.0f);
    EXPECT_LT(line.left, static_cast<float>(img->width));
    // The line is described by its centre and height, so its edges lie half a height away. Half a
    // pixel of slack allows for rounding at the border.
    EXPECT_GT(line.center_y - line.height / 2, -0.5f);
    EXPECT_LT(line.center_y + line.height / 2, static_cast<float>(img->height) + 0.5f);

    // The one engine reads again; a picture whose pixels do not add up is
    // refused before it reaches the engine.
    EXPECT_TRUE(recognizer.recognize(*img));
    // Four bytes are one pixel, while width and height still claim the whole picture.
    img->pixels.resize(4);
    EXPECT_FALSE(recognizer.recognize(*img));
    EXPECT_EQ(recognizer.engines_started(), 1u);
}

// A table row comes back column by column; the words of one column stay one
// line, joined by one blank.
TEST(Tesseract, CutsATableRowAtItsColumnGaps) {
    const PaintedText row[] = {{20, 32, "Ash Wren", 0x202020}, {260, 32, "15,320", 0x202020},
                               {400, 32, "$800", 0x202020}};
    const auto img = testing::paint_texts(520, 48, 0xF4F4F4, row, 17);
    TesseractRecognizer recognizer;
    auto lines = scout::ocr_image(recognizer, img);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"Ash Wren", "15,320", "$800"}));
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_NEAR((*lines)[0].left, 20, 4);
    EXPECT_NEAR((*lines)[1].left, 260, 4);
    EXPECT_NEAR((*lines)[2].left, 400, 4);
    for (const auto& l : *lines) {
        // The words were painted at y 32, yet their centre is expected about 6 pixels higher, so
        // the painted y is not the middle of the text.
        EXPECT_NEAR(l.center_y, 26, 5) << l.text;
        EXPECT_LT(l.height, 24) << l.text;
    }
}

// Light names and coloured ratings on the scoreboard's dark panel read as
// dark text on white does.
TEST(Tesseract, ReadsLightAndColouredTextOnADarkPanel) {
    const PaintedText rows[] = {{20, 30, "Brimstone", 0xDADDE2}, {240, 30, "26,780", 0xEB4B4B},
                                {20, 68, "Quintus", 0xDADDE2},   {240, 68, "12,400", 0x6A7DFF}};
    const auto img = testing::paint_texts(400, 84, kPanel, rows, 17);
    TesseractRecognizer recognizer;
    auto lines = scout::ocr_image(recognizer, img);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"Brimstone", "26,780", "Quintus", "12,400"}));
}

// A number alone on the panel (a kill count) is read.
TEST(Tesseract, ReadsALoneNumber) {
    const PaintedText count[] = {{30, 30, "14", 0xDADDE2}};
    const auto img = testing::paint_texts(90, 44, kPanel, count, 17);
    TesseractRecognizer recognizer;
    auto lines = scout::ocr_image(recognizer, img);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"14"}));
}

// Pictures from several threads go to the one engine.
TEST(Tesseract, ServesEveryThreadWithOneEngine) {
    const PaintedText word[] = {{10, 30, "Tamsin", 0x202020}};
    const auto img = testing::paint_texts(160, 44, 0xFFFFFF, word, 17);
    TesseractRecognizer recognizer;
    // Sized in advance, so each thread writes an element of its own and no lock is needed.
    std::vector<std::string> read(4);
    {
        // The jthreads join when this block closes, so every result is in place before the
        // comparison below.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < read.size(); ++i)
            threads.emplace_back([&, i] {
                auto lines = scout::ocr_image(recognizer, img);
                read[i] = lines && lines->size() == 1 ? lines->front().text : "?";
            });
    }
    EXPECT_EQ(read, std::vector<std::string>(4, "Tamsin"));
    EXPECT_EQ(recognizer.engines_started(), 1u);
}

TEST(ColumnGaps, CutWhereNeighboursStandFurtherApartThanOneAndAHalfLineHeights) {
    // Words are 16 high unless a row says otherwise, which puts the limit at 1.5 × 16 = 24.
    auto word = [](const char* text, float x, float width, float height = 16) {
        return EngineWord{text, WordBox{x, 10, width, height}};
    };
    // "Ash" ends at 30: "Wren" at 54 leaves a gap of 24 and stays, "15,320" at 55 leaves 25 and is
    // cut off. In the last row one box is 40 high. The mean height of 22 would allow 33 and join
    // "Vela" to "oa" across their gap of 30, so the limit must not follow the stray box.
    struct Case {
        const char* what;
        std::vector<EngineWord> words;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a gap of exactly 1.5 heights stays", {word("Ash", 0, 30), word("Wren", 54, 40)}, {"Ash Wren"}},
        {"a wider one cuts", {word("Ash", 0, 30), word("15,320", 55, 60)}, {"Ash", "15,320"}},
        {"a tall stray box does not widen the limit",
         {word("Vela", 0, 40), word("oa", 70, 20, 40), word("$4850", 130, 50), word("21", 180, 20)},
         {"Vela", "oa", "$4850 21"}},
    };
    for (const auto& c : cases) {
        auto pieces = cut_at_column_gaps({c.words});
        std::vector<std::string> got;
        for (const auto& p : pieces) got.push_back(p.text);
        EXPECT_EQ(got, c.pieces) << c.what;
        // Counting the boxes over all pieces shows that cutting loses and doubles none of them.
        std::size_t boxes = 0;
        for (const auto& p : pieces) boxes += p.words.size();
        EXPECT_EQ(boxes, c.words.size()) << c.what;
    }
}

TEST(EnginePicture, TurnsDarkSurroundingsOverAndLeavesLightOnesAlone) {
    // Left half the dark panel with a light stroke, right half white with a
    // dark stroke: both strokes come out dark on light.
    const PaintedText on_white[] = {{220, 40, "I", 0x202020}};
    BgraImage img = testing::paint_texts(400, 60, 0xFFFFFF, on_white, 30);
    const PaintedText light[] = {{20, 40, "I", 0xE0E0E0}};
    const BgraImage dark = testing::paint_texts(200, 60, kPanel, light, 30);
    // Copies the 200-pixel dark picture over the left half, row by row, because the two pictures
    // have different row lengths: 200 × 4 bytes against 400 × 4.
    for (std::int32_t y = 0; y < 60; ++y)
        std::copy_n(dark.pixels.data() + static_cast<std::size_t>(y) * 200 * 4, 200 * 4,
                    img.pixels.data() + static_cast<std::size_t>(y) * 400 * 4);
    const auto grey = engine_picture(img);
    // The grey picture has one byte per pixel and is indexed with the original width of 400, so
    // engine_picture must keep the size.
    auto level = [&](std::int32_t x, std::int32_t y) { return grey.levels[static_cast<std::size_t>(y * 400 + x)]; };
    EXPECT_GT(level(100, 5), 200) << "the panel's ground turns light";
    EXPECT_GT(level(300, 5), 200) << "white stays white";
    std::uint8_t darkest_left = 255, darkest_right = 255;
    // The exact column of the stroke depends on the font, so the darkest level over 25 columns
    // around it is taken. The right half is scanned over the same span, moved by 200.
    for (std::int32_t x = 15; x < 40; ++x) darkest_left = std::min(darkest_left, level(x, 30));
    for (std::int32_t x = 215; x < 240; ++x) darkest_right = std::min(darkest_right, level(x, 30));
    EXPECT_LT(darkest_left, 60) << "the light stroke turns dark";
    EXPECT_LT(darkest_right, 60) << "the dark stroke stays dark";
}

}  // namespace
}  // namespace qivo::platform
