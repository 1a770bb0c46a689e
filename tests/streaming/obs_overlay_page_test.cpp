// The OBS source page in headless Chromium at the source's 1920×1080: the
// real local server with the embedded page, the recorded game-state posts
// sent to it as the game sends them, and the betting, raffle and effects
// parts of the program broadcasting to it. What the page draws is read from
// its document and from screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "betting_fixture.hpp"
#include "core/png.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "program/game_wiring.hpp"
#include "program/lens_wiring.hpp"
#include "streaming/betting/manual_markets.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/bot/leaderboard.hpp"
#include "streaming/bot/raffle_tick.hpp"
#include "streaming/chat/eventsub.hpp"
#include "streaming/engine/effects_player.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "gif_proxy_fixture.hpp"
#include "support/chromium_pipe.hpp"
#include "support/eventually.hpp"
#include "support/http_client.hpp"
#include "support/build_paths.hpp"
#include "support/eventsub_messages.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;

constexpr const char* kGsiToken = "5f2b9c0e7a41d3886c1e0b7f94a2d615";

// Pixels of one colour (within a few steps on each channel).
std::size_t pixels_of(const std::string& png, int r, int g, int b) {
    auto image = decode_png_rgb(png);
    if (!image) return 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < image->rgb.size(); i += 3)
        if (std::abs(image->rgb[i] - r) < 8 && std::abs(image->rgb[i + 1] - g) < 8 && std::abs(image->rgb[i + 2] - b) < 8)
            ++n;
    return n;
}

// Pixels that are not fully transparent (a transparent pixel decodes as
// black once composited).
std::size_t visible_pixels(const std::string& png) {
    auto image = decode_png_rgb(png);
    if (!image) return static_cast<std::size_t>(-1);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < image->rgb.size(); i += 3)
        if (image->rgb[i] || image->rgb[i + 1] || image->rgb[i + 2]) ++n;
    return n;
}

// A first-person frame of a sunlit desert map at 1920×1080, painted on a
// canvas under the page's stage: sky, sandstone walls in perspective with a
// doorway and crates, the floor, a rifle's view model and the crosshair.
constexpr const char* kPaintGameFrame = R"JS((() => {
  const c = document.createElement("canvas");
  c.id = "game-frame";
  c.width = 1920; c.height = 1080;
  c.style.cssText = "position:fixed;inset:0;width:100vw;height:100vh;z-index:-1";
  const g = c.getContext("2d");
  const fill = (style, points) => { g.fillStyle = style; g.beginPath(); g.moveTo(points[0], points[1]);
    for (let i = 2; i < points.length; i += 2) g.lineTo(points[i], points[i + 1]); g.closePath(); g.fill(); };
  let sky = g.createLinearGradient(0, 0, 0, 560);
  sky.addColorStop(0, "#6fa3d6"); sky.addColorStop(1, "#d9e6ee");
  g.fillStyle = sky; g.fillRect(0, 0, 1920, 560);
  let floor = g.createLinearGradient(0, 520, 0, 1080);
  floor.addColorStop(0, "#b59868"); floor.addColorStop(1, "#6e5636");
  fill(floor, [0, 1080, 1920, 1080, 1920, 560, 0, 560]);
  // The walls: left, far with a doorway, right.
  fill("#c9a26b", [0, 120, 700, 330, 700, 600, 0, 900]);
  fill("#d8b47c", [700, 330, 1260, 330, 1260, 600, 700, 600]);
  fill("#b38a55", [1260, 330, 1920, 60, 1920, 960, 1260, 600]);
  fill("#2b2118", [905, 600, 905, 430, 1055, 430, 1055, 600]);
  g.fillStyle = "#2b2118"; g.beginPath(); g.arc(980, 430, 75, Math.PI, 0); g.fill();
  for (let y = 360; y < 600; y += 38) { g.fillStyle = "rgba(90,60,30,0.18)"; g.fillRect(700, y, 560, 3); }
  // Crates by the right wall.
  fill("#7a5a32", [1330, 760, 1560, 760, 1560, 560, 1330, 560]);
  fill("#94703f", [1330, 560, 1560, 560, 1600, 530, 1370, 530]);
  fill("#5f4626", [1560, 760, 1600, 720, 1600, 530, 1560, 560]);
  g.strokeStyle = "#4a361c"; g.lineWidth = 6; g.strokeRect(1345, 575, 200, 170);
  g.beginPath(); g.moveTo(1345, 575); g.lineTo(1545, 745); g.stroke();
  // The rifle's view model, bottom right.
  fill("#2e3236", [1290, 1080, 1420, 820, 1500, 790, 1920, 830, 1920, 1080]);
  fill("#474d53", [1420, 820, 1500, 790, 1720, 800, 1640, 840]);
  fill("#1d2023", [1480, 1080, 1540, 930, 1640, 940, 1600, 1080]);
  fill("#8b6b4a", [1700, 1080, 1760, 900, 1920, 880, 1920, 1080]);
  // The crosshair.
  g.fillStyle = "#39ff6a";
  g.fillRect(955, 538, 16, 4); g.fillRect(989, 538, 16, 4); g.fillRect(978, 515, 4, 16); g.fillRect(978, 549, 4, 16);
  document.body.prepend(c);
  return true;
})())JS";

