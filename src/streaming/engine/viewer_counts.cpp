/*
 * Copies the viewer numbers out of the shared streaming state and writes such a copy as JSON text.
 */
#include "streaming/engine/viewer_counts.hpp"

#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::engine {

ViewerCounts current_viewer_counts(app::App& app) { return streaming_state(app).viewer_counts.copy(); }

std::string viewer_counts_json(const ViewerCounts& counts) { return write_json_text(counts); }

}  // namespace qivo::streaming::engine
