// A streamer's evening in the real program's window on a private X server,
// against loopback peers of Twitch (its API, identity service, EventSub and
// clips), Kick and the Kick token service, and a real OBS Studio: the
// streamer signs in to both platforms, connects OBS and places the overlay
// in a scene, makes a rule, opens the match bet and grants coins; the game
// posts a whole match in its own order; viewers use a command, bet, enter a
// flash raffle; a clip is made. The test then reads, message by message,
// what each chat got, what the overlay page in OBS's browser source showed
// (headless Chromium at that address), what Activity shows, and, after a
// restart on the same data folder, what Activity and the recent bet results
// show of what stats.db holds.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "probe_script.hpp"
#include "probe_steps.hpp"
#include "probed_program.hpp"
#include "stats/stats_db.hpp"
#include "support/chromium_pipe.hpp"
#include "support/eventsub_peer.hpp"
#include "support/eventually.hpp"
#include "support/http_client.hpp"
#include "support/hub_peer.hpp"
#include "support/loopback_server.hpp"
#include "support/obs_studio.hpp"
#include "support/obs_studio_requests.hpp"
#include "support/scripted_service.hpp"
#include "support/twitch_sign_in.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kStoryGsiToken = "3c8e1f0a9b7d2e64c5a1f8b03d9e7c26";
constexpr const char* kStorySteamId = "76561198000000042";
constexpr const char* kStoryObsPassword = "qivo-story-password";
// The streamer's channel on Twitch, as the EventSub chat lines name it.
constexpr const char* kStreamerId = "1001";
constexpr const char* kStreamerLogin = "streamer";

// One competitive match on Mirage as the game posts it: each round's
// freeze time, live phase, kills and end; the last round ends with
// "gameover" at the old score and the final score one post later.
class StoryMatch {
public:
    explicit StoryMatch(std::uint16_t port) : port_(port) {}

    void post(const json& body) const {
        auto reply = testing::http_request(port_, "POST", "/", body.dump());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
    }
    json state(const std::string& map_phase, int round, const json& round_block) const {
        return {{"auth", {{"token", kStoryGsiToken}}},
                {"provider", {{"name", "Counter-Strike 2"}, {"appid", 730}, {"steamid", kStorySteamId}}},
                {"map", {{"mode", "competitive"}, {"name", "de_mirage"}, {"phase", map_phase}, {"round", round},
                         {"team_ct", {{"score", own_}}}, {"team_t", {{"score", enemy_}}}}},
                {"round", round_block},
                {"player", {{"steamid", kStorySteamId}, {"name", "streamer"}, {"team", "CT"}, {"activity", "playing"},
                            {"state", {{"health", health_}, {"money", 800}, {"round_kills", round_kills_},
                                       {"round_killhs", 0}}},
                            {"match_stats", {{"kills", kills_}, {"assists", 0}, {"deaths", deaths_}, {"mvps", mvps_},
                                             {"score", kills_ * 2}}}}}};
    }
    void warmup() { post(state("warmup", 0, json::object())); }
    // Round `r` (counted from 1) up to its last kill: freeze time, live,
    // then `kills` kills one post each.
    void play(int r, int kills) {
        round_kills_ = 0;
        health_ = 100;
        post(state("live", r - 1, {{"phase", "freezetime"}}));
        post(state("live", r - 1, {{"phase", "live"}}));
        for (int k = 0; k < kills; ++k) {
            ++round_kills_;
            ++kills_;
            post(state("live", r - 1, {{"phase", "live"}}));
        }
    }
    // Its end: won by the user's team (CT) or not; `last` ends the match.
    void end(int r, bool won, bool last) {
        const json over = {{"phase", "over"}, {"win_team", won ? "CT" : "T"}};
        if (!won) {
            health_ = 0;
            ++deaths_;
        } else if (round_kills_ > 0) {
            ++mvps_;
        }
        if (last) {
            post(state("gameover", r, over));
            (won ? own_ : enemy_) += 1;
            post(state("gameover", r, over));
            return;
        }
        (won ? own_ : enemy_) += 1;
        post(state("live", r, over));
    }
    void round(int r, int kills, bool won, bool last = false) {
        play(r, kills);
        end(r, won, last);
    }

private:
    std::uint16_t port_;
    int own_ = 0, enemy_ = 0, kills_ = 0, deaths_ = 0, mvps_ = 0, round_kills_ = 0, health_ = 100;
};

// The streamer's page helpers: a view of the Streaming area, and rows of
// the tables as text.
constexpr const char* kStoryHelpers = R"JS(
    const streamingView = async (id) => {
      await openArea("streaming");
      await click('.streaming-area .tabs button[data-view="' + id + '"]');
    };
    const cells = (row) => Array.from(row.querySelectorAll("td")).map((td) => td.textContent.trim());
    const activity = () => ({
      feed: $$("#activity-feed tbody tr").map((r) => r.querySelector(".user").textContent + " | " + r.querySelector(".effect").textContent),
      journal: $$("#journal-rows tbody tr").map((r) => r.querySelector(".user").textContent + " | " + r.querySelector(".what").textContent +
        " | " + r.querySelector(".delta").textContent),
      empty: textOf("#activity-empty"),
    });
    const recentResults = () => $$("#bets-results-list tbody tr").map(cells);
    // A click that names what it waited for when it is not there.
    const press = (selector) => click(selector).catch(() => { throw new Error("nothing to click at " + selector); });
    // Presses `button` until its outcome `outcome` starts with `done`: after
    // a failure (OBS on a loaded machine can miss the program's budget for
    // its answer) the user presses it again, up to five times. The failures
    // met on the way go into `failures`.
    const pressUntilDone = async (button, outcome, done, failures) => {
      await press(button);
      await until(() => {
        if (textOf(outcome).startsWith(done)) return true;
        if (!$(outcome + ".failed") || $(button).disabled) return false;
        failures.push(textOf(outcome));
        if (failures.length >= 5) return true;
        $(button).click();
        return false;
      }, 300000);
    };
    // The in-app confirmation: its question, then its confirming button.
    const accept = async () => {
      await until(() => $("#confirm-dialog button.confirm"));
      const question = textOf("#confirm-question");
      $("#confirm-dialog button.confirm").click();
      return question;
    };
    const choose = (selector, value) => {
      $(selector).value = value;
      $(selector).dispatchEvent(new Event("change", { bubbles: true }));
    };
)JS";

