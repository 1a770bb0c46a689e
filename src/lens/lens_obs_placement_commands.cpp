/*
 * Maps the placement and takeover-revert command names to instances of one handler template, which
 * differ in the record they read and the entry point they call. Binding walks the table once.
 */
#include "lens/lens_obs_table.hpp"

#include <array>

// The lens hub's OBS commands: the placements and the reverts of takeovers.
namespace qivo::lens::obs_table {

namespace {

using Placement = LensWsApplyPlacementArgs;
using Revert = LensWsRevertTakeoverArgs;
// Given only to the virtual camera's placement; its revert leaves it out, so the handler makes no
// readiness check there.
constexpr Needs kLive = Needs::LiveCamera;

// The size must match the rows: a missing row would leave an entry with an empty name and a null
// handler, which would still be bound.
constexpr std::array<LensObsCommand, 7> kCommands{{
    {"lens_ws_apply_placement", &run_lens_obs<Placement, &lens_ws_apply_placement>},
    {"lens_ws_revert_takeover", &run_lens_obs<Revert, &lens_ws_revert_takeover>},
    {"lens_vcam_ws_apply_placement", &run_lens_obs<Placement, &lens_vcam_ws_apply_placement, kLive>},
    {"lens_vcam_ws_revert_takeover", &run_lens_obs<Revert, &lens_vcam_ws_revert_takeover>},
    {"lens_view_ws_revert_takeover", &run_lens_obs<Revert, &lens_view_ws_revert_takeover>},
    {"lens_bridge_ws_apply_placement", &run_lens_obs<Placement, &lens_bridge_ws_apply_placement>},
    {"lens_bridge_ws_revert_takeover", &run_lens_obs<Revert, &lens_bridge_ws_revert_takeover>},
}};

}  // namespace

void bind_placement_commands(app::Dispatcher& d) { bind_all(d, kCommands); }

}  // namespace qivo::lens::obs_table
