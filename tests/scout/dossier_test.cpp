/*
 * Drives the dossier window through the dossier_open and dossier_close commands and checks where
 * it lands, when it is shown and what its page is told. The fixture and the application share one
 * LiveScoutState, so a test changes the scoreboard flag, the band or the cached frame there and
 * the next command reads it. Results are read back from the test shell as window position, size,
 * visibility and the events sent to the page.
 */
#include "scout/dossier.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "support/dispatch_fixture.hpp"

namespace qivo::scout {
namespace {

using platform::Monitor;

Monitor monitor(double w, double h, double scale = 1.0) { return Monitor{"screen", {0, 0}, {w, h}, scale}; }

class Dossier : public ::testing::Test {
protected:
    // dossier_open shows nothing while scoreboard_active is false, so the flag is raised here and
    // the inactive test lowers it again.
    Dossier() {
        fx_.app->states().put(state_);
        fx_.install();
        set_monitor(monitor(1920, 1080));
        create_live_scout_windows(*fx_.app);
        state_->scoreboard_active = true;
    }

    void set_monitor(const Monitor& m) {
        fx_.shell.set_monitors({m});
        fx_.shell.set_primary_monitor(m);
    }
    void place_band(std::optional<StripPlacement> band) {
        std::lock_guard lock(state_->placement_mu);
        state_->placement = band;
    }
    // The panel's left edge tells on which side of it the band lies: a band at 1500 is right of a
    // panel at 900, one at 180 is left of a panel at 700.
    void cache_panel_at(float x0) {
        ScoreboardFrame f;
        f.panel_x0 = x0;
        std::lock_guard lock(state_->frame_cache_mu);
        state_->frame_cache = f;
    }
    std::vector<std::string> players() const {
        std::vector<std::string> out;
        for (const auto& e : fx_.shell.events_to("dossier")) {
            EXPECT_EQ(e.event, "dossier:player");
            out.push_back(e.payload);
        }
        return out;
    }

    qivo::testing::DispatchFixture fx_;
    std::shared_ptr<LiveScoutState> state_ = std::make_shared<LiveScoutState>();
};

TEST_F(Dossier, GoesBesideTheStripOrCentredAndStaysOnTheMonitor) {
    struct Case {
        const char* what;
        Monitor monitor;
        std::optional<StripPlacement> band;
        std::optional<float> panel_x0;
        platform::Position at;
        platform::Size size;
    };
    // Beside a band the gap is 12: 1500 - 12 - 520 = 968 on the left, 180 + 420 + 12 = 612 on the
    // right, with y taken from the band. Centred, x is (1920 - 520) / 2 = 700 and y is (1080 -
    // 720) / 2 = 180. On the 600 high monitor y would be -60 and is held at 0. At scale 1.5 the
    // size grows to 780 by 1080 before centring.
    const Case cases[] = {
        // 1500 + 300 + 12 would run past 1920: the dossier goes left of the band.
        {"band right of the panel", monitor(1920, 1080), StripPlacement{1500, 200, 420, 500}, 900.0f, {968, 200},
         {520, 720}},
        // 600 − 300 − 12 − 520 is off the monitor: right of the band instead.
        {"band left of the panel", monitor(1920, 1080), StripPlacement{180, 150, 420, 500}, 700.0f, {612, 150},
         {520, 720}},
        {"no band yet", monitor(1920, 1080), std::nullopt, std::nullopt, {700, 180}, {520, 720}},
        {"a monitor lower than the dossier", monitor(1280, 600), std::nullopt, std::nullopt, {380, 0}, {520, 720}},
        {"scale 1.5, sizes truncated", monitor(2880, 1620, 1.5), std::nullopt, std::nullopt, {1050, 270},
         {780, 1080}},
    };
    for (const auto& c : cases) {
        set_monitor(c.monitor);
        place_band(c.band);
        // A case without panel_x0 keeps the frame cached before it, so the last three run with a
        // panel at 700 and are centred because the band is gone.
        if (c.panel_x0) cache_panel_at(*c.panel_x0);
        auto answer = fx_.shell.invoke("dossier_open", R"({"steamId64":"76561198000000001"})");
        ASSERT_TRUE(answer.ok) << answer.json;
        EXPECT_EQ(answer.json, "null");
        EXPECT_EQ(fx_.shell.position("dossier").value(), c.at) << c.what;
        EXPECT_EQ(fx_.shell.size("dossier").value(), c.size) << c.what;
        EXPECT_TRUE(fx_.shell.window("dossier")->visible) << c.what;
    }
    EXPECT_EQ(players().back(), R"({"steamId64":"76561198000000001"})");
}

TEST_F(Dossier, OpensOnlyWhileTheScoreboardIsActiveAndAlwaysClosesWithNull) {
    state_->scoreboard_active = false;
    ASSERT_TRUE(fx_.shell.invoke("dossier_open", R"({"steamId64":"1"})").ok);
    EXPECT_TRUE(players().empty()) << "no event while inactive";
    EXPECT_FALSE(fx_.shell.window("dossier")->visible);

    state_->scoreboard_active = true;
    ASSERT_TRUE(fx_.shell.invoke("dossier_open", R"({"steamId64":"1"})").ok);
    EXPECT_TRUE(fx_.shell.window("dossier")->visible);
    auto closed = fx_.shell.invoke("dossier_close");
    ASSERT_TRUE(closed.ok) << closed.json;
    EXPECT_FALSE(fx_.shell.window("dossier")->visible);
    ASSERT_TRUE(fx_.shell.invoke("dossier_close").ok);
    // The second close finds the window already hidden and still sends null. The open made while
    // inactive left no entry.
    EXPECT_EQ(players(), (std::vector<std::string>{R"({"steamId64":"1"})", R"({"steamId64":null})",
                                                   R"({"steamId64":null})"}));
}

TEST_F(Dossier, WithoutAMonitorThePageIsToldButTheWindowStaysHidden) {
    fx_.shell.set_monitors({});
    fx_.shell.set_primary_monitor(std::nullopt);
    ASSERT_TRUE(fx_.shell.invoke("dossier_open", R"({"steamId64":"5"})").ok);
    EXPECT_EQ(players(), std::vector<std::string>{R"({"steamId64":"5"})"});
    EXPECT_FALSE(fx_.shell.window("dossier")->visible);
}

TEST_F(Dossier, ASteamIdIsRequired) {
    auto answer = fx_.shell.invoke("dossier_open", "{}");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text(),
              "invalid args `steamId64` for command `dossier_open`: command dossier_open missing required key "
              "steamId64");
}

}  // namespace
}  // namespace qivo::scout
