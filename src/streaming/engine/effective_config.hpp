#pragma once
// The effective streaming configuration as other subsystems see it. Until
// the streaming engine keeps the full document, only the lens part is
// carried, and it holds the lens settings of a document without "lenses".
#include "lens/lenses_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

struct EffectiveConfig {
    lens::LensesConfig lenses = lens::default_lenses_config();
};

// A copy of the effective streaming configuration.
EffectiveConfig engine_effective_config(app::App& app);

}  // namespace qivo::streaming::engine
