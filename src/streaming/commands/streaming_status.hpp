#pragma once
// The streaming commands that read and change the tool set as a whole: the
// stored accounts' status, the streaming
// configuration, template previews and the crosshair share code.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/clients/account_status.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::commands {

// The status of the stored accounts; every account disconnected when the
// store cannot be read. Emits and writes nothing.
engine::AuthStatus streaming_get_status(app::App& app);

// Normalises the document and completes its lens price groups, saves it
// through the one configuration writer and makes it effective, brings the
// lens catalogue in line and publishes the effects status. The document as
// saved, or the store's failure text (then nothing changed).
Result<config::StreamingConfig> streaming_save_config(app::App& app, config::StreamingConfig doc);

// `tmpl` rendered with the sample values of `event` ("triple_kill" for a
// name that is no event), the streamer replaced when one is given.
std::string streaming_preview_template(std::string_view tmpl, std::string_view event,
                                       const std::optional<std::string>& streamer);

// Sets the crosshair share (the code trimmed, the profile as given or
// empty), or clears it when the code is absent or blank.
void streaming_set_crosshair_code(app::App& app, const std::optional<std::string>& code,
                                  const std::optional<std::string>& profile);

}  // namespace qivo::streaming::commands
