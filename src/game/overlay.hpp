#pragma once
// The windows shown over the game: the "overlay" (the crosshair layer: one
// whole monitor, transparent, click-through, never focused, top-most and
// kept out of screen captures unless the user allows it), the "board" (a
// second click-through layer) and the "deck" (a small top-most panel that
// takes clicks and hides when the user clicks elsewhere). The set-up hook
// creates them hidden; the front end shows, hides and places them; the
// keeper thread re-shows the overlay and the board while they are wanted and
// keeps the whole family on top.
//
// Window failures are swallowed: a missing window or a failed shell call
// gives the neutral answer (false, null, [0, 0], an empty list).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "platform/shell.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::game {

inline constexpr std::string_view kOverlayWindow = "overlay";
inline constexpr std::string_view kBoardWindow = "board";
inline constexpr std::string_view kDeckWindow = "deck";
inline constexpr std::string_view kOverlayPage = "index.html";
inline constexpr std::string_view kOverlayBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
// The program whose window gets the foreground back when the deck goes away.
inline constexpr std::string_view kGameProcess = "cs2.exe";

// Extended styles: the overlay and the board add these bits; the deck clears
// the mask and then adds its own.
inline constexpr std::uint32_t kOverlayExStyle = 0x080800A0;
inline constexpr std::uint32_t kDeckExStyleMask = 0xF7F7FF7F;
inline constexpr std::uint32_t kDeckExStyle = 0x00080080;

// The smallest deck side and the default deck's distance from the bottom
// edge, logical pixels.
inline constexpr double kDeckMinSide = 120;
inline constexpr double kDeckBottomGap = 80;

// Process-wide values of the overlay family, one per application. Plain
// single values: commands write them, the keeper and the capture sites read
// them, without a lock.
struct OverlayState {
    std::atomic<bool> overlay_shareable{false};
    std::atomic<std::uint64_t> overlay_monitor_index{0};
    // Screen captures in progress that took the overlay out of captures.
    std::atomic<std::uint64_t> capture_guard{0};
    std::atomic<bool> overlay_wanted_visible{false};
    std::atomic<bool> board_wanted_visible{false};
    // Held for the whole of a show of the overlay or the board.
    std::mutex placement_lock;
};

// The application's overlay values (made on first use).
OverlayState& overlay_state(app::App& app);

// One monitor as the front end lists it.
struct MonitorInfo {
    std::uint64_t index = 0;
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale_factor = 1.0;
    bool is_primary = false;
};

constexpr auto json_record(const MonitorInfo*) {
    using R = MonitorInfo;
    return qivo::record("MonitorInfo", qivo::required("index", &R::index), qivo::required("name", &R::name),
                        qivo::required("x", &R::x), qivo::required("y", &R::y), qivo::required("width", &R::width),
                        qivo::required("height", &R::height), qivo::required("scale_factor", &R::scale_factor),
                        qivo::required("is_primary", &R::is_primary));
}

// --- monitors and capture affinity -----------------------------------------

std::vector<MonitorInfo> list_monitors(app::App& app);
// Moves and sizes the window over the monitor of the chosen index (the
// primary one when the index is past the end); false when no monitor can be
// found or the window cannot be placed.
bool fit_window_to_monitor(app::App& app, std::string_view label);
// Remembers the index (no range check) and moves the overlay there at once.
void set_overlay_monitor(app::App& app, std::uint64_t index);
// Reads "overlayShareable" once at start; anything but a JSON boolean counts
// as false.
void load_overlay_shareable(app::App& app);
// Lets the overlay into captures (on) or keeps it out; letting it in waits
// while a capture is in progress.
void apply_overlay_shareable(app::App& app, bool on);
// The user's choice: kept in memory, applied and saved (a failed save is
// ignored).
void set_overlay_shareable(app::App& app, bool on);

// The bracket round one screen capture of the program: while it lives the
// overlay stays out of captures whatever the user allows; its end restores
// the user's choice as it stands then. Overlapping brackets nest: the last
// to end restores.
class CaptureBracket {
public:
    explicit CaptureBracket(app::App& app);
    ~CaptureBracket();
    CaptureBracket(const CaptureBracket&) = delete;
    CaptureBracket& operator=(const CaptureBracket&) = delete;
    // Whether this bracket took the overlay out (it was capturable).
    bool guarded() const { return guarded_; }

private:
    app::App& app_;
    bool guarded_ = false;
};

// Runs `capture` inside a bracket; when the overlay had to be taken out, it
// first waits 60 ms (on the application's clock) for the exclusion to apply.
void capture_without_overlay(app::App& app, std::stop_token stop, const std::function<void()>& capture);

// --- the windows ------------------------------------------------------------

// A hidden, undecorated, transparent, top-most window of the front end's
// page that takes no focus, has no task-bar entry, no shadow, and cannot be
// resized, minimised or maximised.
inline constexpr std::string_view kNoCompositorText =
    "This desktop cannot draw see-through windows (no compositing manager is running), so this window would cover "
    "your screen in black. Turn on your desktop's compositing (its effects, or a compositor such as picom) and try "
    "again.";

platform::WindowConfig layer_window_config(std::string_view label, std::string_view title);
platform::WindowConfig overlay_window_config();
platform::WindowConfig board_window_config();
platform::WindowConfig deck_window_config();

// Creates the hidden overlay; its failure is the shell's error.
Status create_overlay_window(app::App& app);
Status create_board_window(app::App& app);
Status create_deck_window(app::App& app);

// Fits, shows and raises the overlay; false when the fit or the show failed.
bool show_overlay_window(app::App& app);
void show_board_window(app::App& app);
// Shows, raises and focuses the deck, and puts the pointer in its middle.
void present_deck_window(app::App& app);
// Whether the pointer is outside the window; false when either cannot be read.
bool cursor_outside_window(app::App& app, std::string_view label);

// --- what the front end calls ------------------------------------------------

bool is_window_visible(app::App& app, std::string_view label);
// Showing fails with kNoCompositorText where the desktop draws no
// see-through windows (the window would black out the screen).
Status set_overlay_visible(app::App& app, bool visible);
bool toggle_overlay_cmd(app::App& app);
Status set_board_visible(app::App& app, bool visible);
void set_deck_visible(app::App& app, bool visible);
bool toggle_deck_cmd(app::App& app);
void dismiss_deck(app::App& app);
// Sizes the deck (each side at least 120) and places it wholly on one
// monitor; a negative x or y asks for the default place (bottom centre of
// the overlay's monitor).
void set_deck_bounds(app::App& app, double width, double height, double x, double y);
// The deck's outer position, logical pixels; [0, 0] when it cannot be read.
std::array<double, 2> get_deck_position(app::App& app);
// The stored "hud" value as it stands, or nothing.
std::optional<nlohmann::json> get_active_hud(app::App& app);

// --- the keeper ----------------------------------------------------------------

// One cycle: re-shows the overlay and the board when they are wanted and
// hidden, then raises every visible window of the family.
void overlay_keeper_cycle(app::App& app);
// Starts the keeper: a cycle every second, for the life of the application.
Status spawn_overlay_tracker(app::App& app);

void bind_overlay_commands(app::Dispatcher& d);

}  // namespace qivo::game
