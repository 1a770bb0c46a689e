/*
 * Checks against a real X server, Xvfb, that the capture takes the game window's own pixels,
 * reports its place and leaves its redirection as it was. The fixture starts a server for each
 * test and connects to it twice: client_ creates, titles and maps windows, and capture_ then has
 * to find them. Windows are therefore set up before a capture is asked for. The redirection test
 * also questions the server directly, and the last test runs without a display.
 */
#include <gtest/gtest.h>
#include <xcb/composite.h>

#include "platform/linux/x11_window_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"

namespace qivo::platform {
namespace {

constexpr std::uint32_t kGameColour = 0x204080;  // R 0x20, G 0x40, B 0x80

// Every pixel B, G, R of `rgb` with alpha 255.
bool all_pixels(const CapturedImage& img, std::uint32_t rgb) {
    // 0x204080 has to show up as the bytes 0x80, 0x40, 0x20, 255. An image with no pixels passes
    // as well, so the size needs a check of its own.
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        if (img.pixels[i] != (rgb & 0xFF) || img.pixels[i + 1] != ((rgb >> 8) & 0xFF) ||
            img.pixels[i + 2] != ((rgb >> 16) & 0xFF) || img.pixels[i + 3] != 255)
            return false;
    return true;
}

class X11Capture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // client_ and capture_ without checking them for null.
        ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start: " << x_.log();
        client_ = std::make_unique<testing::XClient>(x_.display());
        auto opened = X11WindowCapture::open(x_.display());
        ASSERT_TRUE(opened) << opened.error();
        capture_ = std::move(*opened);
    }

    // Members are destroyed in reverse order, so with the server declared first both connections
    // are gone before it stops.
    testing::Xvfb x_;
    std::unique_ptr<testing::XClient> client_;
    std::unique_ptr<X11WindowCapture> capture_;
};

TEST_F(X11Capture, TakesTheGameWindowsOwnPixelsAndRectangle) {
    // Sixteen pixels is the smallest side that still gives a picture. The rectangle holds edges,
    // not sizes: 40 + 16 = 56 and 30 + 16 = 46. The pixel buffer has no row padding: 16 * 16 * 4 =
    // 1024.
    auto game = client_->window(40, 30, 16, 16, kGameColour);
    client_->set_title(game, "Counter-Strike 2");
    client_->map(game);

    auto img = capture_->capture_game_window();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 16);
    EXPECT_EQ(img->height, 16);
    EXPECT_EQ(img->pixels.size(), 1024u);
    EXPECT_TRUE(all_pixels(*img, kGameColour));
    EXPECT_EQ(img->window_rect, (WindowRect{40, 30, 56, 46}));
    EXPECT_EQ(capture_->game_window_rect(), img->window_rect) << "the place alone, found alike";

    // A window laid over the game stays out of its picture.
    auto overlay = client_->window(44, 34, 8, 8, 0xFFFFFF);
    // The white window spans 44 to 52 across and 34 to 42 down, wholly inside the game's area, so
    // pixels read from the screen would fail all_pixels.
    client_->map(overlay);
    img = capture_->capture_game_window();
    ASSERT_TRUE(img);
    EXPECT_TRUE(all_pixels(*img, kGameColour));
}

TEST_F(X11Capture, PicturesTheFrameAroundAClientFoundByItsOldTitle) {
    auto frame = client_->window(100, 50, 40, 30, kGameColour);
    // The titled window is a child at the frame's origin. Its own X position is relative to that
    // parent, 0,0, while the expected rectangle is in screen coordinates.
    auto game = client_->window(0, 0, 40, 30, kGameColour, frame);
    client_->set_title(game, "Counter-Strike 2", /*net=*/false);
    client_->map(game);
    client_->map(frame);

    auto img = capture_->capture_game_window();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->window_rect, (WindowRect{100, 50, 140, 80}));
    EXPECT_EQ(capture_->game_window_rect(), img->window_rect);
    EXPECT_EQ(img->pixels.size(), 40u * 30u * 4u);
}

TEST_F(X11Capture, NothingWithoutAnExactTitleOrBelowSixteenPixels) {
    // One side under 16 is enough to refuse the picture, however tall the window is. The other two
    // windows are large enough but have a longer and a shorter title.
    auto narrow = client_->window(0, 0, 15, 600, kGameColour);
    client_->set_title(narrow, "Counter-Strike 2");
    client_->map(narrow);
    auto launcher = client_->window(50, 0, 64, 64, kGameColour);
    client_->set_title(launcher, "Counter-Strike 2 Launcher");
    client_->map(launcher);
    auto prefix = client_->window(150, 0, 64, 64, kGameColour);
    client_->set_title(prefix, "Counter-Strike");
    client_->map(prefix);
    EXPECT_EQ(capture_->capture_game_window(), std::nullopt);
    EXPECT_EQ(capture_->game_window_rect(), (WindowRect{0, 0, 15, 600})) << "a place needs no picture";
}

// Whether a compositing manager (anyone) redirects the window: only then does
// the server name a pixmap for it.
bool redirected(xcb_connection_t* conn, xcb_window_t window) {
    // The id is made locally and names nothing until the server accepts the request. The server
    // also refuses a window that is not viewable, so callers map theirs first.
    xcb_pixmap_t pixmap = xcb_generate_id(conn);
    xcb_generic_error_t* error =
        xcb_request_check(conn, xcb_composite_name_window_pixmap_checked(conn, window, pixmap));
    if (error) {
        free(error);
        return false;
    }
    // On success the name is a reference of its own to the window's storage, so it is released
    // again.
    xcb_free_pixmap(conn, pixmap);
    return true;
}

TEST_F(X11Capture, LeavesTheGameWindowAsItFoundIt) {
    auto game = client_->window(10, 10, 32, 32, kGameColour);
    client_->set_title(game, "Counter-Strike 2");
    client_->map(game);
    xcb_connection_t* conn = client_->connection();
    // The starting state is checked first, or the later answers would not show what the capture
    // changed.
    ASSERT_FALSE(redirected(conn, game));

    // One picture: redirected for it, given back at once.
    ASSERT_TRUE(capture_->capture_game_window());
    EXPECT_FALSE(redirected(conn, game));

    // A burst keeps the redirection until its end; overlapping bursts until
    // the last one ends.
    capture_->begin_burst();
    capture_->begin_burst();
    ASSERT_TRUE(capture_->capture_game_window());
    ASSERT_TRUE(capture_->capture_game_window());
    EXPECT_TRUE(redirected(conn, game));
    capture_->end_burst();
    EXPECT_TRUE(redirected(conn, game));
    capture_->end_burst();
    EXPECT_FALSE(redirected(conn, game));

    // A window a compositor already redirects keeps that redirection.
    xcb_composite_redirect_window(conn, game, XCB_COMPOSITE_REDIRECT_MANUAL);
    // The capture uses another connection, so the server must have handled this redirection before
    // the burst begins.
    client_->sync();
    {
        // The block ends the burst before the last check, which then sees just the redirection
        // made through conn.
        CaptureBurst burst(*capture_);
        auto img = capture_->capture_game_window();
        ASSERT_TRUE(img);
    }
    EXPECT_TRUE(redirected(conn, game));
}

TEST(DesktopCapture, NoDisplayGivesNothing) {
    // Without a display the call still returns an object that can be used, and its capture answers
    // with nothing.
    testing::ScopedEnv display("DISPLAY", nullptr);
    EXPECT_EQ(desktop_window_capture()->capture_game_window(), std::nullopt);
}

}  // namespace
}  // namespace qivo::platform
