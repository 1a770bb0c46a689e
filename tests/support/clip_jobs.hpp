#pragma once
// Watching the fired game events through the clip hook: with Twitch clips
// on for every event, made at once, with no cooldown, a high cap and a
// stored streamer account, each event the trigger engine fires is one job
// in the clip queue (no worker takes them; take them before 64 pile up).
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_read.hpp"
#include "core/json_record.hpp"
#include "platform/settings_store.hpp"
#include "platform/shell.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::testing {

// Turns the clip settings of `config` to the ones above.
inline void clip_every_event(streaming::config::StreamingConfig& config) {
    auto& clips = config.clips;
    clips.enabled = true;
    clips.events.clear();
    for (std::size_t i = 0; i < json_enum_names_of<streaming::config::TriggerEvent>().size(); ++i)
        clips.events.push_back(static_cast<streaming::config::TriggerEvent>(i));
    clips.delay_seconds = 0;
    clips.cooldown_seconds = 0;
    clips.max_per_match = 100;
}

// Stores a usable Twitch streamer account (a plain token).
inline void store_streamer_account(const platform::Shell& shell) {
    auto store = platform::open_settings_store(shell);
    ASSERT_TRUE(store) << store.error();
    (*store)->set(streaming::engine::kStreamingStoreKey,
                  {{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "qivo_streamer"}}}});
}

// The queued clip jobs as (event name, context JSON), taken out.
inline std::vector<std::pair<std::string, std::string>> take_clip_jobs(streaming::engine::StreamingState& state) {
    std::vector<std::pair<std::string, std::string>> out;
    while (auto job = state.part<streaming::alerts::ClipParts>().clip_jobs->try_pop())
        out.emplace_back(streaming::alerts::clip_event_name(job->rank).value_or("manual"),
                         write_json_text(job->context));
    return out;
}

}  // namespace qivo::testing
