#include <gtest/gtest.h>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/roster_console.hpp"

namespace qivo::scout {
namespace {

class RosterConsoleTest : public ::testing::Test {
protected:
    RosterConsoleTest() : app_(shell_, *web::generate_context()) {
        app_.states().put(gsi_);
        app_.states().put(inbox_);
    }

    void set_state(const char* json) {
        std::lock_guard lock(gsi_->state_mu);
        gsi_->state = nlohmann::json::parse(json);
    }
    std::uint64_t accepted() {
        std::lock_guard lock(inbox_->mu);
        return inbox_->accepted;
    }

    platform::HeadlessShell shell_;
    app::App app_;
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<ConsoleStatusInbox> inbox_ = std::make_shared<ConsoleStatusInbox>();
};

TEST_F(RosterConsoleTest, MapNameComesFromTheLatestGameStateOnlyAsText) {
    struct Case {
        const char* state;
        const char* map;
    } cases[] = {
        {R"({"map": {"name": "de_ancient", "round": 3}})", "de_ancient"},
        {R"({})", ""},
        {R"({"map": "de_ancient"})", ""},
        {R"({"map": {"name": 7}})", ""},
        {R"({"map": {"mode": "competitive"}})", ""},
        {R"([1, 2])", ""},
    };
    for (const auto& c : cases) {
        set_state(c.state);
        EXPECT_EQ(current_map_name(app_), c.map) << c.state;
    }

    platform::HeadlessShell other_shell;
    app::App without_game_state(other_shell, *web::generate_context());
    EXPECT_EQ(current_map_name(without_game_state), "");
}

TEST_F(RosterConsoleTest, ABlockIsTakenOnlyForTheMapInPlay) {
    auto block = [](std::optional<std::string> map, bool with_rows = true) {
        game::ConsoleStatus s;
        s.map = std::move(map);
        if (with_rows) s.rows.push_back({"Player", 21, 2});
        return s;
    };
    set_state(R"({"map": {"name": "de_nuke"}})");
    struct Case {
        const char* what;
        game::ConsoleStatus status;
        bool taken;
    } cases[] = {
        {"same map", block("de_nuke"), true},
        {"no map in the block", block(std::nullopt), true},
        {"another map", block("de_dust2"), false},
        {"map differing in case", block("DE_NUKE"), false},
        {"no rows", block("de_nuke", false), false},
    };
    for (auto& c : cases) {
        auto before = accepted();
        roster_apply_console_status(app_, c.status);
        EXPECT_EQ(accepted() - before, c.taken ? 1u : 0u) << c.what;
    }

    set_state(R"({"map": {}})");
    roster_apply_console_status(app_, block(std::nullopt));
    EXPECT_EQ(accepted(), 2u) << "taken while no map was in play";
}

}  // namespace
}  // namespace qivo::scout
