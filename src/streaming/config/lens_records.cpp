// The reader and writer of the lens records of the streaming configuration
// (its "lenses" member), compiled once.
#include "streaming/config/streaming_config.hpp"

template struct qivo::RecordCodec<decltype(qivo::streaming::config::StreamingConfig::lenses)>;