// The program's local server with the game-state route and the hub, and the
// OBS page opened on it at the source's size.
struct PageOnServer {
    void start(app::App& app, const std::shared_ptr<obs::ObsHub>& hub) {
        auto fd = game::bind_gsi_listener(0, false);
        ASSERT_TRUE(fd) << fd.error();
        port = *game::local_port(*fd);
        gsi = std::make_shared<game::GsiShared>(kGsiToken, port, false);
        app.states().put(gsi);
        program::wire_game(app);
        ASSERT_TRUE(game::spawn_gsi_server(app, gsi, *fd, program::local_route_groups(app, {hub, nullptr, nullptr})));
        const std::size_t before = hub->channel.subscriber_count();
        page.emplace("http://127.0.0.1:" + std::to_string(port) + "/obs?token=" + obs::obs_hub_token(*hub),
                     std::vector<std::string>{"--window-size=1920,1080", "--hide-scrollbars"});
        if (!page->ok()) GTEST_SKIP() << "headless chromium cannot start: " << page->error();
        ASSERT_EQ(page->wait_for("!!(window.qivoObsPage && window.qivoObsPage.state().ready)", true), true);
        // The session subscribes only after its snapshot went out; what is
        // broadcast before that is not the page's.
        ASSERT_TRUE(testing::eventually([&] { return hub->channel.subscriber_count() > before; }));
    }

    std::shared_ptr<game::GsiShared> gsi;
    std::uint16_t port = 0;
    std::optional<testing::ChromiumPage> page;
};

class ObsOverlayPageTest : public BettingFixture {
protected:
    void SetUp() override {
        std::ifstream in(std::string(QIVO_SOURCE_DIR) + "/tests/game/data/gsi_sequence.json");
        ASSERT_TRUE(in) << "sequence file missing";
        posts_ = json::parse(in);
        config_.tickets.raffle_draw.enabled = true;
        config_.tickets.raffle_draw.spin_ms = 1500;
        install();
        server_.start(app_, obs_hub_);
    }
    void post(std::size_t i) {
        ASSERT_LT(i, posts_.size());
        auto reply = testing::http_request(port_, "POST", "/", posts_[i].dump());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200u);
    }
    json text(const std::string& selector) {
        return page_->evaluate("(document.querySelector('" + selector + "') || {}).textContent || ''").value_or(json());
    }
    json wait_text(const std::string& selector, const std::string& expected) {
        return page_->wait_for("(document.querySelector('" + selector + "') || {}).textContent || ''", expected);
    }
    // Saves a screenshot under docs/ when QIVO_WRITE_DOCS names the folder:
    // the page over a game picture painted behind its stage, as OBS shows
    // the source over the game capture.
    void save_doc(const std::string& name) {
        const char* docs = std::getenv("QIVO_WRITE_DOCS");
        if (!docs || !*docs) return;
        page_->evaluate(kPaintGameFrame);
        if (auto png = page_->screenshot_png())
            std::ofstream(std::filesystem::path(docs) / name, std::ios::binary) << *png;
        page_->evaluate("document.getElementById('game-frame').remove(); true");
    }

    json posts_;
    PageOnServer server_;
    std::uint16_t& port_ = server_.port;
    std::optional<testing::ChromiumPage>& page_ = server_.page;
};

