// Round moments over whole score sequences, seen as the clips the trigger
// engine's clip hook queues, with the hurt flag fed as the game-state dispatcher feeds it.
#include <gtest/gtest.h>

#include <limits>

#include "engine_fixture.hpp"
#include "support/clip_jobs.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/engine/match_hooks.hpp"
#include "streaming/trigger_engine.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

class RoundMomentsTest : public EngineFixture {
protected:
    RoundMomentsTest() {
        testing::store_streamer_account(shell_);
        config::StreamingConfig cfg;
        testing::clip_every_event(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }

    // The moments fired since the last call, with the map of their context.
    Lines fired(std::string* map = nullptr) {
        Lines out;
        for (const auto& [event, context] : testing::take_clip_jobs(*state_)) {
            auto args = json::parse(context);
            out.push_back(event);
            if (map) *map = args["map"].is_string() ? args["map"].get<std::string>() : "";
        }
        return out;
    }
};

TEST_F(RoundMomentsTest, ScoreSequences) {
    struct Round {
        bool won;
        std::int64_t own, enemy;
        Lines moments;
        bool hurt = true;  // lost health in the live phase of this round
    };
    struct Case {
        const char* what;
        std::vector<Round> rounds;
    };
    const Case cases[] = {
        {"first round won unhurt", {{true, 1, 0, {"pistol_win", "flawless"}, false}}},
        {"first round won, hurt", {{true, 1, 0, {"pistol_win"}}}},
        {"round 13 lost", {{false, 6, 7, {"pistol_loss"}}}},
        {"a lost round is never flawless", {{false, 0, 1, {"pistol_loss"}, false}}},
        {"back from 2:8 to lead 9:8: comeback once",
         {{false, 2, 8, {}},
          {true, 3, 8, {}},
          {true, 4, 8, {}},
          {true, 5, 8, {"pistol_win"}},
          {true, 6, 8, {}},
          {true, 7, 8, {}},
          {true, 8, 8, {}},
          {true, 9, 8, {"comeback"}},
          {true, 10, 8, {}}}},
        {"a deficit of 4 is no comeback",
         {{false, 3, 7, {}}, {true, 4, 7, {}}, {true, 5, 7, {}}, {true, 6, 7, {"pistol_win"}}, {true, 7, 7, {}},
          {true, 8, 7, {}}}},
        {"leading after an early deficit of 5", {{false, 0, 5, {}}, {true, 6, 5, {"flawless", "comeback"}, false}}},
        {"11:12, 12:12, 12:13: overtime, then match point",
         {{false, 11, 12, {}}, {true, 12, 12, {"overtime"}}, {false, 12, 13, {"match_point"}}}},
        {"12:10 is match point once", {{true, 12, 10, {"match_point"}}, {false, 12, 11, {}}}},
        {"the enemy's match point does not count", {{false, 10, 12, {}}}},
    };
    for (const auto& c : cases) {
        engine_reset_match(app_);
        for (const auto& r : c.rounds) {
            detect_reset_round(app_);
            if (r.hurt) detect_note_health(app_, 100, 60, "live");
            fire_round_end_moments(app_, r.won, r.own, r.enemy, json::object());
            EXPECT_EQ(fired(), r.moments) << c.what << " at " << r.own << ":" << r.enemy;
        }
    }
}

TEST_F(RoundMomentsTest, OnlyADropInTheLivePhaseHurts) {
    struct Case {
        const char* what;
        std::int64_t before, after;
        std::optional<std::string> phase;
        bool hurt;
    };
    const Case cases[] = {
        {"live drop", 100, 99, "live", true},
        {"freeze time drop", 100, 50, "freezetime", false},
        {"after the round ended", 100, 50, "over", false},
        {"no phase", 100, 50, std::nullopt, false},
        {"unchanged", 80, 80, "live", false},
        {"healed", 50, 80, "live", false},
    };
    for (const auto& c : cases) {
        detect_reset_round(app_);
        detect_note_health(app_, c.before, c.after, c.phase);
        EXPECT_EQ(detect_was_hurt(app_), c.hurt) << c.what;
    }
    // Damage taken in freeze time still gives a flawless round, with the
    // context of the state passed in.
    detect_reset_round(app_);
    detect_note_health(app_, 100, 50, "freezetime");
    std::string map;
    fire_round_end_moments(app_, true, 2, 0, json{{"map", {{"name", "de_nuke"}}}});
    EXPECT_EQ(fired(&map), Lines{"flawless"});
    EXPECT_EQ(map, "de_nuke");
    // The match reset clears the flag with the rest.
    detect_note_health(app_, 100, 50, "live");
    engine_reset_match(app_);
    EXPECT_FALSE(detect_was_hurt(app_));
}

TEST_F(RoundMomentsTest, ScoresFromOutsideNeverOverflow) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    fire_round_end_moments(app_, false, kMin, kMax, json::object());
    fire_round_end_moments(app_, true, kMax, kMin, json::object());
    EXPECT_EQ(fired(), (Lines{"flawless", "comeback"}));
}

}  // namespace
}  // namespace qivo::streaming::engine
