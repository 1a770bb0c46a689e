#pragma once
// The effective streaming configuration as other subsystems see it. Until
// the streaming engine keeps the full document, only the lens part is
// carried, as its JSON text, and it reads as the defaults.
#include <string>

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// The lens part of the streaming configuration.
struct LensesConfig {
    std::string json = "{}";
};

struct EffectiveConfig {
    LensesConfig lenses;
};

// A copy of the effective streaming configuration.
EffectiveConfig engine_effective_config(app::App& app);

}  // namespace qivo::streaming::engine
