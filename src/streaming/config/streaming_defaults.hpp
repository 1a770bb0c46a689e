#pragma once
// The default streaming document and the normalisation every document goes
// through before it becomes effective or is stored: numbers into range,
// texts cut, repeated events and colliding command names removed, the
// built-in commands put back, and the one-time priming steps (each guarded
// by a flag kept in the document). It never rejects a document.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/config/list_normalizers.hpp"
#include "streaming/config/streaming_config.hpp"

namespace qivo::streaming::config {

// The document an empty JSON object reads as; not normalised yet.
StreamingConfig default_streaming_config();

// The text trimmed and cut to `max` characters; `fallback` when that is empty.
std::string trim_cut_or_default(std::string_view text, std::size_t max, std::string_view fallback);

// The events without repeats, the first of each kept in its place.
std::vector<TriggerEvent> dedupe_events(const std::vector<TriggerEvent>& events);

// The normalised document.
StreamingConfig seed_streaming_defaults(StreamingConfig config);

}  // namespace qivo::streaming::config
