#pragma once
// The program's requests to Twitch's Helix interface for the streamer's
// channel: clips, polls, predictions, the stream's state and chat messages.
// Each is one blocking request on the caller's thread (10 s, a clip 15 s)
// giving its result or one error text for the user; a 429 gives
// "rate_limited:<seconds>". The viewer count is declared in viewer_counts.hpp.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "streaming/clients/twitch_records.hpp"
#include "streaming/clients/viewer_counts.hpp"

namespace qivo::app {
class App;
struct HttpResponse;
}  // namespace qivo::app

namespace qivo::streaming::chat {

// The link of a new clip of the broadcaster's live stream.
Result<std::string> twitch_create_clip(app::App& app, std::string_view access_token, std::string_view client_id,
                                       std::string_view broadcaster_id);

Status twitch_create_poll(app::App& app, std::string_view access_token, std::string_view client_id,
                          std::string_view broadcaster_id, std::string_view title,
                          const std::vector<std::string>& choices, std::int64_t duration_secs);

// The created prediction: its id and outcomes in Twitch's order.
Result<PredictionRow> twitch_create_prediction(app::App& app, std::string_view access_token,
                                               std::string_view client_id, std::string_view broadcaster_id,
                                               std::string_view title, const std::vector<std::string>& outcomes,
                                               std::int64_t window_secs);

// `status` is "LOCKED", "RESOLVED" or "CANCELED"; the winner only when given.
Status twitch_end_prediction(app::App& app, std::string_view access_token, std::string_view client_id,
                             std::string_view broadcaster_id, std::string_view prediction_id, std::string_view status,
                             const std::optional<std::string>& winning_outcome_id);

// When the user's live broadcast began (Unix seconds); none when offline or
// not given in a readable form. Asks without blocking: `done` runs on the
// app's runtime with the answer, after at most the platform time-out.
using StreamStart = Result<std::optional<std::int64_t>>;
void twitch_get_stream_started_at(app::App& app, std::string_view access_token, std::string_view client_id,
                                  std::string_view user_id, std::function<void(StreamStart)> done);

// The channel's channel-point rewards (Twitch's own order, at most the 50
// Twitch keeps), asked without blocking: `done` runs on the app's runtime.
// A refusal reads as helix_error_message gives it (Twitch says why: a
// missing permission, a channel without channel points).
using RewardList = Result<std::vector<TwitchReward>>;
void twitch_list_rewards(app::App& app, std::string_view access_token, std::string_view client_id,
                         std::string_view broadcaster_id, std::function<void(RewardList)> done);

Result<bool> twitch_is_live(app::App& app, std::string_view access_token, std::string_view client_id,
                            std::string_view user_id);

// Posts `message` verbatim into the broadcaster's chat as `sender_id`.
Status twitch_send_chat_message(app::App& app, std::string_view access_token, std::string_view client_id,
                                std::string_view broadcaster_id, std::string_view sender_id,
                                std::string_view message);

// The failure text of a refused poll or prediction request: "Twitch refused
// (HTTP <status>)", then ": " and Twitch's body as it came (cut to 600
// bytes) when there is one. The window reads Twitch's message out of it.
std::string helix_error_message(const app::HttpResponse& response);

// Helix's "started_at" form, "2024-05-01T18:30:00Z" (a fraction of a second
// is dropped), as Unix seconds; none when it does not read or passes the
// signed 64-bit range. Hours, minutes and seconds are not range-checked.
std::optional<std::int64_t> parse_rfc3339_utc(std::string_view text);

}  // namespace qivo::streaming::chat
