// The real program on a private X server: the main window opens on the
// embedded front end, the page paints and its call to the program is
// answered; inside a private D-Bus session with a stand-in notification-area
// host, the tray icon registers with its menu.
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row by row

    std::size_t count(std::uint8_t r, std::uint8_t g, std::uint8_t b, int tolerance = 6) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
            if (std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
                std::abs(rgb[i + 2] - b) <= tolerance)
                ++n;
        return n;
    }
    std::size_t distinct_colours() const {
        std::vector<bool> seen(1 << 18);
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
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
std::optional<Screenshot> take_screenshot(const std::string& display) {
    xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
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
        if (reply->depth == 24 && len >= s.width * s.height * 4) {
            s.rgb.reserve(static_cast<std::size_t>(s.width) * s.height * 3);
            for (int i = 0; i < s.width * s.height; ++i) {  // B G R x
                s.rgb.push_back(data[i * 4 + 2]);
                s.rgb.push_back(data[i * 4 + 1]);
                s.rgb.push_back(data[i * 4 + 0]);
            }
            shot = std::move(s);
        }
        free(reply);
    }
    xcb_disconnect(conn);
    return shot;
}

bool write_png(const Screenshot& s, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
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
    return std::fclose(f) == 0;
}

// The program's environment on `display`, with its data and private folders
// in `tmp`, tracing its shell.
testing::EnvChange desktop_env(const testing::TempDir& tmp, const std::string& display) {
    auto env = testing::app_env((tmp / "data").string());
    std::erase(env.unset, std::string("DISPLAY"));
    env.set["DISPLAY"] = display;
    env.set["QIVO_SHELL_TRACE"] = "1";
    fs::create_directories(tmp / "run");
    ::chmod((tmp / "run").c_str(), 0700);
    env.set["XDG_RUNTIME_DIR"] = (tmp / "run").string();
    env.unset.push_back("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

TEST(DesktopShell, MainWindowShowsTheEmbeddedPageAndItsCallIsAnswered) {
    testing::Xvfb x(kWidth, kHeight);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x.log();
    testing::TempDir tmp;
    testing::ChildProcess qivo(QIVO_EXE, {}, desktop_env(tmp, x.display()));

    ASSERT_TRUE(qivo.wait_for_stderr("[shell] loaded main qivo://app/index.html", 60s)) << qivo.err();
    // The page asked for the game link's state and its promise was settled.
    ASSERT_TRUE(qivo.wait_for_stderr("[shell] answered gsi_status in main", 60s)) << qivo.err();
    EXPECT_TRUE(qivo.wait_for_stderr(": delivered", 5s)) << qivo.err();
    // The windows over the game load the same page, hidden.
    for (std::string label : {"overlay", "board", "deck"})
        EXPECT_TRUE(qivo.wait_for_stderr("[shell] loaded " + label + " qivo://app/index.html", 30s)) << label;

    // The page painted: its dark background, and the badge that appears only
    // once the answer came back.
    std::optional<Screenshot> shot;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        shot = take_screenshot(x.display());
        if (shot && shot->count(0xff, 0x7a, 0x1a) > 500) break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(shot.has_value());
    EXPECT_GT(shot->count(0x14, 0x16, 0x1c, 2), std::size_t{kWidth} * kHeight / 3) << "the page background is missing";
    EXPECT_GT(shot->count(0xff, 0x7a, 0x1a), 500u) << "the answered badge is missing";
    EXPECT_GT(shot->distinct_colours(), 20u) << "the window looks blank";
    if (auto out = env_var("QIVO_SCREENSHOT_OUT")) {
        EXPECT_TRUE(write_png(*shot, *out));
    }

    qivo.signal(SIGTERM);
    EXPECT_EQ(qivo.wait(20s), 0) << qivo.err();
}

TEST(DesktopShell, TrayIconRegistersWithItsMenu) {
    if (!fs::exists("/usr/bin/dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
    testing::Xvfb x(kWidth, kHeight);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x.log();
    testing::TempDir tmp;
    testing::ChildProcess session("/usr/bin/dbus-run-session", {"--", QIVO_FAKE_SNI_HOST, QIVO_EXE},
                                  desktop_env(tmp, x.display()));
    ASSERT_TRUE(session.wait_for_stdout("menu ", 90s)) << session.out() << session.err();
    auto code = session.wait(30s);
    const std::string out = session.out();
    EXPECT_NE(out.find("registered "), std::string::npos) << out;
    EXPECT_NE(out.find("item id=qivo-tray "), std::string::npos) << out;
    EXPECT_NE(out.find("title=Qivo \xE2\x80\x94 competitive companion for CS2"), std::string::npos) << out;
    EXPECT_NE(out.find("status=Active"), std::string::npos) << out;
    EXPECT_NE(out.find("menu Show Qivo|Toggle crosshair|-|Quit\n"), std::string::npos) << out;
    EXPECT_EQ(code, 0) << out << session.err();
}

}  // namespace
}  // namespace qivo
