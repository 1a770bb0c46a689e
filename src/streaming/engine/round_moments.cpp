// Round moments: pistol rounds, flawless rounds, comebacks, overtime and
// match point, derived at each round end and fired through the engine.
#include <limits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::engine {

namespace {

// The deficit from which taking the lead is a comeback.
constexpr std::int64_t kComebackDeficit = 5;
// The own score one round short of winning regulation time; both teams on it
// is overtime.
constexpr std::int64_t kMatchPointScore = 12;

// enemy - own without overflow (scores come from outside).
std::int64_t deficit_of(std::int64_t own, std::int64_t enemy) {
    using Limits = std::numeric_limits<std::int64_t>;
    std::int64_t d;
    if (__builtin_sub_overflow(enemy, own, &d)) return enemy > own ? Limits::max() : Limits::min();
    return d;
}

}  // namespace

void detect_note_health(app::App& app, std::int64_t previous_health, std::int64_t health,
                        const std::optional<std::string>& phase) {
    if (phase != "live" || health >= previous_health) return;
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    std::lock_guard lock(state->round_moments.mu);
    state->round_moments.value.hurt_this_round = true;
}

bool detect_was_hurt(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state) return false;
    std::lock_guard lock(state->round_moments.mu);
    return state->round_moments.value.hurt_this_round;
}

void detect_reset_round(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    std::lock_guard lock(state->round_moments.mu);
    state->round_moments.value.hurt_this_round = false;
}

std::vector<std::string_view> detect_round_end(app::App& app, bool won, std::int64_t own_score,
                                               std::int64_t enemy_score) {
    std::vector<std::string_view> moments;
    auto state = app.states().get<StreamingState>();
    if (!state) return moments;
    {
        std::lock_guard lock(state->round_moments.mu);
        RoundMoments& m = state->round_moments.value;
        const std::int64_t deficit = deficit_of(own_score, enemy_score);
        // The first round of either half: one round played in all, or 13.
        std::int64_t played = 0;
        const bool pistol = !__builtin_add_overflow(own_score, enemy_score, &played) && (played == 1 || played == 13);
        if (pistol) moments.push_back(won ? "pistol_win" : "pistol_loss");
        if (deficit > m.largest_deficit) m.largest_deficit = deficit;
        if (won) {
            if (!m.hurt_this_round) moments.push_back("flawless");
            if (!m.comeback_fired && own_score > enemy_score && m.largest_deficit >= kComebackDeficit) {
                m.comeback_fired = true;
                moments.push_back("comeback");
            }
        }
        if (own_score == kMatchPointScore && enemy_score == kMatchPointScore && !m.overtime_fired) {
            m.overtime_fired = true;
            moments.push_back("overtime");
        } else if (own_score == kMatchPointScore && !m.match_point_fired) {
            m.match_point_fired = true;
            moments.push_back("match_point");
        }
    }
    return moments;
}

}  // namespace qivo::streaming::engine
