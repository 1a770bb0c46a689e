/*
 * Keeps one shared fullscreen status in step with the game and switches the game to windowed
 * fullscreen when asked. The refresh, the probe and the command each change `state.fullscreen`
 * under `fullscreen_mu`, copy it, and emit the copy after the lock is released. The command either
 * applies the fix or sets `queued`, which a later refresh consumes once the game is gone.
 */
#include "scout/fullscreen_doctor.hpp"

#include "app/app.hpp"
#include "game/fullscreen_fix.hpp"
#include "game/process.hpp"
#include "platform/fullscreen_probe.hpp"
#include "scout/scout_log.hpp"

namespace qivo::scout {

namespace {

void emit_status(app::App& app, const FullscreenStatus& status) {
    (void)app.shell().emit_to(kMainWindow, kFullscreenEvent, write_json_text(status));
}

}  // namespace

const platform::ProcessTable& scout_process_table(app::App& app) {
    // The registry keeps a registered table alive for the application's life.
    if (auto table = app.states().get<platform::ProcessTable>()) return *table;
    return platform::system_process_table();
}

void refresh_fullscreen_status(app::App& app, LiveScoutState& state, const platform::ProcessTable& processes) {
    const bool running = game::is_process_running(processes, game::kGameExe);
    FullscreenStatus now;
    bool changed;
    {
        // Held across the queued fix as well, so two refreshes cannot both see `queued` set and
        // apply the fix twice.
        std::lock_guard lock(state.fullscreen_mu);
        auto& st = state.fullscreen;
        const FullscreenStatus before = st;
        st.cs2_running = running;
        if (!running) st.exclusive = false;
        st.configured = game::cs2_exclusive_fullscreen(app);
        if (!running && st.queued) {
            auto applied = game::apply_fullscreen_windowed(app);
            roster_log(applied ? "Fullscreen Doctor (queued): " + *applied
                               : "Fullscreen Doctor (queued) failed: " + applied.error(),
                       app.clock());
            // Cleared after a failure too: a queued fix gets one attempt, and its error goes to
            // the log.
            st.queued = false;
            st.configured = game::cs2_exclusive_fullscreen(app);
        }
        changed = st != before;
        now = st;
    }
    if (changed) emit_status(app, now);
}

void probe_exclusive_fullscreen(app::App& app, LiveScoutState& state) {
    const bool exclusive = platform::fullscreen_probe(app.states())->exclusive_fullscreen_running();
    FullscreenStatus now;
    {
        std::lock_guard lock(state.fullscreen_mu);
        auto& st = state.fullscreen;
        // Skips the event when nothing would change. With `exclusive` false on both sides but
        // `cs2_running` still false it goes on, since a probe also marks the game as running.
        if (exclusive == st.exclusive && st.cs2_running) return;
        st.exclusive = exclusive;
        st.cs2_running = true;
        now = st;
    }
    emit_status(app, now);
}

Result<std::string> cs2_set_fullscreen_windowed(app::App& app, LiveScoutState& state,
                                                const platform::ProcessTable& processes) {
    FullscreenStatus now;
    if (game::is_process_running(processes, game::kGameExe)) {
        {
            std::lock_guard lock(state.fullscreen_mu);
            state.fullscreen.queued = true;
            now = state.fullscreen;
        }
        emit_status(app, now);
        return std::string(kFullscreenQueuedText);
    }
    auto applied = game::apply_fullscreen_windowed(app);
    // A failure goes back to the caller with the status untouched and no event, so a fix queued
    // earlier stays queued.
    if (!applied) return applied;
    {
        std::lock_guard lock(state.fullscreen_mu);
        state.fullscreen.queued = false;
        state.fullscreen.configured = game::cs2_exclusive_fullscreen(app);
        now = state.fullscreen;
    }
    emit_status(app, now);
    return applied;
}

}  // namespace qivo::scout
