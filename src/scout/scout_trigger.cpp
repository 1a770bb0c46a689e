/*
 * Installs, removes and reports the two config changes that make the scoreboard key also run
 * `status`. The work is done by the overloads taking a cfg folder; the app overloads look up that
 * folder and the backup place, and the bound commands turn the results into replies. Order
 * matters: install writes qivo_scout.cfg before the autoexec block that runs it, and uninstall
 * rewrites the block before deleting the file, so a failure halfway does not leave the block
 * pointing at a file this code has just removed.
 */
#include "scout/scout_trigger.hpp"

#include <utility>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/fs.hpp"
#include "game/text_file.hpp"

namespace qivo::scout {

namespace fs = std::filesystem;

// The console runs a `+` alias on key press and the matching `-` alias on release, so the two go
// together: without the second, the scoreboard would not close when the key is let go.
const std::string_view kScoutCfgText =
    "// ===================================================================\n"
    "//  Qivo Team Scout \u2014 auto-refresh the live in-match roster.\n"
    "//  Fires `status` when you open the scoreboard (TAB) so Qivo reads the\n"
    "//  exact player list from console.log. `status` only prints names \u2014 it\n"
    "//  has ZERO effect on the game and is 100% VAC-safe. Managed by Qivo.\n"
    "// ===================================================================\n"
    "alias \"+tabscore\" \"+showscores; status\"\n"
    "alias \"-tabscore\" \"-showscores\"\n"
    "bind \"tab\" \"+tabscore\"\n"
    "echo \"[Qivo] Team Scout auto-status ready (TAB shows scoreboard + reads roster).\"\n";

namespace {

constexpr std::string_view kDiagArea = "scout trigger";

}  // namespace

std::string upsert_scout_block(std::string_view text, std::string_view line) {
    return game::upsert_managed_block(text, kScoutBlockMarkers, line);
}

ScoutTriggerStatus scout_trigger_status(const std::optional<fs::path>& cfg_dir) {
    // Without a folder the default status goes back: not resolved, not installed and no path.
    if (!cfg_dir) return ScoutTriggerStatus{};
    const fs::path scout_cfg = *cfg_dir / kScoutCfgName;
    // An autoexec.cfg that cannot be read as text counts as empty here.
    const std::string autoexec = game::read_autoexec(*cfg_dir / game::kAutoexecName).value_or(std::string());
    // Both halves are needed, the exec line and the file it runs. Uninstalling replaces that line
    // with the plain binding, so the search then fails even if deleting the file did not succeed.
    const bool installed = autoexec.find(kScoutExecLine) != std::string::npos && metadata_readable(scout_cfg);
    return ScoutTriggerStatus{true, installed, game::path_text(scout_cfg)};
}

Result<ScoutTriggerInstallResult> scout_trigger_install(const game::BackupPlace& place,
                                                        const std::optional<fs::path>& cfg_dir) {
    if (!cfg_dir) return fail(std::string(game::kNoCfgDirText));
    // Called before either file is changed, so that it meets them in their earlier state.
    game::backup_before_change(place, *cfg_dir, kDiagArea, "install");

    const fs::path scout_cfg = *cfg_dir / kScoutCfgName;
    if (auto written = game::write_cfg_atomic(scout_cfg, kScoutCfgText); !written)
        return fail("Couldn't write qivo_scout.cfg: " + written.error());
    // qivo_scout.cfg stays when autoexec.cfg cannot be updated: on its own
    // it changes nothing in the game.
    if (auto updated = game::set_autoexec_block(*cfg_dir, kScoutBlockMarkers, kScoutExecLine); !updated)
        return fail(std::move(updated.error()));
    // The restart flag is set because autoexec.cfg is run when the game starts, so a running game
    // has not yet picked up the block.
    return ScoutTriggerInstallResult{game::path_text(scout_cfg), true};
}

Status scout_trigger_uninstall(const game::BackupPlace& place, const std::optional<fs::path>& cfg_dir) {
    if (!cfg_dir) return fail(std::string(kScoutUninstallNoCfgDirText));
    game::backup_before_change(place, *cfg_dir, kDiagArea, "uninstall");

    // The block stays, with the game's own scoreboard binding: the alias
    // bound to the key is gone with qivo_scout.cfg.
    if (auto updated = game::set_autoexec_block(*cfg_dir, kScoutBlockMarkers, kScoutUnboundLine); !updated)
        return fail(std::move(updated.error()));
    // Reached only once the block no longer runs the file. If the rewrite above fails, the file
    // stays and the exec line still finds it.
    if (auto removed = game::remove_cfg_file(*cfg_dir / kScoutCfgName); !removed)
        return fail("Couldn't remove qivo_scout.cfg: " + removed.error());
    return {};
}

ScoutTriggerStatus scout_trigger_status(app::App& app) { return scout_trigger_status(game::app_cfg_dir(app)); }

Result<ScoutTriggerInstallResult> scout_trigger_install(app::App& app) {
    return scout_trigger_install(game::backup_place(app), game::app_cfg_dir(app));
}

Status scout_trigger_uninstall(app::App& app) {
    return scout_trigger_uninstall(game::backup_place(app), game::app_cfg_dir(app));
}

void bind_scout_trigger_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("scout_trigger_status",
           [](CallContext& c) -> Reply { return Answer::value(scout_trigger_status(c.app())); });
    d.bind("scout_trigger_install",
           [](CallContext& c) -> Reply { return app::to_reply(scout_trigger_install(c.app())); });
    d.bind("scout_trigger_uninstall",
           [](CallContext& c) -> Reply { return app::to_reply(scout_trigger_uninstall(c.app())); });
}

}  // namespace qivo::scout