// The match as the game posts it: the HUD after the first post, the round's
// bets with their pools, the bomb timer after the plant, the kill feed after
// the kills, and the settled bet.
TEST_F(ObsOverlayPageTest, TheRecordedMatchDrawsTheHudBetsBombAndKillFeed) {
    post(0);
    EXPECT_EQ(wait_text(".hud-map", "mirage"), "mirage");
    EXPECT_EQ(text(".hud-score"), "0:0");
    EXPECT_EQ(text(".hud-round"), "Round 1");
    EXPECT_EQ(text(".hud-side"), "CT");
    EXPECT_EQ(text(".hud-health"), "HP100");
    EXPECT_EQ(text(".hud-money"), "$800");

    // Freeze time of the live match opens the round's markets; chat bets
    // fill their pools.
    post(1);
    ASSERT_EQ(page_->wait_for("document.querySelectorAll('.bet-market').length > 0", true), true);
    fund("twitch", "1", 100);
    fund("twitch", "2", 100);
    fund("twitch", "3", 100);
    ASSERT_TRUE(tw("1", "!bet win 25"));
    ASSERT_TRUE(tw("2", "!bet win 10"));
    ASSERT_TRUE(tw("3", "!bet loss 40"));
    const std::string round_market = "Array.from(document.querySelectorAll('.bet-market'))"
                                     ".find(m => m.querySelector('.bet-label').textContent.startsWith('Round'))";
    EXPECT_EQ(page_->wait_for("(() => { const m = " + round_market + "; return m ? Array.from("
                              "m.querySelectorAll('.bet-option')).map(o => o.querySelector('.bet-option-label')"
                              ".textContent + '=' + o.querySelector('.bet-pool').textContent) : null; })()",
                              json::array({"Win=35", "Loss=40"})),
              json::array({"Win=35", "Loss=40"}));
    EXPECT_EQ(page_->evaluate("(" + round_market + ").querySelector('.bet-foot').textContent"), json("Pool 75"));
    // Each option's bets, counted: two on Win, one on Loss.
    EXPECT_EQ(page_->evaluate("Array.from((" + round_market + ").querySelectorAll('.bet-option small'))"
                              ".map(e => e.textContent)"),
              json::array({"2 bets", "1 bet"}));
    save_doc("obs-page.png");

    // Live, then the plant: the bomb timer counts down.
    post(2);
    EXPECT_EQ(page_->wait_for("(" + round_market + ").classList.contains('locked')", true), true);
    // Locked, it leaves the stage a little later; its result comes back.
    EXPECT_EQ(page_->wait_for("!" + round_market, true), true);
    EXPECT_EQ(text(".hud-bomb"), "");
    post(3);
    EXPECT_EQ(page_->wait_for("/^BOMB \\d{1,2}\\.\\d$/.test(document.querySelector('.hud-bomb')?.textContent || '')",
                              true),
              true);

    // Two posts with kills: two lines in the feed, the player's name and the
    // kills so far.
    post(4);
    post(5);
    EXPECT_EQ(page_->wait_for("Array.from(document.querySelectorAll('.hud-feed .kill')).map(k => k.textContent)",
                              json::array({"qivo_streamer [usp_silencer] ◎", "qivo_streamer [usp_silencer] ×3"})),
              json::array({"qivo_streamer [usp_silencer] ◎", "qivo_streamer [usp_silencer] ×3"}));
    EXPECT_EQ(text(".hud-kills"), "K3");

    // The round is over (won, defused): no bomb timer, the market settles.
    post(6);
    EXPECT_EQ(wait_text(".hud-score", "1:0"), "1:0");
    EXPECT_EQ(page_->wait_for("!!document.querySelector('.hud-bomb')", false), false);
    EXPECT_EQ(page_->wait_for("Array.from(document.querySelectorAll('.bet-result .bet-winner'))"
                              ".some(e => / Win 2 split \\d+ pts parimutuel /.test(e.textContent))",
                              true),
              true) << text(".bets");
    save_doc("obs-page-round.png");
}

