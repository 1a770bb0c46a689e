#include "streaming/engine/streaming_state.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/panic.hpp"

namespace qivo::streaming::engine {

GuardedJson::GuardedJson() : value(std::make_unique<nlohmann::json>()) {}

GuardedJson::~GuardedJson() = default;

nlohmann::json GuardedJson::copy() const {
    std::lock_guard lock(mu);
    return *value;
}

void GuardedJson::set(nlohmann::json v) {
    std::lock_guard lock(mu);
    *value = std::move(v);
}

StreamingState::StreamingState(const Clock& clock)
    : feature_parts(clock), chat_queue(std::make_shared<bot::ChatSendQueue>(clock)) {}

std::shared_ptr<StreamingState> streaming_state_new(const Clock& clock) {
    auto state = std::make_shared<StreamingState>(clock);
    state->leaderboard_session_start.store(static_cast<std::uint64_t>(unix_now_secs(clock)));
    return state;
}

StreamingState& streaming_state(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state) {
        report_panic("streaming", "the streaming state is used before it is registered");
        std::abort();
    }
    // The registry keeps the state for the life of the application.
    return *state;
}

}  // namespace qivo::streaming::engine
