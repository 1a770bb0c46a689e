// The readers and writers of the streaming configuration's records
// declared in hub_config.hpp, compiled once.
#include "streaming/config/hub_config.hpp"

template struct qivo::RecordCodec<qivo::streaming::config::HubConfig>;