// What the overlay page keeps of its stage: each new text of its bet,
// raffle and notice panels, in order.
constexpr const char* kWatchStage = R"JS((() => {
  window.storySeen = [];
  const last = {};
  const look = () => {
    for (const part of ["bets", "raffle", "toasts"]) {
      const e = document.querySelector("." + part);
      const text = e ? e.innerText.replace(/\s+/g, " ").trim() : "";
      if (text !== (last[part] || "")) {
        last[part] = text;
        if (text) window.storySeen.push(part + ": " + text);
      }
    }
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  look();
  return true;
})())JS";

class StreamerStory : public testing::ProbedProgram {
protected:
    StreamerStory() {
        // Twitch's sign-in by code: the code, then "pending" at the first
        // poll and the token at the next, with the scopes the program
        // asked for, as Twitch answers.
        twitch_.on("POST", "/oauth2/device", [this](const testing::SeenRequest& r) {
            scopes_ = testing::SeenRequest{"POST", "/?" + r.body, {}, {}}.query_value("scopes").value_or("");
            return testing::twitch_device_code_reply("dc-story", "QIVO-5150", 1);
        });
        twitch_.on("POST", "/oauth2/token", [this](const testing::SeenRequest&) {
            if (++token_polls_ == 1) return testing::twitch_json_reply(400, R"({"status":400,"message":"authorization_pending"})");
            json scopes = json::array();
            for (std::size_t at = 0; at < scopes_.size();) {
                const auto space = std::min(scopes_.find(' ', at), scopes_.size());
                if (space > at) scopes.push_back(scopes_.substr(at, space - at));
                at = space + 1;
            }
            return testing::twitch_json_reply(200, json{{"access_token", "tok-story"},
                                                        {"refresh_token", "ref-story"},
                                                        {"expires_in", 14400},
                                                        {"scope", scopes},
                                                        {"token_type", "bearer"}}
                                                       .dump());
        });
        // The users: the signed-in streamer, or a viewer by login.
        twitch_.on("GET", "/helix/users", [](const testing::SeenRequest& r) {
            const auto login = r.query_value("login");
            std::string id = kStreamerId, name = kStreamerLogin;
            if (login == "viewer_one") id = "501", name = "viewer_one";
            if (login == "viewer_two") id = "502", name = "viewer_two";
            if (login && id == kStreamerId && *login != kStreamerLogin)
                return testing::twitch_json_reply(200, R"({"data":[]})");
            return testing::twitch_json_reply(
                200, json{{"data", {{{"id", id}, {"login", name}, {"display_name", name}, {"broadcaster_type", "affiliate"}}}}}
                         .dump());
        });
        twitch_.on("POST", "/helix/eventsub/subscriptions",
                   testing::twitch_json_reply(202, R"({"data":[{"id":"sub-1","status":"enabled","type":"channel.chat.message"}]})"));
        // The channel's channel-point rewards.
        twitch_.on("GET", "/helix/channel_points/custom_rewards",
                   testing::twitch_json_reply(200, R"({"data":[{"id":"rw-tint","title":"Tint the screen","cost":300,"is_enabled":true}]})"));
        twitch_.on("POST", "/helix/clips",
                   testing::twitch_json_reply(202, R"({"data":[{"id":"StoryClip","edit_url":"https://clips.twitch.tv/StoryClip/edit"}]})"));
        twitch_.on("GET", "/helix/clips", [this](const testing::SeenRequest&) {
            return testing::twitch_json_reply(
                200, json{{"data", {{{"id", "StoryClip"}, {"url", twitch_.clips_base() + "/StoryClip"}, {"title", "story"}}}}}.dump());
        });
        // Kick's sign-in through the token service: waiting, then signed in.
        proxy_.a.on("GET", "/kick/poll", [this](const testing::SeenRequest&) {
            if (++kick_polls_ == 1) return testing::twitch_json_reply(200, R"({"status":"pending"})");
            return testing::twitch_json_reply(200, R"({"status":"authorized","accessToken":"kick-tok","refreshToken":"kick-ref",)"
                                                   R"("expiresIn":3600,"username":"kicker","userId":"7"})");
        });
    }
    ~StreamerStory() override { eventsub_.stop(); }

    // The settings the streamer kept from an earlier evening: the game link,
    // the coins switched on with no rule yet, a priced command, a flash
    // raffle on the triple kill (the effects switch that runs it left off,
    // as it is at first), the match bet's defaults (the round and survive
    // bets off), clips posted to chat.
    static json stored() {
        const json hype = {{"id", "hype"},     {"name", "hype"},           {"responseTemplate", "HYPE for the streamer!"},
                           {"action", "fx_confetti"}, {"price", 20},       {"cooldownSeconds", 0},
                           {"userCooldownSeconds", 0}, {"permission", "everyone"}, {"enabled", true}};
        const json card = {{"event", "triple_kill"}, {"enabled", true}, {"keyword", "triple"}, {"windowSecs", 10},
                           {"amount", 50},           {"cooldownSecs", 0}};
        return {{"gsi", {{"token", kStoryGsiToken}, {"installed", false}, {"port", 42775}}},
                {"steam", {{"steamId", kStorySteamId}}},
                {"streamingConfig",
                 {{"automationEnabled", true},
                  {"rules", json::array()},
                  {"outputs", {{"twitch", true}, {"kick", true}}},
                  {"commands", {{"enabled", true}, {"list", {hype}}}},
                  {"clips", {{"enabled", false}, {"postLink", true}}},
                  {"tickets",
                   {{"enabled", true},
                    {"currencyName", "coins"},
                    {"raffleDraw", {{"enabled", true}, {"spinMs", 1500}}},
                    {"flashRaffles", {{"enabled", true}, {"maxPerMatch", 1}, {"minEntrants", 1}, {"triggers", {card}}}}}},
                  // Set up once already (the first start's defaults taken).
                  {"betting",
                   {{"enabled", true}, {"primed", true}, {"round", {{"enabled", false}}}, {"survive", {{"enabled", false}}}}}}}};
    }

    testing::EnvChange story_env() {
        testing::EnvChange env = desktop_env(tmp_, x_.display());
        env.set["QIVO_PAGE_PROBE_SCRIPT"] = (tmp_ / "probe.js").string();
        env.set["HOME"] = home().string();
        env.set["QIVO_PROBE_TWITCH_BASE"] = twitch_.base();
        env.set["QIVO_PROBE_TWITCH_EVENTSUB_BASE"] = eventsub_.url();
        env.set["QIVO_PROBE_KICK_BASE"] = kick_.base();
        env.set["QIVO_PROBE_KICK_PROXY_BASE"] = proxy_.a.base();
        env.set["QIVO_PROBE_HUB_BASE"] = hub_register_.url("");
        return env;
    }
    // Starts the program with `steps`; with `settings`, on that settings
    // file, else on the one the last run left.
    bool run(const std::string& steps, const std::optional<json>& settings) {
        if (x_.display().empty()) return false;
        fs::create_directories(store_file().parent_path());
        fs::create_directories(home());
        if (settings) testing::write_file(store_file(), settings->dump());
        testing::write_file(tmp_ / "probe.js", testing::probe_script(std::string(kStoryHelpers) + steps));
        qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, story_env());
        return true;
    }
    void stop_program() {
        qivo_->signal(SIGTERM);
        ASSERT_EQ(qivo_->wait(20s), 0) << qivo_->err();
        qivo_.reset();
    }

    // The chat messages the program sent to Twitch and to Kick, in order.
    std::vector<std::string> twitch_chat() const {
        std::vector<std::string> out;
        for (const auto& b : twitch_.bodies("POST", testing::FakeTwitch::kChatPath)) out.push_back(b.value("message", ""));
        return out;
    }
    std::vector<std::string> kick_chat() const {
        std::vector<std::string> out;
        for (const auto& b : kick_.bodies("POST", testing::FakeKick::kChatPath)) out.push_back(b.value("content", ""));
        return out;
    }
    // The viewer hub: a socket of its own, or down (its registration then
    // refused with the hub's reason).
    void hub_up(bool up) {
        std::lock_guard lock(hub_mu_);
        if (!up) {
            hub_socket_.reset();
            return;
        }
        hub_socket_.emplace();
        hub_ws_ = hub_socket_->url("/");
    }
    bool hub_ready() {
        std::lock_guard lock(hub_mu_);
        return hub_socket_ && hub_socket_->ready();
    }
    std::size_t hub_registrations() const { return hub_register_.requests().size(); }
    // The hub's messages in a chat, and the chat without them.
    static bool about_hub(const std::string& m) { return m.find("hub page") != std::string::npos || m.find("/@streamer") != std::string::npos; }
    static std::vector<std::string> hub_lines(const std::vector<std::string>& chat) {
        std::vector<std::string> out;
        for (const auto& m : chat)
            if (about_hub(m)) out.push_back(m);
        return out;
    }
    static std::vector<std::string> without_hub(const std::vector<std::string>& chat) {
        std::vector<std::string> out;
        for (const auto& m : chat)
            if (!about_hub(m)) out.push_back(m);
        return out;
    }

    // Waits until Twitch got a message that `text` is part of; else what
    // each chat got.
    ::testing::AssertionResult twitch_got(const std::string& text, std::chrono::seconds within = 60s) const {
        const bool got = testing::eventually([&] {
            for (const auto& m : twitch_chat())
                if (m.find(text) != std::string::npos) return true;
            return false;
        }, within);
        if (got) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Twitch never got \"" << text << "\"; Twitch got "
                                             << json(twitch_chat()).dump(1) << "\nKick got " << json(kick_chat()).dump(1);
    }

    testing::FakeTwitch twitch_;
    testing::FakeKick kick_;
    testing::FakeKickProxy proxy_;
    testing::EventSubPeer eventsub_;
    std::mutex hub_mu_;
    std::optional<testing::PythonHubPeer> hub_socket_;
    std::string hub_ws_;
    testing::LoopbackHttpServer hub_register_{[this](const testing::SeenRequest&) {
        std::lock_guard lock(hub_mu_);
        if (!hub_socket_) return testing::twitch_json_reply(503, R"({"ok":false,"error":"The hub is restarting"})");
        return testing::twitch_json_reply(200, json{{"ok", true}, {"wsUrl", hub_ws_}}.dump());
    }};
    std::string scopes_;
    std::atomic<int> token_polls_{0}, kick_polls_{0};
};

// The whole evening, then the restart.
TEST_F(StreamerStory, AnEveningOnStreamReachesEachChatTheOverlayAndActivityAndSurvivesARestart) {
    if (*QIVO_OBS_TEST_SOURCES == '\0') {
        GTEST_SKIP() << "the tests' OBS module was not built: libobs-dev is missing (scripts/setup.sh --test)";
    }
    testing::ObsStudio studio(std::string(kStoryObsPassword), QIVO_OBS_TEST_SOURCES);
    if (!studio.ready()) GTEST_SKIP() << studio.why_not();
    testing::ObsStudioRequests obs(studio.port(), std::string(kStoryObsPassword));
    obs.make_scene("Gameplay");
    hub_up(true);
    if (!hub_ready()) GTEST_SKIP() << "the hub peer could not start (python3-websockets)";
    testing::ProbeSteps steps;
    const json login = {{"host", "127.0.0.1"}, {"port", studio.port()}, {"password", kStoryObsPassword}};
    if (!run(steps.script() + "    const obs = " + login.dump() + ";\n" + R"JS(
    await note("port", (await q.invoke("gsi_status")).port);
    // Twitch by code, Kick through the token service.
    await streamingView("accounts");
    await press("#twitch-streamer-sign-in");
    await until(() => textOf("#twitch-user-code") === "QIVO-5150");
    const code = textOf("#twitch-user-code");
    await until(() => textOf("#twitch-streamer-login") === "streamer" && textOf("#twitch-flow-text"), 80000);
    const twitch = textOf("#twitch-flow-text");
    await press("#kick-sign-in");
    await until(() => textOf("#kick-login") === "kicker" && textOf("#kick-flow-text"), 80000);
    await note("accounts", { code, twitch, kick: textOf("#kick-flow-text"), bar: textOf("#status-accounts") });

    // OBS: the connection saved and tested, the overlay placed in the scene.
    await openArea("obs");
    await type("#obs-host", obs.host);
    await type("#obs-port", String(obs.port));
    await type("#obs-password", obs.password);
    await press("#obs-save");
    await until(() => textOf("#obs-conn-outcome").startsWith("Saved"));
    // The scenes are read back before the next step picks one.
    const failures = [];
    await pressUntilDone("#obs-test", "#obs-conn-outcome", "Connected", failures);
    const tested = textOf("#obs-conn-outcome");
    if (!tested.startsWith("Connected")) throw new Error("OBS was never connected: " + JSON.stringify(failures));
    await until(() => $('.hud-scene[data-scene="Gameplay"]'));
    for (const box of $$(".hud-scene")) if (box.checked !== (box.dataset.scene === "Gameplay")) box.click();
    await pressUntilDone("#hud-apply", "#scenes-outcome", "The HUD is in", failures);
    await until(() => textOf("#obs-url"));
    await note("obs", { tested, placed: textOf("#scenes-outcome"), url: textOf("#obs-url"), failures });

    // A rule for the match won, with its chat message.
    await streamingView("rules");
    await until(() => $("#rules-event"));
    $("#rules-event").value = "match_win";
    $("#rules-event").dispatchEvent(new Event("change", { bubbles: true }));
    await press("#rules-add");
    await type("#rules-new-messageTemplate", "GG on {map}! We won {score}.");
    await press("#rules-new-save");
    await until(() => !$("#rules-new"));
    const rules = (await q.invoke("streaming_get_config")).rules.map((r) => ({ event: r.event, messageTemplate: r.messageTemplate, enabled: r.enabled }));

    // The match bet opens by itself.
    await openArea("betting");
    await press('.betting-area .tabs button[data-view="settings"]');
    await until(() => $('#betting-match-form[data-ready="1"]'));
    // (A save is there to press only once the form was changed.)
    const wasOn = $("#betting-match-form-match-enabled").checked;
    if (!wasOn) {
      await press("#betting-match-form-match-enabled");
      await press("#betting-match-form-save");
      await until(() => textOf("#betting-match-form-outcome").startsWith("Saved"));
    }
    const match = (await q.invoke("streaming_get_config")).betting.match;

    // Coins for two viewers, by their chat names.
    await press('.betting-area .tabs button[data-view="ledger"]');
    const grants = [];
    for (const [handle, amount] of [["viewer_one", "500"], ["viewer_two", "300"]]) {
      await type("#ledger-grant-handle", handle);
      await type("#ledger-grant-amount", amount);
      await press("#ledger-grant-button");
      await until(() => textOf("#ledger-grant-outcome").includes(handle));
      grants.push(textOf("#ledger-grant-outcome"));
    }
    await note("setup", { rules, wasOn, match: { enabled: match.enabled, lockRound: match.lockRound }, grants });

    // The flash raffle is set up, but the effects switch that runs it is
    // off: the raffle's settings say so, their link leads to the switch.
    await streamingView("activity");
    await until(() => textOf("#effects-state") && $("#effects-off"));
    const activityOff = { state: textOf("#effects-state"), note: textOf("#effects-off") };
    await streamingView("tickets");
    await until(() => $("#flash-effects-off"));
    const flashNote = textOf("#flash-effects-off");
    await press("#flash-effects-off .effects-switch-go");
    await until(() => document.activeElement && document.activeElement.id === "effects-switch-enabled");
    const view = $(".streaming-area .tabs button[aria-selected=\"true\"]")?.dataset.view ?? "";
    const label = document.activeElement.closest("label")?.textContent.trim() ?? "";
    await press("#effects-switch-enabled");
    await press("#effects-switch-save");
    await until(() => textOf("#effects-switch-outcome").startsWith("Saved"));
    const effectsOn = (await q.invoke("streaming_get_config")).effects.enabled;
    await streamingView("tickets");
    await until(() => $("#flash-section"));
    const flashNoteAfter = !!$("#flash-effects-off");
    await streamingView("activity");
    await until(() => textOf("#effects-state"));
    await note("effects", { activityOff, flashNote, view, label, effectsOn, flashNoteAfter,
      activityOn: textOf("#effects-state"), activityNoteAfter: !!$("#effects-off") });

    // A channel-point reward mapped to an effect, beside the effects, while
    // the chat reader is connected.
    await until(() => textOf("#rewards-count"), 60000);
    await press("#rewards-add");
    await until(() => $('#rewards-new[data-ready="1"]') && $("#rewards-new-rewardId"));
    choose("#rewards-new-rewardId", "rw-tint");
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    choose("#rewards-new-action", "fx_screen_tint");
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    await press("#rewards-new-save");
    await until(() => !$("#rewards-new") && $$("#rewards .entry-name").some((e) => e.textContent === "Tint the screen"));
    await note("reward", { count: textOf("#rewards-count"), stored: (await q.invoke("streaming_get_config")).tickets.channelPointTriggers });

    // The match is played (the test posts it and the chat); then a clip.
    await step();
    await streamingView("engage");
    await press("#clip-now");
    await until(() => !$("#clip-now").disabled && textOf("#clip-outcome"), 90000);
    await note("clip", textOf("#clip-outcome"));
    // A test flash raffle asks first; its outcome names the chats its
    // opening reached.
    choose("#flash-event", "triple_kill");
    await press("#flash-test");
    const flashAsked = await accept();
    await until(() => textOf("#raffles-outcome"), 60000);
    await note("flash_test", { asked: flashAsked, outcome: textOf("#raffles-outcome") });
    await step();

    // The hub link came back by itself; nothing is held any more.
    await openArea("hub");
    await until(() => textOf("#hub-state") === "Connected", 240000);
    await note("hub", { state: textOf("#hub-state"), link: textOf("#hub-link-state"), held: !!$("#hub-announce-held") });

    // What Activity and the recent results show.
    await streamingView("activity");
    await until(() => $$("#journal-rows tbody tr").length >= 8 && $$("#activity-feed tbody tr").length >= 3);
    const seen = activity();
    await openArea("betting");
    await press('.betting-area .tabs button[data-view="bets"]');
    await until(() => $("#bets-results-list"));
    await note("activity", { ...seen, results: recentResults() });
)JS",
             stored()))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json port = note("port");
    ASSERT_TRUE(port.is_number()) << qivo_->err();