// The wheel with every name of the pool as text, then its winner; markup in
// a viewer's name stays text.
TEST_F(ObsOverlayPageTest, ARaffleDrawShowsTheWheelThenTheWinner) {
    std::vector<ChatterEntry> pool;
    for (int i = 0; i < 6; ++i) pool.push_back(twitch(std::to_string(i), "viewer" + std::to_string(i)));
    pool.push_back(twitch("x", "<img src=x onerror=window.__pwned=1>"));
    ASSERT_TRUE(bot::award_raffle_winner(app_, config_, pool[2], 50, "scheduled", std::nullopt, pool, ""));
    ASSERT_EQ(page_->wait_for("document.querySelectorAll('.wheel .wheel-name').length", 7), 7);
    EXPECT_EQ(page_->evaluate("document.querySelector('.wheel .wheel-name').textContent"), json("viewer2"));
    EXPECT_EQ(page_->evaluate("document.querySelectorAll('.wheel img').length"), json(0));
    EXPECT_EQ(page_->evaluate("typeof window.__pwned"), json("undefined"));
    EXPECT_EQ(wait_text(".raffle-winner", "viewer2 wins 50 pts"), "viewer2 wins 50 pts");
}

// What tells a raffle's outcome waits for the wheel: while it spins the
// overlay shows no toast, no board line and chat has no line; when the
// program's spin ends the toast, the board and the chat line land together.
TEST_F(ObsOverlayPageTest, TheRaffleOutcomeLandsWhenTheWheelStops) {
    std::vector<ChatterEntry> pool{twitch("1", "ann"), twitch("2", "bob"), twitch("3", "cat")};
    ASSERT_TRUE(bot::award_raffle_winner(app_, config_, pool[1], 7, "scheduled", std::nullopt, pool, "bob won 7 pts"));
    ASSERT_EQ(page_->wait_for("document.querySelectorAll('.wheel .wheel-name').length", 3), 3);
    // The page's own wheel has stopped (it spins the same 1.5 s); nothing
    // else told the winner while it turned.
    ASSERT_EQ(wait_text(".raffle-winner", "bob wins 7 pts"), "bob wins 7 pts");
    EXPECT_EQ(page_->evaluate("document.querySelectorAll('.toast').length"), json(0));
    EXPECT_EQ(page_->evaluate("document.querySelectorAll('.board-row').length"), json(0));
    EXPECT_TRUE(queued().empty());

    clock_.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(page_->wait_for("Array.from(document.querySelectorAll('.toast')).map(t => t.textContent)",
                              json::array({"bobRaffle win \u00b7 7 pts"})),
              json::array({"bobRaffle win \u00b7 7 pts"}));
    EXPECT_EQ(wait_text(".board-row", "1. bob \u2014 7"), "1. bob \u2014 7");
    EXPECT_EQ(queued(), std::vector<std::string>{R"(["bob won 7 pts","raffle","twitch","bot",0])"});
}

// Two viewers who go by one name, one on Twitch and one on Kick, are told
// apart on the board by their platforms; a name no other row shares stays
// as it is.
TEST_F(ObsOverlayPageTest, TheBoardTellsApartTwoViewersOfOneName) {
    std::vector<ChatterEntry> pool{twitch("1", "Sam"), kick("2", "sam"), twitch("3", "Ann")};
    ASSERT_TRUE(bot::award_raffle_winner(app_, config_, pool[0], 7, "scheduled", std::nullopt, pool, "x"));
    clock_.advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(bot::award_raffle_winner(app_, config_, pool[1], 5, "scheduled", std::nullopt, pool, "y"));
    clock_.advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(bot::award_raffle_winner(app_, config_, pool[2], 3, "scheduled", std::nullopt, pool, "z"));
    clock_.advance(std::chrono::milliseconds(1500));
    const json want = json::array({"1. Sam (Twitch) \u2014 7", "2. sam (Kick) \u2014 5", "3. Ann \u2014 3"});
    EXPECT_EQ(page_->wait_for("Array.from(document.querySelectorAll('.board-row')).map(r => r.textContent)", want),
              want);
}

