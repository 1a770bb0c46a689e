/*
 * Records multi-kills and hand-marked moments, and runs hooks for the multi-kills. Both paths meet
 * in append_highlight, which writes the line and then announces it. The best level in
 * HighlightState, raised by highlight_on_round_kills and cleared by reset_round_highlight, keeps a
 * repeated kill count from being logged twice. Manual marks neither read nor change it.
 */
#include "game/highlight_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/diag.hpp"
#include "game/event_context.hpp"
#include "game/gsi_hooks.hpp"
#include "game/gsi_merge.hpp"
#include "game/gsi_shared.hpp"
#include "game/text_file.hpp"
#include "core/clock.hpp"

namespace qivo::game {

namespace {

constexpr std::string_view kArea = "highlights";

// Appends `line` to the file in one write; the failure text when it cannot.
Status append_line(const std::filesystem::path& file, const std::string& line) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(last_os_error_text());
    std::string_view rest = line;
    // A write may take only part of the line, so the rest is written until none is left; an
    // interrupted call is repeated.
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken before close, which may change errno.
            std::string err = last_os_error_text();
            ::close(fd);
            return fail(err);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return fail(last_os_error_text());
    return {};
}

}  // namespace

void append_highlight(app::App& app, std::string_view map, std::int64_t round, std::string_view situation,
                      std::int64_t kills, bool manual) {
    auto dir = app.shell().app_data_dir();
    if (!dir) {
        diag(kArea, "no app data dir: " + dir.error());
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) {
        diag(kArea, "mkdir failed: " + os_error_text(ec));
        return;
    }

    std::string line = write_json_text(HighlightRecord{unix_now_secs(app.clock()), std::string(map), round,
                                                       std::string(situation), kills, manual});
    line += '\n';

    if (auto st = append_line(*dir / kHighlightsFile, line); !st) {
        diag(kArea, "write failed: " + st.error());
        return;
    }

    (void)app.shell().emit("highlight:saved",
                           write_json_text(HighlightSavedPayload{kills, std::string(situation), std::string(map)}));
}

void highlight_on_round_kills(app::App& app, std::int64_t round_kills, const nlohmann::json& state) {
    if (round_kills < 3) return;
    auto hs = app.states().get<HighlightState>();
    if (!hs) return;
    // Counts above 5 are held at 5, so a sixth kill after an ace does not pass the best level and
    // adds nothing.
    const std::int64_t level = std::min<std::int64_t>(round_kills, 5);
    {
        // Test and raise share one lock, so two callers cannot record the same level. Counts of 3,
        // 3, 4 log a triple and a quad; a jump from 2 to 5 logs only the ace. The level is raised
        // before the write, so a failed line is not tried again.
        std::lock_guard lock(hs->mu);
        if (level <= hs->best) return;
        hs->best = level;
    }
    std::string_view situation = round_kills == 3 ? "triple" : round_kills == 4 ? "quad" : "ace";
    std::string_view trigger = round_kills == 3 ? "triple_kill" : round_kills == 4 ? "quad_kill" : "ace";

    const std::string map = json_text_at(state, {"map", "name"}).value_or("");
    const std::int64_t round = json_int_at(state, {"map", "round"});
    append_highlight(app, map, round, situation, level, false);

    const auto hooks = game_hooks(app);
    if (hooks->multi_kill.empty()) return;
    EventContext ctx = build_event_context(app, state);
    ctx.kills = level;
    ctx.situation = std::string(situation);
    run_hooks(hooks->multi_kill, app, trigger, ctx);
}

void reset_round_highlight(app::App& app) {
    if (auto hs = app.states().get<HighlightState>()) {
        std::lock_guard lock(hs->mu);
        // Without this, an ace would silence the multi-kills of the next round, as no level
        // exceeds 5.
        hs->best = 0;
    }
}

Result<std::string> highlight_get_folder(app::App& app) {
    auto dir = app.shell().app_data_dir();
    if (!dir) return fail(dir.error());
    return path_text(*dir);
}

void highlight_log_manual(app::App& app, GsiShared& gsi) {
    std::string map;
    std::int64_t round = 0;
    {
        // Only the two values are copied under the lock, so threads that need the state do not
        // wait for the disk.
        std::lock_guard lock(gsi.state_mu);
        map = json_text_at(*gsi.state, {"map", "name"}).value_or("unknown");
        round = json_int_at(*gsi.state, {"map", "round"});
    }
    append_highlight(app, map, round, "manual", 0, true);
}

void bind_highlight_commands(app::Dispatcher& d) {
    d.bind("highlight_get_folder", [](app::CallContext& c) { return app::to_reply(highlight_get_folder(c.app())); });
    d.bind("highlight_log_manual", [](app::CallContext& c) -> app::Reply {
        auto gsi = c.state<GsiShared>();
        // No GsiShared is registered when start_gsi_listener gave nothing, and the command then
        // answers with an error.
        if (!gsi) return fail(gsi.error());
        highlight_log_manual(c.app(), **gsi);
        // Null even if the line could not be written: append_highlight reports that only through
        // diag.
        return app::Answer::null();
    });
}

}  // namespace qivo::game