    // Signed in to both, by the peers' own flows.
    const json accounts = note("accounts");
    ASSERT_TRUE(accounts.is_object()) << qivo_->err();
    EXPECT_EQ(accounts["code"], "QIVO-5150");
    EXPECT_EQ(accounts["twitch"], "Signed in as streamer.");
    EXPECT_EQ(accounts["kick"], "Signed in to Kick as kicker.");
    EXPECT_EQ(accounts["bar"], "Twitch streamer \u00b7 Kick kicker");
    EXPECT_GE(token_polls_.load(), 2) << "the code was polled while Twitch said the user had not entered it";
    EXPECT_NE(scopes_.find("user:write:chat"), std::string::npos) << scopes_;
    EXPECT_NE(scopes_.find("clips:edit"), std::string::npos) << scopes_;

    // OBS connected; the overlay is OBS's browser source in the scene.
    const json obs_view = note("obs");
    ASSERT_TRUE(obs_view.is_object());
    EXPECT_TRUE(obs_view["tested"].get<std::string>().starts_with("Connected to OBS (obs-websocket 5.")) << obs_view;
    EXPECT_TRUE(obs_view["placed"].get<std::string>().starts_with("The HUD is in 1 scene now")) << obs_view;
    bool in_scene = false;
    for (const auto& item : obs.items("Gameplay")) in_scene |= item.source == "Qivo HUD";
    EXPECT_TRUE(in_scene);
    const std::string source_url = obs.settings("Qivo HUD").value("url", "");
    EXPECT_EQ(source_url, obs_view["url"]) << "OBS shows the address the window gives";

