#pragma once
// The streamer's hands-on chat commands: a post to Twitch and Kick chat, a
// Twitch poll or prediction, the prediction's resolution, a test flash
// raffle and a clip now. Each shapes its arguments, hands the work to its
// worker and returns at once; the outcome reaches the front end later as
// "streaming:action_result".
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/commands/command_args.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::commands {

void streaming_post_manual(app::App& app, const PostManualArgs& args);
void streaming_poll_create(app::App& app, const PollCreateArgs& args);
void streaming_prediction_create(app::App& app, const PredictionCreateArgs& args);
void streaming_prediction_resolve(app::App& app, const PredictionResolveArgs& args);
// The platforms whose chat the test raffle's opening was queued for.
Result<std::vector<std::string>> streaming_test_flash_raffle(app::App& app, const std::optional<TestFlashArgs>& args);
// The clip asked of each platform: started, or why not.
std::vector<alerts::ClipStart> streaming_clip_now(app::App& app, const std::optional<ClipNowArgs>& args);

}  // namespace qivo::streaming::commands
