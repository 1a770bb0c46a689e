#pragma once
// stats.db in a temp folder plus an application on the headless shell whose
// stand-ins record their calls, so a test reads back what the statistics code
// asked of the other subsystems, in order.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/stand_in_calls.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/match_recorder.hpp"
#include "stats_fixture.hpp"

namespace qivo::stats::testing {

class LifecycleTest : public StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        app_->states().put(db_);
        app_->states().put(calls_);
    }
    void TearDown() override { app_.reset(); }

    std::vector<std::string> call_names() const {
        std::vector<std::string> names;
        for (const auto& c : calls_->calls()) names.push_back(c.name);
        return names;
    }
    // The fired moments, in order.
    std::vector<std::string> moments() const {
        std::vector<std::string> names;
        for (const auto& c : calls_->calls())
            if (c.name == "engine_fire") names.push_back(nlohmann::json::parse(c.args).at(0).get<std::string>());
        return names;
    }
    // The arguments of the only call of `name`.
    nlohmann::json args_of(std::string_view name) const {
        nlohmann::json found;
        int n = 0;
        for (const auto& c : calls_->calls())
            if (c.name == name) {
                found = nlohmann::json::parse(c.args);
                ++n;
            }
        EXPECT_EQ(n, 1) << name;
        return found;
    }

    platform::HeadlessShell shell_;
    std::unique_ptr<app::App> app_ = std::make_unique<app::App>(shell_, web::AppContext{});
    std::shared_ptr<app::StandInCalls> calls_ = std::make_shared<app::StandInCalls>();
    MatchRecorder recorder_;
};

}  // namespace qivo::stats::testing
