#pragma once
// A picture of the game window: the top-level window whose title is exactly
// "Counter-Strike 2", its rectangle on the screen and its own pixels (what
// the game drew, not what lies over it where the system can tell the two
// apart).
//
// Implementations: linux/ (X11 through xcb, with the Composite extension
// where the server has it) and headless/ (scripted pictures, for tests and
// when there is no display).
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qivo {
class StateRegistry;
}

namespace qivo::platform {

inline constexpr std::string_view kGameWindowTitle = "Counter-Strike 2";

// A picture in memory: rows top to bottom, 4 bytes per pixel in the order
// B, G, R, A; `pixels` holds exactly width × height × 4 bytes.
struct BgraImage {
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

// A picture of the game window: pixel (x, y) shows screen point
// (left + x, top + y); both sides are at least 16 and every alpha byte is 255.
struct CapturedImage : BgraImage {
    WindowRect window_rect;
};

class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    // The game window's picture, or nothing when there is no such window, it
    // is smaller than 16 × 16, or its pixels cannot be read in a known format.
    virtual std::optional<CapturedImage> capture_game_window() = 0;
    // Where the game window lies on the screen, found as for a picture but
    // without reading its pixels; nothing when there is no such window or
    // its place cannot be read.
    virtual std::optional<WindowRect> game_window_rect() = 0;

    // Pictures taken between begin_burst and end_burst share what a picture
    // needs set up on the system (X11: the game window's redirection), and
    // end_burst undoes it; a picture taken outside a burst undoes it at once.
    // Bursts may overlap (from several threads): the last end undoes it.
    virtual void begin_burst() {}
    virtual void end_burst() {}
};

// A burst for the life of the object.
class CaptureBurst {
public:
    explicit CaptureBurst(WindowCapture& capture) : capture_(capture) { capture_.begin_burst(); }
    ~CaptureBurst() { capture_.end_burst(); }
    CaptureBurst(const CaptureBurst&) = delete;
    CaptureBurst& operator=(const CaptureBurst&) = delete;

private:
    WindowCapture& capture_;
};

// The capture of this desktop: X11 when a display can be opened, otherwise a
// headless one with nothing scripted.
std::shared_ptr<WindowCapture> desktop_window_capture();

// The capture registered in `states`; the desktop's is registered on first
// use unless a test put its own there first.
std::shared_ptr<WindowCapture> window_capture(StateRegistry& states);

}  // namespace qivo::platform
