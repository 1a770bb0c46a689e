#include "lens/lens_obs_table.hpp"

#include <array>

// The lens hub's OBS commands: the takeover plans and takeovers.
namespace qivo::lens::obs_table {

namespace {

using Plan = LensWsTakeoverPlanArgs;
using Takeover = LensWsApplyTakeoverArgs;
constexpr Needs kLive = Needs::LiveCamera;

constexpr std::array<LensObsCommand, 8> kCommands{{
    {"lens_ws_takeover_plan", &run_lens_obs<Plan, &lens_ws_takeover_plan>},
    {"lens_ws_apply_takeover", &run_lens_obs<Takeover, &lens_ws_apply_takeover>},
    {"lens_vcam_ws_takeover_plan", &run_lens_obs<Plan, &lens_vcam_ws_takeover_plan>},
    {"lens_vcam_ws_apply_takeover", &run_lens_obs<Takeover, &lens_vcam_ws_apply_takeover, kLive>},
    {"lens_view_ws_takeover_plan", &run_lens_obs<Plan, &lens_view_ws_takeover_plan>},
    {"lens_view_ws_apply_takeover", &run_lens_obs<Takeover, &lens_view_ws_apply_takeover>},
    {"lens_bridge_ws_takeover_plan", &run_lens_obs<Plan, &lens_bridge_ws_takeover_plan>},
    {"lens_bridge_ws_apply_takeover", &run_lens_obs<Takeover, &lens_bridge_ws_apply_takeover>},
}};

}  // namespace

void bind_takeover_commands(app::Dispatcher& d) { bind_all(d, kCommands); }

}  // namespace qivo::lens::obs_table
