#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::engine {

EffectiveConfig engine_effective_config(app::App&) { return {}; }

}  // namespace qivo::streaming::engine
