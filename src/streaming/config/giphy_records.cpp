// The readers and writers of the streaming configuration's records
// declared in giphy_config.hpp, compiled once.
#include "streaming/config/giphy_config.hpp"

template struct qivo::RecordCodec<qivo::streaming::alerts::GiphyConfig>;
