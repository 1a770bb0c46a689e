#pragma once
// The clean-up of the lens settings, run after every load and before every
// store: texts trimmed, numbers brought into range, empty and repeated
// entries dropped, lists cut to their limits, dangling folder references
// emptied. It never fails and reports nothing; running it twice gives what
// running it once gives. The lens code relies on what it leaves:
// - ids trimmed, non-empty and unique in their list; chat triggers in their
//   command-word form, unique, never "lenses" nor the generic trigger;
// - at most 32 price groups (none with a "fld_" id), 512 overrides (each of a
//   kept price group), 64 commands, 64 triggers of each kind, 32 folders of
//   at most 256 lens ids; the Favorites folder always present;
// - prices at most 1000000, command cooldowns at most 600 s, trigger
//   cooldowns at most 3600 s, durations within 1000..600000 ms, the
//   announcement interval within 1..1440 minutes, frame rates 30 or 60.
#include <span>
#include <string>

#include "streaming/config/lenses_config.hpp"

namespace qivo::lens {

// Trims the pick's lens id and group id.
void trim_lens_pick(LensPick& pick);

void normalize_lenses_config(LensesConfig& config);

// The lens part of the streaming configuration's seeding: the one-time face
// command and hub defaults (each once per configuration, marked by its
// flag), the clean-up above, then the checks made on every seeding against
// the names the rest of the document reserves for its own chat commands
// (`reserved_names`; empty ones are ignored, "lenses" is always reserved): a
// lens command using such a name loses it when built in and goes otherwise,
// a generic trigger using one becomes "lens", and a built-in face command is
// put back first when no built-in command is left.
void seed_lenses_config(LensesConfig& config, std::span<const std::string> reserved_names);

}  // namespace qivo::lens
