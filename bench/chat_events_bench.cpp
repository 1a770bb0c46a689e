// The chat connections' per-line cost for a line that is no command:
// - a Twitch "channel.chat.message" notification: JSON parse, checks, the
//   bot look-up and the chatter record (target under 200 µs);
// - a Kick relay chat frame: parse, watch and echo checks, the chatter
//   record (target under 50 µs).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_parse.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/chat/eventsub.hpp"
#include "streaming/chat/kick_chat.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/large_streaming_document.hpp"

namespace {

using namespace qivo;
using nlohmann::json;

// Times the handling of ordinary chat lines from two platforms. BenchApp gives each benchmark an
// application with the streaming state registered and, when the large document parses, its config
// with the defaults seeded; clock and shell are declared before the application that is made from
// them. Each benchmark serialises one frame before its loop and handles that same frame on every
// pass, on a clock that is not moved.
struct BenchApp {
    ManualClock clock;
    platform::HeadlessShell shell{"app.qivo.bench", false, 0};
    app::App app{shell, web::AppContext{}, clock};
    std::shared_ptr<streaming::engine::StreamingState> state = streaming::engine::streaming_state_new(clock);

    BenchApp() {
        // Registered before the config is set, since engine_set_config is handed the application
        // and not the state.
        app.states().put(state);
        if (auto doc = streaming::config::streaming_config_from_json_value(qivo::testing::large_streaming_document()))
            streaming::engine::engine_set_config(app, streaming::config::seed_streaming_defaults(std::move(*doc)));
    }
};

// The text does not start with "!", so it is no command. The chatter is the same on every pass, so
// the figure is mostly that of someone who has already written, not of a first message.
void BM_TwitchChatLineNoCommand(benchmark::State& st) {
    BenchApp b;
    const std::string frame =
        json{{"metadata", {{"message_id", "m"}, {"message_type", "notification"}, {"message_timestamp", "2026-12-18T09:00:00Z"}}},
             {"payload",
              {{"subscription", {{"id", "s"}, {"type", "channel.chat.message"}, {"version", "1"}}},
               {"event",
                {{"broadcaster_user_id", "1001"},
                 {"chatter_user_id", "42"},
                 {"chatter_user_login", "viewer"},
                 {"chatter_user_name", "Viewer"},
                 {"message_id", "x"},
                 {"message", {{"text", "good game everyone, nice clutch"}, {"fragments", json::array()}}},
                 {"badges", {{{"set_id", "subscriber"}, {"id", "12"}, {"info", "12"}}}},
                 {"color", "#00FF00"}}}}}}
            .dump();
    for (auto _ : st) {
        // Parsed anew on every pass because the parse belongs to the cost of a line; the handler
        // below takes the parsed value, not the text.
        auto message = parse_json(frame);
        if (!message) {
            st.SkipWithError("no JSON");
            return;
        }
        streaming::chat::handle_eventsub_notification(b.app, *message);
    }
}
BENCHMARK(BM_TwitchChatLineNoCommand)->Unit(benchmark::kMicrosecond);

void BM_KickChatFrameNoCommand(benchmark::State& st) {
    BenchApp b;
    const std::string frame =
        json{{"message_id", "m"},
             {"broadcaster", {{"user_id", 7}, {"username", "kicker"}, {"channel_slug", "kicker"}}},
             {"sender",
              {{"user_id", 123456789},
               {"username", "Viewer"},
               {"channel_slug", "viewer"},
               {"identity", {{"username_color", "#FF5733"}, {"badges", {{{"text", "Sub"}, {"type", "subscriber"}}}}}}}},
             {"content", "good game everyone, nice clutch"},
             {"created_at", "2026-12-18T09:00:00Z"}}
            .dump();
    // This handler is given the raw text, so the parse is timed inside the call and needs no step
    // of its own as for Twitch.
    for (auto _ : st) streaming::chat::handle_kick_chat_frame(b.app, frame);
}
BENCHMARK(BM_KickChatFrameNoCommand)->Unit(benchmark::kMicrosecond);

}  // namespace
