// The live scout on a real scoreboard: a ten-player board painted into a
// window titled "Counter-Strike 2" on a private X server, captured by the X11
// capture and read by Tesseract, through the roster scan, the rating column,
// the side reading and the test-scan command.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/tesseract_recognizer.hpp"
#include "platform/linux/x11_window_capture.hpp"
#include "scout/rating_column.hpp"
#include "scout/rating_text.hpp"
#include "scout/roster_publish.hpp"
#include "scout/roster_scan.hpp"
#include "scout/roster_state.hpp"
#include "scout/scoreboard_commands.hpp"
#include "scout/scoreboard_pass.hpp"
#include "scout/side_reading.hpp"
#include "support/published_roster.hpp"
#include "support/scoped_env.hpp"
#include "support/scoreboard_painter.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"

namespace qivo::scout {
namespace {

using qivo::testing::BoardLayout;
using qivo::testing::PaintedBoard;

// GoogleTest wants unique names of letters and digits, so the text size is cut to a whole number
// and is part of the name: 1920 x 1080 occurs twice and gives At1920x1080Text17px and
// At1920x1080Text14px.
std::string layout_name(const ::testing::TestParamInfo<BoardLayout>& info) {
    return fmt::format("At{}x{}Text{}px", info.param.width, info.param.height, static_cast<int>(info.param.text_px));
}

// Each layout gets a private X server with the painted board as the game's window, and an
// application holding the real capture, the real recognizer, a running premier match and the ten
// painted players as published roster. The tests then compare what is read with what was painted.
class LiveScoreboard : public ::testing::TestWithParam<BoardLayout> {
protected:
    void SetUp() override {
        const auto& layout = GetParam();
        // The server's screen has the size of the layout, and the board goes to its origin, so
        // positions on the screen, in the window and in the painted picture are the same numbers
        // and can be compared directly.
        x_ = std::make_unique<qivo::testing::Xvfb>(layout.width, layout.height);
        ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start: " << x_->log();
        client_ = std::make_unique<qivo::testing::XClient>(x_->display());
        board_ = qivo::testing::paint_scoreboard(layout);

        game_ = client_->picture_window(0, 0, board_.image.pixels, static_cast<std::uint16_t>(layout.width),
                                        static_cast<std::uint16_t>(layout.height));
        client_->set_title(game_, "Counter-Strike 2");
        client_->map(game_);
        // Another program's white window lies over part of the panel.
        auto cover = client_->window(static_cast<std::int16_t>(board_.cover_x),
                                     static_cast<std::int16_t>(board_.cover_y),
                                     static_cast<std::uint16_t>(board_.cover_w),
                                     static_cast<std::uint16_t>(board_.cover_h), 0xFFFFFF);
        // A new X window is stacked above its siblings, so creating this one after the game's
        // window is what puts it over the panel. The readings have to come out right all the same.
        client_->map(cover);

        auto capture = platform::X11WindowCapture::open(x_->display());
        ASSERT_TRUE(capture) << capture.error();
        // States are looked up by their type, so the capture, like the recognizer after it, is put
        // as the interface and not as the concrete class.
        app_.states().put(std::shared_ptr<platform::WindowCapture>(std::move(*capture)));
        app_.states().put(std::static_pointer_cast<platform::TextRecognizer>(recognizer_));
        {
            // The user is KorTanvil on the CT side; the side reading further down is given the
            // same name and side.
            std::lock_guard lock(gsi_->state_mu);
            *gsi_->state = nlohmann::json::parse(R"({"map": {"name": "de_ancient", "mode": "premier", "round": 4,
                "phase": "live"}, "player": {"name": "KorTanvil", "team": "CT", "activity": "playing"}})");
        }
        app_.states().put(gsi_);
        auto roster = nlohmann::json::array();
        for (const auto& p : qivo::testing::painted_players())
            roster.push_back({{"steamId64", p.steam_id64}, {"persona", p.name}, {"side", p.side},
                              {"isSelf", p.is_self}});
        qivo::testing::set_published_players(app_, roster);
    }

    // Whether the "---" of a player without a rating reads as no rating in
    // this layout: in every one, also where the engine makes a low line of
    // the short dashes ("_", "_--" at 2560 x 1440 and 1600 x 900).
    bool dash_read() const { return true; }

    // The index serves both lists: painted_players() and the row positions in board_.row_y are in
    // the same order. An id that was not painted gives nothing, which the callers treat as a
    // failure.
    std::optional<std::size_t> painted_index(std::string_view steam_id64) const {
        const auto players = qivo::testing::painted_players();
        for (std::size_t i = 0; i < players.size(); ++i)
            if (players[i].steam_id64 == steam_id64) return i;
        return std::nullopt;
    }

    // The order of these members matters. The directory has to exist before the variable points to
    // it, and since destruction runs backwards, the application with its capture and the client
    // are gone before the X server they talk to.
    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    std::unique_ptr<qivo::testing::Xvfb> x_;
    std::unique_ptr<qivo::testing::XClient> client_;
    PaintedBoard board_;
    xcb_window_t game_ = 0;
    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}};
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<platform::TesseractRecognizer> recognizer_ = std::make_shared<platform::TesseractRecognizer>();
};

