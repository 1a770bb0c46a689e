#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::engine {

std::shared_ptr<StreamingState> streaming_state_new() { return std::make_shared<StreamingState>(); }

}  // namespace qivo::streaming::engine