    const json setup = note("setup");
    ASSERT_TRUE(setup.is_object()) << qivo_->err();
    EXPECT_EQ(setup["rules"], json::array({{{"event", "match_win"}, {"messageTemplate", "GG on {map}! We won {score}."},
                                            {"enabled", true}}}));
    EXPECT_EQ(setup["match"], (json{{"enabled", true}, {"lockRound", 3}}));
    ASSERT_EQ(setup["grants"].size(), 2u) << setup;
    EXPECT_EQ(setup["grants"][0], "Granted 500 coins to viewer_one (Twitch): balance 500 coins.");
    EXPECT_EQ(setup["grants"][1], "Granted 300 coins to viewer_two (Twitch): balance 300 coins.");

    // The effects switch: off at first and said so where the flash raffle
    // is set up, its link led to it, and switched on there.
    const json effects = note("effects");
    ASSERT_TRUE(effects.is_object()) << qivo_->err();
    EXPECT_EQ(effects["activityOff"]["state"], "Off") << effects;
    EXPECT_EQ(effects["activityOff"]["note"],
              "Viewers' effect commands in chat, channel-point redemptions, the timed raffle, pokes and flash raffles do not run while "
              "the effects switch is off. Turn effects on under Features")
        << effects;
    EXPECT_EQ(effects["flashNote"],
              "Flash raffles do not open on game moments while the effects switch is off. Turn effects on under Features")
        << effects;
    EXPECT_EQ(effects["view"], "features") << effects;
    EXPECT_TRUE(effects["label"].get<std::string>().starts_with("Effects and raffles on")) << effects;
    EXPECT_EQ(effects["effectsOn"], true) << effects;
    EXPECT_EQ(effects["flashNoteAfter"], false) << effects;
    EXPECT_EQ(effects["activityOn"], "On") << effects;
    EXPECT_EQ(effects["activityNoteAfter"], false) << effects;