// A paid chat effect and a channel-point redemption each send the activity
// item and the notice; the overlay draws one toast for each happening, and
// the same effect bought twice still shows twice.
TEST_F(ObsOverlayPageTest, EachPaidEffectAndRedemptionShowsOneToast) {
    for (auto& spec : config_.effects.specs)
        if (spec.id == "fx_confetti") {
            spec.label = "Confetti";
            spec.class_cooldown_seconds = 0;
        }
    config::ChatCommand confetti;
    confetti.id = "id-confetti";
    confetti.name = "confetti";
    confetti.action = "fx_confetti";
    confetti.price = 5;
    config_.commands.enabled = true;
    config_.commands.list = {confetti};
    config_.giphy.enabled = false;
    config_.tickets.channel_point_triggers = {{"r1", "fx_confetti"}};
    install();
    fund("twitch", "1", 100);
    const auto say = [&](const std::string& text) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        bot::handle_chat_command(app_, {"1", "ann", text, config::PlatformId::Twitch, 0},
                                 std::shared_ptr<void>(nullptr, [done](void*) { done->set_value(); }));
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready) << text;
    };
    const std::string toasts = "Array.from(document.querySelectorAll('.toast')).map(t => t.textContent)";

    say("!confetti");
    ASSERT_EQ(payloads("streaming:notify").size(), 1u) << "the notice still goes to the window";
    EXPECT_EQ(page_->wait_for(toasts, json::array({"annConfetti \u00b7 5 pts"})), json::array({"annConfetti \u00b7 5 pts"}));
    chat::handle_eventsub_notification(
        app_, testing::eventsub_notification("r-1", "channel.channel_points_custom_reward_redemption.add",
                                             {{"user_name", "bea"}, {"reward", {{"id", "r1"}, {"title", "Party"}}}}));
    EXPECT_EQ(page_->wait_for(toasts, json::array({"annConfetti \u00b7 5 pts", "beaConfetti"})),
              json::array({"annConfetti \u00b7 5 pts", "beaConfetti"}));
    clock_.advance(std::chrono::seconds(30));  // the first confetti has played
    say("!confetti");
    ASSERT_EQ(payloads("streaming:notify").size(), 3u) << "the second confetti did not play";
    EXPECT_EQ(page_->wait_for(toasts, json::array({"annConfetti \u00b7 5 pts", "beaConfetti", "annConfetti \u00b7 5 pts"})),
              json::array({"annConfetti \u00b7 5 pts", "beaConfetti", "annConfetti \u00b7 5 pts"}));
    // Every twin has come and gone: no fourth toast follows.
    EXPECT_EQ(page_->evaluate("new Promise(r => setTimeout(() => r(" + toasts + ".length), 500))"), json(3));
}

