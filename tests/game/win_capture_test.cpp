#include <gtest/gtest.h>

#include "game/win_capture.hpp"
#include "platform/headless/headless_input_injector.hpp"
#include "platform/headless/headless_window_capture.hpp"
#include "platform/linux/x11_keys.hpp"

namespace qivo::game {
namespace {

using platform::PointerButton;

TEST(InputSpec, ParsesExactlyTheThreeKinds) {
    struct Case {
        const char* spec;
        std::optional<GameInput> input;
    };
    const Case cases[] = {
        {"vk:32", KeyInput{32}},
        {"vk:+32", KeyInput{32}},
        {"vk:65535", KeyInput{65535}},
        {"vk:0065", KeyInput{65}},
        {"mbtn:left", ButtonInput{PointerButton::Left}},
        {"mbtn:right", ButtonInput{PointerButton::Right}},
        {"mbtn:middle", ButtonInput{PointerButton::Middle}},
        {"mbtn:x1", ButtonInput{PointerButton::X1}},
        {"mbtn:x2", ButtonInput{PointerButton::X2}},
        {"wheel:up", WheelInput{120}},
        {"wheel:down", WheelInput{-120}},
        // Nothing trimmed, nothing folded, nothing out of range.
        {"vk:32 ", {}},
        {" vk:32", {}},
        {"VK:32", {}},
        {"vk:0", {}},
        {"vk:65536", {}},
        {"vk:-1", {}},
        {"vk:", {}},
        {"vk:+", {}},
        {"vk:++1", {}},
        {"vk:99999999999", {}},
        {"mbtn:Left", {}},
        {"mbtn:x3", {}},
        {"wheel:up:1", {}},
        {"wheel:Up", {}},
        {"key:32", {}},
        {"32", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_input_spec(c.spec), c.input) << '"' << c.spec << '"';
}

TEST(InputSpec, KeyNamedByScanCodeUnlessTheMappingHasNone) {
    EXPECT_EQ(key_event_naming(0x25, 0xE04B), (KeyEventNaming{0, 0x4B, kKeyEventScanCode | kKeyEventExtendedKey}));
    EXPECT_EQ(key_event_naming(0x41, 0x001E), (KeyEventNaming{0, 0x1E, kKeyEventScanCode}));
    EXPECT_EQ(key_event_naming(0x25, 0), (KeyEventNaming{0x25, 0, 0}));
    EXPECT_EQ(key_event_naming(0x13, 0xE11D), (KeyEventNaming{0x13, 0, 0}));
}

TEST(GameFrameGrab, IsTheCaptureWithoutItsRectangle) {
    platform::HeadlessWindowCapture capture;
    platform::CapturedImage img;
    img.width = 16;
    img.height = 16;
    img.pixels.assign(1024, 7);
    img.window_rect = {5, 5, 21, 21};
    capture.script({img, std::nullopt});
    auto frame = grab_game_frame(capture);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 16);
    EXPECT_EQ(frame->pixels, img.pixels);
    EXPECT_EQ(grab_game_frame(capture), std::nullopt);
}

TEST(KeysymTable, CoversTheKeyFamilies) {
    struct Case {
        std::uint16_t vk;
        std::optional<std::uint32_t> keysym;
    };
    const Case cases[] = {
        {0x20, 0x20},   {0x41, 'a'},    {0x5A, 'z'},    {0x30, '0'},    {0x70, 0xFFBE}, {0x87, 0xFFD5},
        {0x25, 0xFF51}, {0x28, 0xFF54}, {0x2E, 0xFFFF}, {0x0D, 0xFF0D}, {0xA1, 0xFFE2}, {0x60, 0xFFB0},
        {0x6B, 0xFFAB}, {0xBA, ';'},    {0xDE, '\''},   {0x07, {}},     {0xFF, {}},     {0x1234, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::keysym_for_virtual_key(c.vk), c.keysym) << c.vk;
    EXPECT_EQ(platform::x11_button(PointerButton::X1), 8);
    EXPECT_EQ(platform::x11_button(PointerButton::X2), 9);
    EXPECT_EQ(platform::x11_button(PointerButton::Right), 3);
}

}  // namespace
}  // namespace qivo::game