    const json reward = note("reward");
    ASSERT_TRUE(reward.is_object()) << qivo_->err();
    EXPECT_EQ(reward["count"], "Twitch lists 1 reward.") << reward;
    EXPECT_EQ(reward["stored"], json::parse(R"([{"rewardId":"rw-tint","action":"fx_screen_tint"}])")) << reward;

    // The overlay page as OBS's browser source loads it.
    testing::ChromiumPage page(source_url, {"--window-size=1920,1080", "--hide-scrollbars"});
    if (!page.ok()) GTEST_SKIP() << "headless chromium cannot start: " << page.error();
    ASSERT_EQ(page.wait_for("!!(window.qivoObsPage && window.qivoObsPage.state().ready)", true), true);
    ASSERT_EQ(page.evaluate(kWatchStage), json(true));

    // The chat reader is subscribed before anybody speaks.
    ASSERT_TRUE(testing::eventually([&] { return !twitch_.requests("POST", "/helix/eventsub/subscriptions").empty(); }, 60s))
        << qivo_->err();
    // The reward mapped while connected is subscribed on the same
    // connection, and a viewer's redemption of it is heard.
    const std::string redemption = "channel.channel_points_custom_reward_redemption.add";
    const auto subscribed = [&] {
        std::vector<std::string> types;
        for (const auto& b : twitch_.bodies("POST", "/helix/eventsub/subscriptions")) types.push_back(b.value("type", ""));
        return types;
    };
    ASSERT_TRUE(testing::eventually([&] { return subscribed().size() >= 2; }, 60s)) << json(subscribed()).dump();
    const auto made = subscribed();
    EXPECT_EQ(std::count(made.begin(), made.end(), "channel.chat.message"), 1)
        << "no reconnect subscribed the chat again: " << json(made).dump();
    EXPECT_EQ(std::count(made.begin(), made.end(), redemption), 1) << json(made).dump();
    eventsub_.send(testing::eventsub_notification(
        "n-redeem", redemption,
        {{"broadcaster_user_id", kStreamerId}, {"user_name", "viewer_two"}, {"reward", {{"id", "rw-tint"}, {"title", "Tint the screen"}}}}));