// The board counts what was earned and follows the ledger: a raffle win
// and the streamer's grant count; a refunded price and a stake given back
// when a bet is called off do not. A result shows what chat was told, also
// for a result nobody backed. A name written right to left keeps the
// board line's order.
TEST_F(ObsOverlayPageTest, TheBoardAndTheResultsSayWhatHappened) {
    program::wire_lens(app_);
    config_.betting.manual = {manual("vs", "Who wins?", "Vitality", "Spirit", 0)};
    config_.betting.manual[0].settle = {true, std::string(betting::kResultText)};
    install();
    const std::string board = "Array.from(document.querySelectorAll('.board-row')).map(r => r.textContent)";

    ASSERT_TRUE(betting::ledger_credit_raffle(app_, config::PlatformId::Twitch, "1", "T1", 2));
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "1", "", 40, "refund", std::nullopt));
    EXPECT_EQ(call("streaming_ledger_adjust", R"({"args":{"viewerKey":"twitch:1","delta":100}})"), "ok 142");
    EXPECT_EQ(page_->wait_for(board, json::array({"1. T1 \u2014 102"})), json::array({"1. T1 \u2014 102"}));

    // Called off: the stake comes back and earns nothing.
    ASSERT_EQ(call("streaming_bet_manual_start", R"({"args":{"id":"vs"}})"), "ok null");
    ASSERT_TRUE(tw("1", "!bet 2 30"));
    ASSERT_EQ(call("streaming_bet_manual_cancel"), "ok null");
    EXPECT_EQ(balance("twitch", "1"), 142);
    (void)lines();

    // Nobody backed the winner, then one winner takes the pool.
    const std::string results = "Array.from(document.querySelectorAll('.bet-result .bet-winner')).map(r => r.textContent)";
    ASSERT_EQ(call("streaming_bet_manual_start", R"({"args":{"id":"vs"}})"), "ok null");
    ASSERT_TRUE(tw("1", "!bet 2 10"));
    ASSERT_EQ(call("streaming_bet_manual_resolve", R"({"args":{"option":"1"}})"), "ok null");
    ASSERT_EQ(call("streaming_bet_manual_start", R"({"args":{"id":"vs"}})"), "ok null");
    fund("twitch", "2", 50);
    ASSERT_TRUE(tw("1", "!bet 1 10"));
    ASSERT_TRUE(tw("2", "!bet 2 10"));
    ASSERT_EQ(call("streaming_bet_manual_resolve", R"({"args":{"option":"1"}})"), "ok null");
    std::vector<std::string> told;
    for (const auto& l : lines())
        if (l.starts_with("twitch: \U0001F3B2 Who wins?:")) told.push_back(l.substr(8));
    const std::vector<std::string> expected{"\U0001F3B2 Who wins?: Vitality wins! Nobody backed it, so nobody won.",
                                            "\U0001F3B2 Who wins?: Vitality wins! 1 winner split 20 pts"};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(page_->wait_for(results + ".slice(-2)", json(expected)), json(expected));
    // The bet's winnings count; its board is sent with the payout (T2's
    // coins were credited as earnings when the test funded them).
    EXPECT_EQ(page_->wait_for(board, json::array({"1. T1 \u2014 122", "2. T2 \u2014 50"})),
              json::array({"1. T1 \u2014 122", "2. T2 \u2014 50"}));

    // Four ahead of a right-to-left name: her line still reads rank, name,
    // amount from the left.
    const std::string rtl = "\u0645\u0631\u064a\u0645_\u0627\u0644\u0634\u0645\u0631\u064a";
    ASSERT_TRUE(betting::ledger_credit_raffle(app_, config::PlatformId::Twitch, "3", "ada", 400));
    ASSERT_TRUE(betting::ledger_credit_raffle(app_, config::PlatformId::Twitch, "4", "max", 300));
    ASSERT_TRUE(betting::ledger_credit_raffle(app_, config::PlatformId::Kick, "5", rtl, 20));
    bot::push_leaderboard_to_overlay(app_);
    ASSERT_EQ(page_->wait_for(board + ".length", 5), 5);
    EXPECT_EQ(page_->evaluate(board + "[4]"), json("5. " + rtl + " \u2014 20"));
    EXPECT_EQ(page_->evaluate(R"JS((() => {
      const row = document.querySelectorAll('.board-row')[4];
      const name = row.querySelector('bdi');
      if (!name) return "the name is not set apart";
      const box = (node) => { const r = document.createRange(); r.selectNodeContents(node); return r.getBoundingClientRect(); };
      const [rank, , amount] = row.childNodes;
      const a = box(rank), n = box(name), m = box(amount);
      return a.right <= n.left + 1 && n.right <= m.left + 1 ? "rank, name, amount" : [a.left, n.left, m.left].join(" ");
    })())JS"),
              json("rank, name, amount"));
}

