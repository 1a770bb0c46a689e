// The readers and writers of the streaming configuration's records
// declared in tickets_config.hpp, compiled once.
#include "streaming/config/tickets_config.hpp"

template struct qivo::RecordCodec<qivo::streaming::betting::TicketsConfig>;
