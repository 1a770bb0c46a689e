#include "lens/frame_source.hpp"

#include <curl/curl.h>

#include <memory>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "game/overlay.hpp"
#include "lens/vcam.hpp"

namespace qivo::lens {

namespace {

void log_frame_source(std::string_view label, std::string_view text) {
    diag_line("Qivo frame-source[" + std::string(label) + "]: " + std::string(text));
}

void move_off_screen(platform::Shell& shell, std::string_view label) {
    (void)shell.set_physical_position(label, {kOffScreen, kOffScreen});
}

}  // namespace

bool frame_source_url_parses(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) return false;
    return curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
}

bool ensure_frame_source_window(app::App& app, std::string_view label, double width, double height,
                                std::string_view idle_url) {
    auto& shell = app.shell();
    if (shell.has_window(label)) return true;
    if (!frame_source_url_parses(idle_url)) {
        log_frame_source(label, "idle URL failed to parse \u2014 window not created");
        return false;
    }
    platform::WindowConfig config;
    config.label = std::string(label);
    config.url = std::string(idle_url);
    config.title = std::string(kFrameSourceTitle);
    config.size = {width, height};
    config.position = platform::Position{kOffScreen, kOffScreen};
    config.visible = false;
    config.focus = false;
    config.skip_taskbar = true;
    config.decorations = false;
    config.resizable = false;
    config.shadow = false;
    // The overlay's engine arguments: among them the autoplay policy that
    // lets the page's hidden camera video play without a user's gesture.
    config.browser_args = std::string(game::kOverlayBrowserArgs);
    if (auto st = shell.create_window(config); !st) {
        log_frame_source(label, "window creation FAILED: " + st.error());
        return false;
    }
    if (auto style = shell.ex_style(label))
        (void)shell.set_ex_style(label, *style | platform::window_style::kNoActivate |
                                            platform::window_style::kToolWindow);
    move_off_screen(shell, label);
    return true;
}

void navigate_frame_source(app::App& app, std::string_view label, std::string_view url) {
    app.shell().post([&app, label = std::string(label), url = std::string(url)] {
        navigate_frame_source_on_main(app, label, url);
    });
}

void park_frame_source(app::App& app, std::string_view label, std::string_view url) {
    app.shell().post([&app, label = std::string(label), url = std::string(url)] {
        park_frame_source_on_main(app, label, url);
    });
}

void navigate_frame_source_on_main(app::App& app, std::string_view label, std::string_view url) {
    auto& shell = app.shell();
    if (!shell.has_window(label)) {
        log_frame_source(label, "window missing at navigate \u2014 was Ready reached?");
        return;
    }
    if (!frame_source_url_parses(url)) {
        log_frame_source(label, "nav URL failed to parse \u2014 skipped");
        return;
    }
    if (auto st = shell.navigate(label, url); !st) log_frame_source(label, "navigate failed: " + st.error());
    move_off_screen(shell, label);
    (void)shell.show(label);
}

void park_frame_source_on_main(app::App& app, std::string_view label, std::string_view url) {
    auto& shell = app.shell();
    if (!shell.has_window(label)) return;
    if (frame_source_url_parses(url)) (void)shell.navigate(label, url);
    (void)shell.hide(label);
}

void reveal_vcam_window_on_main(app::App& app, bool show) {
    auto& shell = app.shell();
    constexpr std::string_view label = "lens-vcam";
    if (!shell.has_window(label)) return;
    if (show) {
        (void)shell.set_title(label, "Qivo VirtualCam \u2014 LIVE FEED (diagnostics)");
        (void)shell.set_physical_position(label, {120, 120});
        (void)shell.centre(label);
        (void)shell.set_always_on_top(label, true);
        (void)shell.show(label);
        (void)shell.focus(label);
    } else {
        (void)shell.set_title(label, "Qivo VirtualCam Source");
        (void)shell.set_always_on_top(label, false);
        move_off_screen(shell, label);
    }
}

void destroy_frame_source_window(app::App& app, std::string_view label) {
    if (app.shell().has_window(label)) (void)app.shell().destroy(label);
}

}  // namespace qivo::lens
