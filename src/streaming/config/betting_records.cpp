// The readers and writers of the streaming configuration's records
// declared in betting_config.hpp, compiled once.
#include "streaming/config/betting_config.hpp"

template struct qivo::RecordCodec<qivo::streaming::betting::BettingConfig>;
