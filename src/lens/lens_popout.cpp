#include "lens/lens_popout.hpp"

#include <string>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/diag.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_start.hpp"

namespace qivo::lens {

namespace {

// An http(s) address with a host.
bool url_parses(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!url.starts_with(scheme)) continue;
        std::string_view rest = url.substr(scheme.size());
        return !rest.empty() && rest.front() != '/' && rest.front() != ':' && rest.find(' ') == std::string_view::npos;
    }
    return false;
}

void emit_popout(app::App& app, bool open) { (void)app.shell().emit("lens:popout", open ? "true" : "false"); }

}  // namespace

void create_lens_popout_window(app::App& app) {
    auto& shell = app.shell();
    if (shell.has_window(kPopoutLabel)) return;
    const std::string idle = lens_idle_url(app);
    if (!url_parses(idle)) {
        diag_line("Qivo lens popout: idle URL failed to parse \xE2\x80\x94 window not created");
        return;
    }
    platform::WindowConfig config;
    config.label = std::string(kPopoutLabel);
    config.url = idle;
    config.title = "Qivo Lens \xE2\x80\x94 Live preview";
    config.size = {640, 400};
    config.min_size = platform::Size{280, 180};
    config.resizable = true;
    config.decorations = true;
    config.visible = false;
    if (auto made = shell.create_window(config); !made) {
        diag_line("Qivo lens popout: window creation FAILED: " + made.error());
        return;
    }
    // The window is never destroyed by the user: a close parks it.
    shell.set_window_listener(kPopoutLabel, [&app](std::string_view, platform::WindowEvent& event) {
        if (event.kind != platform::WindowEventKind::CloseRequested) return;
        event.prevent_close();
        lens_popout_close(app);
    });
}

Status lens_popout_open(app::App& app) {
    auto& shell = app.shell();
    if (!shell.has_window(kPopoutLabel)) return fail("popout window not ready");
    const std::string url = lens_page_url(app) + "&preview=1";
    auto state = app.states().get<LensPopoutState>();
    const bool first = state && !state->opened_once.exchange(true);
    shell.post([&shell, url, first] {
        if (!shell.has_window(kPopoutLabel)) return;
        if (url_parses(url)) (void)shell.navigate(kPopoutLabel, url);
        if (first) (void)shell.centre(kPopoutLabel);
        (void)shell.show(kPopoutLabel);
        (void)shell.focus(kPopoutLabel);
    });
    if (state) state->open.store(true);
    emit_popout(app, true);
    return {};
}

void lens_popout_close(app::App& app) {
    auto& shell = app.shell();
    const std::string idle = lens_idle_url(app);
    shell.post([&shell, idle] {
        if (!shell.has_window(kPopoutLabel)) return;
        if (url_parses(idle)) (void)shell.navigate(kPopoutLabel, idle);
        (void)shell.hide(kPopoutLabel);
    });
    if (auto state = app.states().get<LensPopoutState>()) state->open.store(false);
    emit_popout(app, false);
}

bool lens_popout_state(app::App& app) {
    auto state = app.states().get<LensPopoutState>();
    return state && state->open.load();
}

void bind_lens_popout_commands(app::Dispatcher& d) {
    d.bind("lens_popout_open", [](app::CallContext& c) { return app::to_reply(lens_popout_open(c.app())); });
    d.bind("lens_popout_close", [](app::CallContext& c) -> app::Reply {
        lens_popout_close(c.app());
        return app::Answer::null();
    });
    d.bind("lens_popout_state", [](app::CallContext& c) -> app::Reply {
        return app::Answer::boolean(lens_popout_state(c.app()));
    });
}

}  // namespace qivo::lens