    // The hub was connected; it restarts: the link drops, its next try is
    // refused, and the link waits its shortest pause again (it had
    // connected). While it is down a viewer asks for the hub page, and the
    // match starts.
    ASSERT_TRUE(testing::eventually([&] { return hub_registrations() >= 1; }, 120s)) << qivo_->err();
    // (Only this thread replaces the hub's socket; the registration reads it.)
    ASSERT_TRUE(hub_socket_->wait_for([](const std::string& t) { return t.ends_with(R"("type":"snapshot"})"); }, 120s))
        << hub_socket_->log();
    const std::size_t hub_tries = hub_registrations();
    hub_up(false);
    ASSERT_TRUE(testing::eventually([&] { return hub_registrations() > hub_tries; }, 60s)) << "tried again after the drop";
    eventsub_.chat("502", "viewer_two", "!hub");
    ASSERT_TRUE(twitch_got("the hub page isn't up right now"));

    StoryMatch game(port.get<std::uint16_t>());
    ASSERT_NO_FATAL_FAILURE(game.warmup());
    ASSERT_NO_FATAL_FAILURE(game.play(1, 0));
    // The hub is back; the link finds it at its next try.
    hub_up(true);
    // Round 1: the match bet opens at its freeze time; a viewer buys the
    // priced command, both bet.
    ASSERT_TRUE(twitch_got("Match bet OPEN")) << qivo_->err();
    eventsub_.chat("501", "viewer_one", "!hype");
    ASSERT_TRUE(twitch_got("viewer_one used !hype"));
    eventsub_.chat("501", "viewer_one", "!betmatch win 200");
    ASSERT_TRUE(twitch_got("@viewer_one bet 200"));
    eventsub_.chat("502", "viewer_two", "!betmatch loss 100");
    ASSERT_TRUE(twitch_got("@viewer_two bet 100"));
    const json pooled = page.wait_for(
        "Array.from(document.querySelectorAll('.bet-market .bet-option')).map(o => o.querySelector('.bet-option-label')"
        ".textContent + '=' + o.querySelector('.bet-pool').textContent)",
        json::array({"Win=200", "Loss=100"}));
    EXPECT_EQ(pooled, json::array({"Win=200", "Loss=100"}));
    ASSERT_NO_FATAL_FAILURE(game.end(1, true, false));
    // Round 2: a triple kill; at its end a flash raffle opens, a viewer
    // enters and wins.
    ASSERT_NO_FATAL_FAILURE(game.round(2, 3, true));
    ASSERT_TRUE(twitch_got("TRIPLE KILL RAFFLE!")) << qivo_->err();
    eventsub_.chat("501", "viewer_one", "!triple");
    ASSERT_TRUE(twitch_got("in the flash raffle", 60s)) << qivo_->err();
    // Round 3: the match bet locks at its freeze time; a late bet is told so.
    ASSERT_NO_FATAL_FAILURE(game.play(3, 0));
    EXPECT_EQ(page.wait_for("(document.querySelector('.bet-market .bet-foot') || {}).textContent || ''", "Locked"), "Locked");
    eventsub_.chat("502", "viewer_two", "!betmatch win 50");
    ASSERT_TRUE(twitch_got("@viewer_two no bet is open right now"));
    ASSERT_NO_FATAL_FAILURE(game.end(3, false, false));
    // The rest of the match: won 13 : 4.
    const std::set<int> lost{6, 9, 12};
    for (int r = 4; r <= 17; ++r) ASSERT_NO_FATAL_FAILURE(game.round(r, lost.contains(r) ? 0 : 1, !lost.contains(r), r == 17));
    ASSERT_TRUE(twitch_got("GG on de_mirage!")) << qivo_->err();
    ASSERT_TRUE(twitch_got("Will we win this match?: Win wins!"));
    steps.release(1);