// The overlay's two test buttons, as the front end calls them: the test
// alert searches a dog GIF and the page shows it (a red GIF served on
// loopback), the test effect draws on the page's canvas.
TEST_F(ObsOverlayPageTest, TheTestAlertAndTheTestEffectAreDrawn) {
    testing::FakeGifProxy proxy;
    // A 1×1 GIF of one red pixel, drawn at the alert's size.
    const std::string red_gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x00\x00\x00\x00"
                              "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
                              43);
    proxy.service().on("GET", "/dog.gif", testing::reply(200, red_gif, {{"Content-Type", "image/gif"}}));
    proxy.hits(json::array({{{"id", "d1"}, {"url", proxy.service().base() + "/dog.gif"}}}).dump());

    EXPECT_EQ(call("obs_send_test"), "ok null");
    ASSERT_EQ(page_->wait_for("(() => { const i = document.querySelector('.giphy-play img');"
                              " return !!i && i.complete && i.naturalWidth === 1; })()",
                              true),
              true);
    auto alert = page_->screenshot_png();
    ASSERT_TRUE(alert);
    EXPECT_GT(pixels_of(*alert, 255, 0, 0), 10000u) << "the test alert's GIF is drawn";
    // The window hears what the search came to once it answered.
    const std::string shown = R"({"kind":"gif","platform":"obs","ok":true,"detail":"A test GIF is on the overlay now."})";
    ASSERT_TRUE(testing::eventually([&] { return !payloads("streaming:action_result").empty(); }));
    EXPECT_EQ(payloads("streaming:action_result"), std::vector<std::string>{shown});

    // With "Show GIF alerts on the overlay" off the page shows nothing, and
    // the window is told why.
    obs_hub_->giphy_on_obs = false;
    EXPECT_EQ(call("obs_send_test"), "ok null");
    ASSERT_TRUE(testing::eventually([&] { return payloads("streaming:action_result").size() == 2; }));
    EXPECT_NE(payloads("streaming:action_result")[1].find(R"("ok":false,"detail":"A test GIF was found, but )"),
              std::string::npos)
        << payloads("streaming:action_result")[1];
    obs_hub_->giphy_on_obs = true;

    // The GIF service gone: nothing is drawn, and the window hears it.
    proxy.service().on("GET", "/giphy/search", testing::reply(502, "bad gateway"));
    EXPECT_EQ(call("obs_send_test"), "ok null");
    ASSERT_TRUE(testing::eventually([&] { return payloads("streaming:action_result").size() == 3; }));
    EXPECT_EQ(payloads("streaming:action_result")[2],
              R"({"kind":"gif","platform":"obs","ok":false,"detail":"The GIF service could not be reached, so no )"
              R"(test GIF was found: check the internet connection (and the proxy under Settings), then try again."})");

    EXPECT_EQ(call("obs_send_test_effect"), "ok true");
    ASSERT_EQ(page_->wait_for("window.qivoObsPage.state().effects", 1), 1);
    auto effect = page_->screenshot_png();
    ASSERT_TRUE(effect);
    EXPECT_GT(visible_pixels(*effect), pixels_of(*effect, 255, 0, 0) + 1000u) << "the effect draws beside the alert";
}

// The page alone with the program: no taps on the hub, so that stopping the
// program ends the page's session as a process exit would.
class ObsPageStopTest : public AccountsFixture {
protected:
    void SetUp() override {
        app_.states().put(hub_);
        server_.start(app_, hub_);
    }

    std::shared_ptr<obs::ObsHub> hub_ =
        std::make_shared<obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    PageOnServer server_;
    std::uint16_t& port_ = server_.port;
    std::optional<testing::ChromiumPage>& page_ = server_.page;
};

