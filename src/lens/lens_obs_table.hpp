#pragma once
// How the lens hub's OBS commands run (lens_obs_commands.hpp): one template
// reads a command's `args` record, makes the virtual camera's readiness
// check where it is due, builds the lens page or the remote view URL where
// the entry point takes one, and calls the entry point. The table is bound
// in three files, a few record kinds each, so that no one file compiles
// every record's reader.
#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/dispatcher.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_obs_commands.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/obs/obs_ws_client.hpp"

namespace qivo::lens::obs_table {

namespace obs = streaming::obs;

enum class Needs { Nothing, LiveCamera };

// One command: its record read from `args`, the camera's readiness where it
// is due, the lens page or the remote view URL where the entry point takes
// one, then the entry point on this thread and its JSON answer as it is.
template <class Args, auto Entry, Needs needs = Needs::Nothing>
app::Reply run_lens_obs(app::CallContext& c) {
    auto args = c.record<Args>("args");
    if (!args) return fail(std::move(args.error()));
    if constexpr (needs == Needs::LiveCamera) {
        if (auto live = require_vcam_live(c.app()); !live) return fail(std::move(live.error()));
    }
    using Context = const obs::ObsWsContext&;
    LensObsAnswer answer;
    if constexpr (std::is_invocable_v<decltype(Entry), Context, const Args&, const obs::SizedBrowserPage&>) {
        const auto page = lens_browser_page(c.app(), streaming::engine::engine_effective_config(c.app()).lenses);
        answer = Entry(obs::obs_ws_context(c.app()), *args, page);
    } else if constexpr (std::is_invocable_v<decltype(Entry), Context, const Args&, std::string_view>) {
        answer = Entry(obs::obs_ws_context(c.app()), *args, remote_view_url(c.app()));
    } else {
        answer = Entry(obs::obs_ws_context(c.app()), *args);
    }
    if (!answer) return fail(std::move(answer.error()));
    return app::Answer::raw(std::move(*answer));
}

struct LensObsCommand {
    std::string_view name;
    app::Reply (*handler)(app::CallContext&);
};


// Binds each of `commands` to its handler.
template <std::size_t N>
void bind_all(app::Dispatcher& d, const std::array<LensObsCommand, N>& commands) {
    for (const LensObsCommand& command : commands) d.bind(command.name, command.handler);
}

}  // namespace qivo::lens::obs_table