TEST_P(LiveScoreboard, TheRosterScanPlacesEveryPlayerOnTheirRow) {
    std::optional<ScoreboardFrame> last;
    // The scan starts without an earlier frame and is never told to stop. Each frame it hands over
    // replaces the one before, so the checks look at the final one.
    live_scout_scan(
        app_, std::nullopt, [] { return true; },
        [&](const ScoreboardFrame& f) {
            last = f;
            return true;
        });
    ASSERT_TRUE(last) << "no frame was built";
    EXPECT_TRUE(last->complete);
    // Rows are 2.2 text heights apart, rounded to whole pixels: 17 px gives 37.4 and so 37. The
    // tolerance of half a row, 18.5 px here, is the most that still tells a row from its
    // neighbour.
    const double pitch = std::round(GetParam().text_px * 2.2);
    std::size_t placed = 0;
    for (const auto& row : last->rows) {
        // Rows without a player are passed over here; the count at the end is what catches a
        // player who was not placed.
        if (!row.steam_id64) continue;
        auto i = painted_index(*row.steam_id64);
        ASSERT_TRUE(i) << *row.steam_id64;
        ++placed;
        EXPECT_NEAR(row.y, board_.row_y[*i], pitch / 2) << row.label;
    }
    EXPECT_EQ(placed, 10u);
}

TEST_P(LiveScoreboard, TheRatingColumnAndTheSidesReadRight) {
    const auto pictures = capture_scoreboard_burst(app_, [] { return true; });
    ASSERT_FALSE(pictures.empty());
    const auto& picture = pictures.front();
    EXPECT_EQ(picture.width, GetParam().width);
    auto lines = ocr_image(*recognizer_, picture);
    ASSERT_TRUE(lines) << lines.error();

    const auto anchor = rating_column_anchor(*lines);
    ASSERT_TRUE(anchor);
    // The column is expected at 46 percent of the panel's width, give or take 12 pixels: on a
    // panel from 500 to 1500 that would be 960.
    EXPECT_NEAR(*anchor, board_.panel_left + (board_.panel_right - board_.panel_left) * 0.46, 12);

    const auto personas = roster_personas(app_);
    bool debug = false;
    auto reads = read_rating_column(*recognizer_, ReadFrame{picture, *lines}, personas, false, std::nullopt, debug);
    // Building the map keeps the first read of an id and drops repeats, so a second read of the
    // same player would go unnoticed here.
    std::map<std::string, RatingRead> by_id(reads.begin(), reads.end());
    for (const auto& p : qivo::testing::painted_players()) {
        auto it = by_id.find(p.steam_id64);
        if (!p.rating && !dash_read()) {
            // The engine reads the thin dash of this layout as "=" or "_--":
            // the player is left out, never given a rating.
            EXPECT_EQ(it, by_id.end()) << p.name;
            continue;
        }
        // A player painted with "---" must be in the map too, with an empty rating: read as
        // unrated is not the same as not read.
        ASSERT_NE(it, by_id.end()) << p.name << " has no rating read";
        EXPECT_EQ(it->second.rating, p.rating) << p.name;
    }

    // The side reading takes the lines of several frames; a single one is enough here.
    const std::vector<std::vector<OcrLine>> frames{*lines};
    const auto sides = read_side_assignment(frames, personas, "CT", "KorTanvil");
    // The user's own side is the game's; the nine others are read.
    EXPECT_EQ(sides.names, 9u);
    ASSERT_EQ(sides.resolved.size(), 9u);
    for (const auto& read : sides.resolved) {
        auto i = painted_index(read.steam_id64);
        ASSERT_TRUE(i);
        EXPECT_EQ(read.side, qivo::testing::painted_players()[*i].side) << read.steam_id64;
    }
}

TEST_P(LiveScoreboard, TheTestScanPublishesEveryRating) {
    // A roster the way the scanner leaves it: merged players, published.
    auto roster = app_.states().get<RosterState>();
    ASSERT_TRUE(roster);
    {
        // The lock is held for this block only and is released before roster_publish() is called.
        std::lock_guard lock(roster->merged_mu);
        roster->merged_players.clear();
        for (const auto& p : qivo::testing::painted_players()) {
            // No rating is filled in, so the ratings checked at the end can only come from the
            // scan.
            RosterPlayer player;
            player.steam_id64 = p.steam_id64;
            player.persona = p.name;
            player.side = p.side;
            player.is_self = p.is_self;
            roster->merged_players.push_back(std::move(player));
        }
    }
    roster_publish(app_);

    auto text = scoreboard_test_scan(app_);
    ASSERT_TRUE(text) << text.error();
    const auto record = nlohmann::json::parse(*text);
    EXPECT_EQ(record["selfRating"], 15320) << *text;

    std::lock_guard lock(roster->published_mu);
    ASSERT_EQ(roster->published_players.size(), 10u);
    for (const auto& p : roster->published_players) {
        auto i = painted_index(p.steam_id64);
        ASSERT_TRUE(i);
        const auto& painted = qivo::testing::painted_players()[*i];
        // For a player without a rating this compares two empty values; the flag on the next line
        // tells that the dash was really read and not just missed.
        EXPECT_EQ(p.cs_rating, painted.rating) << p.persona << "\n" << *text;
        EXPECT_EQ(p.cs_unranked, !painted.rating && dash_read()) << p.persona;
    }
}

// The larger and the smallest screen keep roughly the proportion of 17 px at 1080: 17 x 1440 /
// 1080 is 22.7, taken as 23, and 17 x 900 / 1080 is 14.2, taken as 14. The 14 px board at 1920 x
// 1080 is the one with small text on a large screen.
INSTANTIATE_TEST_SUITE_P(Layouts, LiveScoreboard,
                         ::testing::Values(BoardLayout{1920, 1080, 17}, BoardLayout{1920, 1080, 14},
                                           BoardLayout{2560, 1440, 23}, BoardLayout{1600, 900, 14}),
                         layout_name);

}  // namespace
}  // namespace qivo::scout