// The OBS test effect is drawn on the canvas and a notification as text;
// with the program stopped the page draws nothing at all.
TEST_F(ObsPageStopTest, TheTestEffectDrawsAndAStoppedProgramLeavesNothing) {
    std::ifstream in(std::string(QIVO_SOURCE_DIR) + "/tests/game/data/gsi_sequence.json");
    ASSERT_TRUE(in);
    auto reply = testing::http_request(port_, "POST", "/", json::parse(in)[0].dump());
    ASSERT_TRUE(reply && reply->status == 200u);
    ASSERT_EQ(page_->wait_for("(document.querySelector('.hud-map') || {}).textContent", "mirage"), "mirage");

    EXPECT_TRUE(obs_send_test_effect(app_));
    ASSERT_EQ(page_->wait_for("window.qivoObsPage.state().effects", 1), 1);
    auto drawn = page_->screenshot_png();
    ASSERT_TRUE(drawn);
    EXPECT_GT(visible_pixels(*drawn), 1000u);

    obs::obs_hub_broadcast(*hub_, "notify",
                           json{{"kind", "effect"}, {"user", "<b>ann</b>"}, {"label", "Confetti"}, {"amount", 5},
                                {"currency", "pts"}});
    EXPECT_EQ(page_->wait_for("(document.querySelector('.toast b') || {}).textContent", "<b>ann</b>"), "<b>ann</b>");
    EXPECT_EQ(page_->evaluate("document.querySelectorAll('.toast b *').length"), json(0));

    // The program stops: the channel's close ends its sessions, and no new
    // one starts. A session ends on the runtime's threads; the stop waits
    // for that here, since a wake-up still queued when the runtime stops
    // never runs (at the program's exit, its end closes what is left).
    hub_->channel.close();
    ASSERT_TRUE(testing::eventually([&] { return hub_->client_count.load() == 0; }, std::chrono::seconds(60)))
        << "a session outlived the channel's close";
    app_.shutdown();
    EXPECT_EQ(page_->wait_for("window.qivoObsPage.state().connected", false), false);
    auto shot = page_->screenshot_png();
    ASSERT_TRUE(shot);
    EXPECT_EQ(visible_pixels(*shot), 0u);
}

// A chat GIF that plays over the corner of the notices stays under them: the
// notice of a paid command is read over it. The notice and the leaderboard
// count the viewers' currency by its name ("1 gem"), and the board says it
// ranks what was earned.
TEST_F(ObsPageStopTest, NoticesStayOverAGifAndCountTheCurrency) {
    const std::string red_gif = "data:image/gif;base64,R0lGODlhAQABAIAAAP8AAAAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==";
    obs::obs_hub_broadcast(*hub_, "giphy_play",
                           json{{"mediaUrl", red_gif},
                                {"nonce", "n1"},
                                {"durationMs", 60000},
                                {"sizePct", 300},
                                {"placement", {{"anchor", "top-right"}}}});
    ASSERT_EQ(page_->wait_for("(() => { const g = document.querySelector('.giphy-play');"
                              " return !!g && g.style.visibility !== 'hidden'; })()",
                              true),
              true);
    obs::obs_hub_broadcast(*hub_, "notify",
                           json{{"kind", "effect"}, {"user", "ann"}, {"label", "Confetti"}, {"amount", 1},
                                {"currency", "gems"}});
    EXPECT_EQ(page_->wait_for("(document.querySelector('.toast span') || {}).textContent", "Confetti \u00b7 1 gem"),
              "Confetti \u00b7 1 gem");
    // What is drawn at the notice's middle, with every element made
    // hit-testable (the page takes no pointer input of its own).
    EXPECT_EQ(page_->evaluate(R"JS((() => {
      const t = document.querySelector('.toast').getBoundingClientRect();
      const x = t.left + t.width / 2, y = t.top + t.height / 2;
      const g = document.querySelector('.giphy-play').getBoundingClientRect();
      if (x < g.left || x > g.right || y < g.top || y > g.bottom) return "the GIF does not reach the notice";
      document.querySelectorAll('#stage, #stage *, #gifs, #gifs *').forEach((e) => (e.style.pointerEvents = 'auto'));
      const hit = document.elementFromPoint(x, y);
      return hit && hit.closest('.toast') ? "notice" : (hit ? hit.className || hit.tagName : "nothing");
    })())JS"),
              json("notice"));

    obs::obs_hub_broadcast(*hub_, "leaderboard",
                           json{{"currencyName", "gems"},
                                {"earnersSession", json::array({{{"display", "ann"}, {"amount", 1}}})}});
    EXPECT_EQ(page_->wait_for("(document.querySelector('.board-title') || {}).textContent",
                              "Most gems earned this session"),
              "Most gems earned this session");
}

}  // namespace
}  // namespace qivo::streaming::engine