    const json clip = note("clip");
    ASSERT_TRUE(clip.is_string()) << qivo_->err();
    EXPECT_NE(clip.get<std::string>().find(twitch_.clips_base() + "/StoryClip"), std::string::npos) << clip;
    ASSERT_TRUE(twitch_got("/StoryClip"));
    // Kick got its messages by now too: the settle came before the clip.
    ASSERT_TRUE(testing::eventually([&] { return without_hub(kick_chat()).size() >= 5; }, 30s)) << json(kick_chat()).dump();
    // The test flash raffle: asked first, opened in both chats, a viewer
    // enters, and both chats are told who won.
    const json flash_test = note("flash_test");
    ASSERT_TRUE(flash_test.is_object()) << qivo_->err();
    EXPECT_EQ(flash_test["asked"],
              "The test flash raffle is real: it posts its opening in your live chats on Twitch and Kick, viewers who type its keyword "
              "enter, and when it closes the winner is paid in your viewers' currency and named in those chats. Run it?")
        << flash_test;
    EXPECT_EQ(flash_test["outcome"], "The test flash raffle is open: its opening was posted in Twitch chat and Kick chat.")
        << flash_test;
    eventsub_.chat("502", "viewer_two", "!triple");
    ASSERT_TRUE(twitch_got("@viewer_two won 50 coins", 60s)) << qivo_->err();
    ASSERT_TRUE(testing::eventually([&] { return without_hub(kick_chat()).size() >= 8; }, 30s)) << json(kick_chat()).dump();
    steps.release(2);

    // The hub link came back; the match start's announcement, held while
    // the hub was down, went to both chats once it was up.
    const json hub = note("hub", 300s);
    ASSERT_TRUE(hub.is_object()) << qivo_->err();
    EXPECT_EQ(hub["state"], "Connected") << hub;
    EXPECT_EQ(hub["link"], "Connected: your viewers' hub page is up.") << hub;
    EXPECT_EQ(hub["held"], false) << hub;
    const std::string hub_page = "\U0001F4FA Watch my live CS2 match + stats and join in \u2192 https://qivo.app/@streamer";
    ASSERT_TRUE(twitch_got(hub_page, 60s));
    ASSERT_TRUE(testing::eventually([&] { return hub_lines(kick_chat()).size() >= 1; }, 60s)) << json(kick_chat()).dump();
    EXPECT_EQ(hub_lines(twitch_chat()),
              (std::vector<std::string>{"\U0001F4FA @viewer_two the hub page isn't up right now \u2014 try again in a bit!", hub_page}))
        << json(twitch_chat()).dump(1);
    EXPECT_EQ(hub_lines(kick_chat()), std::vector<std::string>{hub_page}) << json(kick_chat()).dump(1);

    // Twitch's chat, message by message.
    const std::string clip_link = twitch_.clips_base() + "/StoryClip";
    const std::string test_flash_open = "\U0001F3B0 TRIPLE KILL RAFFLE! Type !triple in the next 10s to win 50 coins!";
    const std::string test_flash_won = "\U0001F389 @viewer_two won 50 coins in the flash raffle (1 entered)!";
    const std::vector<std::string> twitch_want{
        "\U0001F3B2 Match bet OPEN \u2014 !betmatch win 100 / !betmatch loss 100 \u00b7 closes at round 3",
        "viewer_one used !hype (-20 coins) \u2014 480 coins left",
        "@viewer_one bet 200 coins on Win \u2014 pool now 200 vs 0",
        "@viewer_two bet 100 coins on Loss \u2014 pool now 200 vs 100",
        "\U0001F3B0 TRIPLE KILL RAFFLE! Type !triple in the next 10s to win 50 coins!",
        "\U0001F389 @viewer_one won 50 coins in the flash raffle (1 entered)!",
        "@viewer_two no bet is open right now \u2014 wait for the next one!",
        "GG on de_mirage! We won 13-4.",
        "\U0001F3B2 Will we win this match?: Win wins! 1 winner split 300 coins",
        "\U0001F3AC Clip: " + clip_link,
        test_flash_open,
        test_flash_won,
    };
    // The rest of each chat, in order (the hub's lines came when the link
    // did, asserted above).
    const auto twitch_got_all = without_hub(twitch_chat());
    EXPECT_EQ(twitch_got_all, twitch_want) << json(twitch_chat()).dump(1);
    for (const auto& b : twitch_.bodies("POST", testing::FakeTwitch::kChatPath))
        EXPECT_EQ(b.value("broadcaster_id", ""), kStreamerId) << b;
    // Kick's chat: the channel's announcements, a flash raffle's winner
    // (it was opened there too); replies to a Twitch viewer stay on Twitch.
    const std::vector<std::string> kick_want{
        "\U0001F3B2 Match bet OPEN \u2014 !betmatch win 100 / !betmatch loss 100 \u00b7 closes at round 3",
        "\U0001F3B0 TRIPLE KILL RAFFLE! Type !triple in the next 10s to win 50 coins!",
        "\U0001F389 @viewer_one won 50 coins in the flash raffle (1 entered)!",
        "GG on de_mirage! We won 13-4.",
        "\U0001F3B2 Will we win this match?: Win wins! 1 winner split 300 coins",
        // Kick has no clip interface: "Clip now" asks the channel's clip bot.
        "!clip",
        test_flash_open,
        test_flash_won,
    };
    const auto kick_got_all = without_hub(kick_chat());
    EXPECT_EQ(kick_got_all, kick_want) << json(kick_chat()).dump(1);

