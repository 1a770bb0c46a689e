#include "streaming/config/streaming_config.hpp"

#include <nlohmann/json.hpp>

namespace qivo::streaming::config {

Result<StreamingConfig> streaming_config_from_json_value(const json& value) {
    return read_json<StreamingConfig>(JsonView(value));
}

json streaming_config_to_json_value(const StreamingConfig& config) { return to_json_value(config); }

std::string serialize_streaming_config(const StreamingConfig& config) { return write_json_text(config); }

StreamingConfig clone_streaming_config(const StreamingConfig& config) { return config; }

}  // namespace qivo::streaming::config

template struct qivo::RecordCodec<qivo::streaming::config::StreamingConfig>;
