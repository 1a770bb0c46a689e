// The readers and writers of the streaming configuration's records
// declared in effects_config.hpp, compiled once.
#include "streaming/config/effects_config.hpp"

template struct qivo::RecordCodec<qivo::streaming::engine::EffectsConfig>;