    // What the overlay showed, in order of its panels' changes.
    const json stage = page.evaluate("window.storySeen").value_or(json());
    ASSERT_TRUE(stage.is_array()) << stage;
    const auto shown = [&](const std::string& text) {
        for (const auto& s : stage)
            if (s.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(shown("bets: Will we win this match? Win 200 1 bet Loss 100 1 bet Pool 300")) << stage.dump(1);
    EXPECT_TRUE(shown("bets: Will we win this match? Win 200 1 bet Loss 100 1 bet Locked")) << stage.dump(1);
    EXPECT_TRUE(shown("Type !triple to win 50 coins")) << stage.dump(1);
    EXPECT_TRUE(shown("viewer_one wins 50 coins")) << stage.dump(1);
    // The draw's wheel comes before its winner is named.
    for (const auto& s : stage) {
        const std::string text = s;
        if (text.find("wins 50 coins") == std::string::npos) continue;
        EXPECT_NE(text.find("\u25bc"), std::string::npos) << "the winner shown before the wheel: " << stage.dump(1);
        break;
    }
    // The result as chat was told it.
    EXPECT_TRUE(shown("\U0001F3B2 Will we win this match?: Win wins! 1 winner split 300 coins")) << stage.dump(1);
    // One toast for the paid effect, though both its notice and its activity item came.
    EXPECT_TRUE(shown("toasts: viewer_one Confetti burst \u00b7 20 coins")) << stage.dump(1);
    EXPECT_FALSE(shown("Confetti burst \u00b7 20 coins viewer_one Confetti burst")) << stage.dump(1);
    EXPECT_TRUE(shown("toasts: viewer_one")) << stage.dump(1);

    // Activity: what happened on stream and every coin moved; the result.
    const json seen = note("activity");
    ASSERT_TRUE(seen.is_object()) << qivo_->err();
    EXPECT_EQ(seen["feed"], json::array({"viewer_two twitch | won a raffle", "viewer_one twitch | won a raffle",
                                         "viewer_one twitch | used Confetti burst", "viewer_two twitch | redeemed Screen tint"}))
        << seen;
    const json journal_want = json::array({
        "viewer_two twitch | raffle prize | +50",
        "viewer_one twitch | won a bet | +300",
        "viewer_one twitch | raffle prize | +50",
        "viewer_two twitch | bet on \u201cLoss\u201d | -100",
        "viewer_one twitch | bet on \u201cWin\u201d | -200",
        "viewer_one twitch | used !hype | -20",
        "viewer_two twitch | grant by the streamer | +300",
        "viewer_one twitch | grant by the streamer | +500",
    });
    EXPECT_EQ(seen["journal"], journal_want) << seen;
    const json result_want = json::array({json::array({"Will we win this match?", "Win", "1 winner", "300", "300"})});
    EXPECT_EQ(seen["results"], result_want) << seen;

    // What stats.db holds once the program is gone.
    ASSERT_NO_FATAL_FAILURE(stop_program());
    {
        auto db = stats::open_stats_db(store_file().parent_path());
        ASSERT_TRUE(db) << db.error();
        auto lock = (*db)->lock();
        auto& conn = lock.conn();
        std::vector<std::string> moves;
        auto entries = conn.prepare("SELECT viewer_key, delta, reason FROM ledger_entry ORDER BY id DESC");
        ASSERT_TRUE(entries) << entries.error();
        ASSERT_TRUE(entries->for_each_row([&](const SqliteRow& r) {
            moves.push_back(r.text(0).value_or("") + " " + std::to_string(r.int64(1).value_or(0)) + " " + r.text(2).value_or(""));
        }));
        EXPECT_EQ(moves, (std::vector<std::string>{"twitch:502 50 raffle", "twitch:501 300 bet-win", "twitch:501 50 raffle",
                                                   "twitch:502 -100 bet:loss",
                                                   "twitch:501 -200 bet:win", "twitch:501 -20 hype", "twitch:502 300 admin",
                                                   "twitch:501 500 admin"}));
        EXPECT_EQ(conn.query_int64("SELECT COUNT(*) FROM bet_result").value_or(-1), 1);
        EXPECT_EQ(conn.query_int64("SELECT COUNT(*) FROM matches").value_or(-1), 1);
        EXPECT_EQ(conn.query_int64("SELECT score_self FROM matches").value_or(-1), 13) << "the final score, one post after gameover";
    }

    // The next evening: the same data folder.
    const std::size_t twitch_before = twitch_chat().size(), kick_before = kick_chat().size();
    ASSERT_TRUE(run(R"JS(
    await streamingView("activity");
    await until(() => $$("#journal-rows tbody tr").length >= 8);
    const seen = activity();
    await openArea("betting");
    await click('.betting-area .tabs button[data-view="bets"]');
    await until(() => $("#bets-results-list"));
    await note("after_restart", { ...seen, results: recentResults() });
)JS",
                    std::nullopt));
    const json after = note("after_restart");
    ASSERT_TRUE(after.is_object()) << qivo_->err();
    EXPECT_EQ(after["journal"], journal_want) << after;
    EXPECT_EQ(after["results"], result_want) << after;
    // The feed of this run starts empty: it lists what happens on stream
    // while the program runs; the coins moved are the journal above.
    EXPECT_EQ(after["feed"], json::array()) << after;
    EXPECT_FALSE(after["empty"].get<std::string>().empty()) << after;
    // A restart posts nothing to either chat.
    EXPECT_EQ(twitch_chat().size(), twitch_before) << json(twitch_chat()).dump(1);
    EXPECT_EQ(kick_chat().size(), kick_before) << json(kick_chat()).dump(1);
}

}  // namespace
}  // namespace qivo
