// The post handler end to end: a recorded match sequence posted to the real
// server on loopback, with the events to the front end and the calls into
// the other subsystems checked post by post; then the handler's rules one by
// one.
#include "game/gsi_post.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "app/app.hpp"
#include "core/json_parse.hpp"
#include "support/call_record.hpp"
#include "support/obs_tap.hpp"
#include "game/event_context.hpp"
#include "game/gsi_server.hpp"
#include "game/highlight_log.hpp"
#include "game/http_server.hpp"
#include "platform/headless/headless_shell.hpp"
#include "plain_gsi_merge.hpp"
#include "program/game_wiring.hpp"
#include "scout/roster_state.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/betting/betting_state.hpp"
#include "streaming/bot/engagement.hpp"
#include "support/clip_jobs.hpp"
#include "support/eventually.hpp"
#include "support/http_client.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo::game {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

constexpr const char* kPostToken = "5f2b9c0e7a41d3886c1e0b7f94a2d615";  // the token of the recorded posts
constexpr const char* kOwn = "76561198012345678";
constexpr const char* kMate = "76561198087654321";

json recorded_sequence() {
    return json::parse(testing::read_file(std::string(QIVO_SOURCE_DIR) + "/tests/game/data/gsi_sequence.json").value_or(""));
}

class GsiPostFixture : public ::testing::Test {
protected:
    GsiPostFixture()
        : data_home_("XDG_DATA_HOME", tmp_.path().c_str()),
          runtime_dir_("XDG_RUNTIME_DIR", tmp_.path().c_str()),
          app_(shell_, *web::generate_context(), clock_) {
        program::wire_game(app_);
        app_.states().put(highlights_);
        app_.states().put(streaming_);
        app_.states().put(obs_hub_);
        testing::store_streamer_account(shell_);
        // Effects paused in tense moments, so that the flags' changes show
        // as published statuses.
        pause_effects(false, true);
    }

    void pause_effects(bool in_ranked, bool in_tense) {
        streaming::config::StreamingConfig config;
        config.effects.enabled = true;
        config.effects.pause_in_ranked = in_ranked;
        config.effects.pause_in_tense = in_tense;
        testing::clip_every_event(config);
        std::lock_guard lock(streaming_->config_cache.mu);
        streaming_->config_cache.value = std::move(config);
    }

    void make_gsi(std::string token, std::uint16_t port = 42775) {
        gsi_ = std::make_shared<GsiShared>(std::move(token), port, false);
        app_.states().put(gsi_);
    }

    // Betting on, with the three automatic markets; no chat is signed in.
    void enable_betting() {
        std::lock_guard lock(streaming_->config_cache.mu);
        auto& c = *streaming_->config_cache.value;
        c.automation_enabled = c.tickets.enabled = c.betting.enabled = true;
        c.betting.round.enabled = c.betting.survive.enabled = c.betting.match.enabled = true;
        c.betting.match.lock_round = 3;
    }
    // The open or locked markets as "id phase".
    Lines markets() {
        Lines out;
        auto snap = streaming::betting::streaming_bet_state(app_);
        for (const auto& m : snap->markets) out.push_back(m.id + " " + m.phase);
        return out;
    }

    // The front-end events since the last call: "name payload" ("gsi:state"
    // and "streaming:bet_state" alone: their payloads are whole states).
    Lines new_events() {
        auto all = shell_.events();
        Lines out;
        for (std::size_t i = seen_events_; i < all.size(); ++i)
            out.push_back(all[i].event == "gsi:state" || all[i].event == "streaming:bet_state"
                              ? all[i].event
                              : all[i].event + " " + all[i].payload);
        seen_events_ = all.size();
        return out;
    }

    // The clips queued so far, noted among the calls in their place (before
    // the overlay message that follows them).
    void note_clip_jobs() {
        for (auto& [name, context] : testing::take_clip_jobs(*streaming_))
            calls_->record("clip", json::array({name, json::parse(context)}).dump());
    }

    // The hook calls since the last call, in order: the overlay messages as
    // "~type", the fired triggers as "engine_fire name" (seen as the clip the
    // trigger engine's clip hook queued; their contexts are kept in fired_);
    // the rest with their arguments. The engine's first read of its
    // configuration seeds the lens price groups, which is not shown.
    Lines new_hooks() {
        note_clip_jobs();
        Lines out;
        for (const auto& c : calls_->calls()) {
            json args = json::parse(c.args);
            if (c.name == "obs") {
                out.push_back("~" + args["type"].get<std::string>());
            } else if (c.name == "clip") {
                out.push_back("engine_fire " + args[0].get<std::string>());
                fired_.emplace_back(args[0].get<std::string>(), args[1].dump());
            } else if (c.name == "auto_start_poll" || c.name == "record_raffle_moment") {
                continue;  // the engine's other hooks
            } else {
                out.push_back(c.text());
            }
        }
        calls_->clear();
        return out;
    }

    // What every accepted post of the own player calls first.
    static Lines common() { return {"~gsi_state"}; }
    static Lines cat(Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    testing::TempDir tmp_;
    testing::ScopedEnv data_home_;
    testing::ScopedEnv runtime_dir_;  // the scout log
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_;
    std::shared_ptr<qivo::testing::CallRecord> calls_ = std::make_shared<qivo::testing::CallRecord>();
    // A listening overlay page: its messages line up with the hook calls.
    std::shared_ptr<streaming::obs::ObsHub> obs_hub_ =
        std::make_shared<streaming::obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    testing::ObsTap obs_tap_{*obs_hub_, [this](const std::string& text) {
                                 note_clip_jobs();
                                 calls_->record("obs", text);
                             }};
    std::shared_ptr<HighlightState> highlights_ = std::make_shared<HighlightState>();
    std::shared_ptr<streaming::engine::StreamingState> streaming_ = streaming::engine::streaming_state_new();
    std::shared_ptr<GsiShared> gsi_;
    std::size_t seen_events_ = 0;
    std::vector<std::pair<std::string, std::string>> fired_;  // trigger, context JSON
};

class GsiPostOverLoopback : public GsiPostFixture {
protected:
    void SetUp() override {
        auto fd = bind_gsi_listener(0, false);
        ASSERT_TRUE(fd.has_value()) << fd.error();
        port_ = *local_port(*fd);
        make_gsi(kPostToken, port_);
        app_.states().put(roster_);
        ASSERT_TRUE(spawn_gsi_server(app_, gsi_, *fd, {}));
    }

    scout::RosterSession roster_session() {
        std::lock_guard lock(roster_->session_mu);
        return roster_->session;
    }

    unsigned post(const json& body) {
        auto r = testing::http_request(port_, "POST", "/", body.dump());
        EXPECT_TRUE(r.has_value());
        if (!r) return 0;
        EXPECT_EQ(r->body, "");
        return r->status;
    }

    std::uint16_t port_ = 0;
    std::shared_ptr<scout::RosterState> roster_ = std::make_shared<scout::RosterState>();
};

TEST_F(GsiPostOverLoopback, RecordedMatchSequence) {
    enable_betting();
    const std::string port = std::to_string(port_);
    const std::string usp = R"({"name":"weapon_usp_silencer","type":"Pistol","isScoped":false,"isReloading":false,)";
    const Lines round_over;  // clips are made at once: none is pending
    const Lines freeze = {"~gsi_round"};
    const std::string effects_on =
        R"(overlay:effects_status {"suspended":false,"reason":null,"calm":false,"panic":false})";
    const std::string effects_tense =
        R"(overlay:effects_status {"suspended":true,"reason":"tense","calm":false,"panic":false})";

    struct Step {
        const char* what;
        Lines events;
        Lines hooks;
        // The flash-raffle moments of the round after the post, where checked.
        std::optional<Lines> moments = std::nullopt;
    };
    const Step steps[] = {
        {"warm-up, first post: a new match for the roster",
         {R"(gsi:connection {"status":"connected","port":)" + port + "}", "gsi:state",
          R"(roster:status {"status":"populating","message":null})",
          R"(roster:updated {"players":[],"hasApiKey":false,"fetchedAt":1700000000,"confirmed":false})", effects_on,
          R"(gsi:weapon {"name":"weapon_knife","type":"Knife","isScoped":false,"isReloading":false,"ammoClip":0,"ammoClipMax":0,"lowAmmo":false})"},
         cat(cat({"~gsi_connection"}, common()), {"~effects_status"})},
        {"freeze time; the match goes live",
         {"gsi:state", R"(gsi:round {"phase":"freezetime"})", "streaming:bet_state", "streaming:bet_state",
          "gsi:weapon " + usp + R"("ammoClip":12,"ammoClipMax":12,"lowAmmo":false})"},
         cat(cat(common(), freeze), {"~bet_state", "~bet_state"})},
        {"live", {"gsi:state", R"(gsi:round {"phase":"live"})", "streaming:bet_state"},
         cat(common(), {"~gsi_round", "~bet_state"})},
        {"bomb planted", {"gsi:state", effects_tense, "overlay:effect_clear null", R"(gsi:bomb {"state":"planted"})"},
         cat(common(), {"~effects_status", "~effect_clear", "~gsi_bomb", "engine_fire bomb_planted"})},
        {"bomb planted again, a headshot kill", {"gsi:state", R"(gsi:kill {"roundKills":1,"headshot":true})"},
         cat(common(), {"~gsi_kill"})},
        {"triple kill, low on ammo",
         {"gsi:state", R"(gsi:kill {"roundKills":3,"headshot":false})",
          R"(highlight:saved {"killCount":3,"situation":"triple","map":"de_mirage"})",
          "gsi:weapon " + usp + R"("ammoClip":2,"ammoClipMax":12,"lowAmmo":true})"},
         cat(common(), {"~gsi_kill", "engine_fire triple_kill"}), Lines{"triple_kill"}},
        {"defused, round won, MVP",
         {"gsi:state", effects_on, R"(gsi:round {"phase":"over"})", "streaming:bet_state", "streaming:bet_state",
          R"(gsi:bomb {"state":"defused"})",
          R"(gsi:mvp {"mvps":1})"},
         cat(cat(common(),
                 {"~effects_status", "~gsi_round", "engine_fire round_win", "~bet_state", "~bet_state",
                  "engine_fire pistol_win", "engine_fire flawless", "~gsi_bomb", "engine_fire bomb_defused",
                  "engine_fire mvp"}),
             round_over),
         // The round's moments (the triple kill and this post's own) were
         // taken by the end of round that closes the post.
         Lines{}},
        {"still over", {"gsi:state"}, cat(common(), round_over), Lines{}},
        {"freeze time of round 2",
         {"gsi:state", R"(gsi:round {"phase":"freezetime"})", "streaming:bet_state",
          R"(gsi:weapon {"name":"weapon_m4a1_silencer","type":"Rifle","isScoped":false,"isReloading":false,"ammoClip":20,"ammoClipMax":20,"lowAmmo":false})"},
         cat(cat(common(), freeze), {"~bet_state"})},
        {"live", {"gsi:state", R"(gsi:round {"phase":"live"})", "streaming:bet_state"},
         cat(common(), {"~gsi_round", "~bet_state"})},
        {"died",
         {"gsi:state", "gsi:death {}"},
         {"~gsi_state", "engine_fire death"}},
        {"spectating a teammate: the roster learns of them and publishes",
         {R"(roster:status {"status":"populating","message":null})",
          R"(roster:updated {"players":[],"hasApiKey":false,"fetchedAt":1700000000,"confirmed":false})",
          std::string(R"(gsi:teammate {"steamid":")") + kMate + R"(","team":"CT"})", "gsi:state"},
         common()},
        {"spectating an enemy", {"gsi:state"}, common()},
        {"round lost, still spectating the teammate: nothing new for the roster",
         {std::string(R"(gsi:teammate {"steamid":")") + kMate + R"(","team":"CT"})", "gsi:state",
          R"(gsi:round {"phase":"over"})", "streaming:bet_state", "streaming:bet_state"},
         cat(cat(common(), {"~gsi_round", "engine_fire round_loss", "~bet_state", "~bet_state"}),
             round_over)},
    };

    json sequence = recorded_sequence();
    ASSERT_EQ(sequence.size(), std::size(steps));
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + steps[i].what);
        ASSERT_EQ(post(sequence[i]), 200u);
        EXPECT_EQ(new_events(), steps[i].events);
        EXPECT_EQ(new_hooks(), steps[i].hooks);
        if (steps[i].moments) {
            std::lock_guard lock(streaming_->part<streaming::bot::EngagementParts>().engage_state.mu);
            EXPECT_EQ(streaming_->part<streaming::bot::EngagementParts>().engage_state.value.round_moments, *steps[i].moments);
        }
    }
    {
        std::lock_guard lock(streaming_->part<streaming::alerts::ClipParts>().clip_schedule.mu);
        EXPECT_EQ(streaming_->part<streaming::alerts::ClipParts>().clip_schedule.value.round_counter, 2u) << "one round per freeze time";
    }
    // Both rounds' markets were settled; the match market stays open, and
    // the death is marked until the next freeze time.
    EXPECT_EQ(markets(), Lines{"m-1 open"});
    {
        std::lock_guard lock(streaming_->part<streaming::betting::BettingParts>().betting_state.mu);
        EXPECT_TRUE(streaming_->part<streaming::betting::BettingParts>().betting_state.value.died_this_round);
        EXPECT_EQ(streaming_->part<streaming::betting::BettingParts>().betting_state.value.current_round, 1);
    }

    // The triggers carry the context of the merged state at their post.
    auto context_of = [&](const std::string& trigger) {
        for (auto& [name, ctx] : fired_)
            if (name == trigger) return json::parse(ctx);
        return json();
    };
    EventContext won;
    won.kills = 3;
    won.deaths = 0;
    won.assists = 0;
    won.mvps = 1;
    won.kd = 3.0;
    won.health = 100;
    won.money = 4050;
    won.round = 1;
    won.scoreSelf = 1;
    won.scoreEnemy = 0;
    won.map = "de_mirage";
    won.mode = "competitive";
    won.side = "CT";
    won.streamer = "qivo_streamer";
    won.weapon = "USP-S";
    EXPECT_EQ(context_of("round_win"), json::parse(write_json_text(won)));

    EventContext lost = won;  // the own player, dead; the spectated players never merged
    lost.deaths = 1;
    lost.health = 0;
    lost.money = 1150;
    lost.round = 2;
    lost.scoreEnemy = 1;
    lost.weapon = "M4A1-S";
    EXPECT_EQ(context_of("round_loss"), json::parse(write_json_text(lost)));

    auto triple = context_of("triple_kill");
    EXPECT_EQ(triple["kills"], 3);
    EXPECT_EQ(triple["situation"], "triple");
    EXPECT_TRUE(triple["round"].is_null()) << "the first round is round 0";

    // What stays behind. The roster saw one new match, the user on CT in a
    // five-a-side mode.
    auto session = roster_session();
    EXPECT_EQ(session.map_name, "de_mirage");
    EXPECT_EQ(session.self_steam_id, kOwn);
    EXPECT_EQ(session.own_side, "CT");
    EXPECT_EQ(session.team_size, 5u);
    EXPECT_TRUE(session.team_mode);
    EXPECT_EQ(session.round_total, 2);
    EXPECT_EQ(roster_->generation.load(), 1u);
    EXPECT_EQ(session.gsi_teammates, std::set<std::string>{kMate});
    EXPECT_EQ(session.gsi_name_ids, (std::unordered_map<std::string, std::string>{{"teammate_one", kMate}}));

    auto state = get_active_gsi(*gsi_);
    EXPECT_EQ(state["player"]["steamid"], kOwn);
    EXPECT_EQ(state["player"]["name"], "qivo_streamer");
    EXPECT_FALSE(state.contains("auth") || state.contains("previously") || state.contains("added"));
    EXPECT_EQ(state["map"]["round_wins"], json::parse(R"({"1":"ct_win_defuse","2":"t_win_elimination"})"));
    EXPECT_EQ(streaming_->last_gsi_post.load(), 1'700'000'000);
    EXPECT_TRUE(streaming_->ranked.load());
    EXPECT_FALSE(streaming_->tense.load());

    std::ifstream file(tmp_.path() / "app.qivo" / "highlights.jsonl");
    std::string line, rest;
    std::getline(file, line);
    EXPECT_EQ(line,
              R"({"ts":1700000000,"map":"de_mirage","round":0,"situation":"triple","kills":3,"manual":false})");
    EXPECT_FALSE(std::getline(file, rest)) << "one highlight only";
}

// The posts as the game wrote them (its order of members), and two with a
// repeated and an escaped name, through the real server: after each, the
// stored state and the "gsi:state" the pages get are, byte for byte, what the
// merge rule written plainly stores from the text read into a value.
TEST_F(GsiPostOverLoopback, PostsAsWrittenStoreWhatTheMergeRuleGives) {
    std::vector<std::string> texts;
    std::istringstream file(testing::read_file(std::string(QIVO_SOURCE_DIR) + "/tests/game/data/gsi_sequence.json").value_or(""));
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.front() != '{') continue;
        if (line.back() == ',') line.pop_back();
        texts.push_back(line);
    }
    ASSERT_EQ(texts.size(), recorded_sequence().size());
    const std::string auth = std::string(R"("auth":{"token":")") + kPostToken + R"("})";
    texts.push_back(R"({"map":{"phase":"warmup","round":9},"map":{"round":5},"pl\u0061yer":{"state":{"health":50}},)" +
                    auth + "}");
    texts.push_back(R"({"round":{"phase":"live"},"player":{"weapons":{"weapon_0":{"name":"weapon_knife"}},)"
                    R"("weapons":{"weapon_0":{"name":"weapon_kn\u0069fe","state":"active"}}},)" +
                    auth + "}");

    json expected = json::object();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("post " + std::to_string(i));
        auto r = testing::http_request(port_, "POST", "/", texts[i]);
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->status, 200u);
        json body = *parse_json(texts[i]);
        const json* provider = body.contains("provider") ? &body["provider"] : nullptr;
        const json* player = body.contains("player") ? &body["player"] : nullptr;
        if (provider && player && (*provider)["steamid"].is_string() && (*player)["steamid"].is_string() &&
            (*provider)["steamid"] != (*player)["steamid"])
            body.erase("player");
        plain::merged(expected, body);
        EXPECT_EQ(get_active_gsi(*gsi_).dump(), expected.dump());
        std::string state_text;
        for (const auto& e : shell_.events())
            if (e.event == "gsi:state") state_text = e.payload;
        EXPECT_EQ(state_text, expected.dump());
    }
}

TEST_F(GsiPostOverLoopback, WrongTokenStoresNothing) {
    json sequence = recorded_sequence();
    for (const char* token : {"5f2b9c0e7a41d3886c1e0b7f94a2d614", "", "5F2B9C0E7A41D3886C1E0B7F94A2D615"}) {
        json body = sequence[5];  // a triple kill
        body["auth"]["token"] = token;
        EXPECT_EQ(post(body), 403u) << token;
    }
    json no_auth = sequence[5];
    no_auth.erase("auth");
    EXPECT_EQ(post(no_auth), 403u);

    EXPECT_EQ(new_events(), Lines{});
    EXPECT_EQ(new_hooks(), Lines{});
    EXPECT_EQ(get_active_gsi(*gsi_), json::object());
    EXPECT_FALSE(gsi_status(*gsi_, clock_).last_seen_ms.has_value());
    EXPECT_EQ(streaming_->last_gsi_post.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "app.qivo" / "highlights.jsonl"));
}

TEST_F(GsiPostOverLoopback, LargeSteamIdsKeepEveryDigit) {
    // The game writes some SteamIDs as bare 64-bit integers.
    const std::string body = std::string(R"({"auth":{"token":")") + kPostToken +
                             R"("},"provider":{"steamid":76561198012345678},)"
                             R"("player":{"steamid":76561198012345679,"xuid":18446744073709551615}})";
    auto r = testing::http_request(port_, "POST", "/", body);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200u);
    std::string payload;
    for (auto& e : shell_.events())
        if (e.event == "gsi:state") payload = e.payload;
    EXPECT_EQ(payload, R"({"player":{"steamid":76561198012345679,"xuid":18446744073709551615},)"
                       R"("provider":{"steamid":76561198012345678}})");
    auto state = get_active_gsi(*gsi_);
    EXPECT_EQ(state["player"]["xuid"].get<std::uint64_t>(), 18446744073709551615u);
    // Read as texts they are absent, so this is not spectating, and the
    // roster knows no own id.
    EXPECT_EQ(roster_session().self_steam_id, std::nullopt);
}

TEST_F(GsiPostOverLoopback, RosterTakesTheOwnIdFromTheProvider) {
    // The first post shows a spectated player: no player block of the user's
    // own has reached the stored state yet.
    json body = {{"auth", {{"token", kPostToken}}},
                 {"provider", {{"steamid", kOwn}}},
                 {"map", {{"name", "de_nuke"}, {"mode", "premier"}}},
                 {"player", {{"steamid", kMate}, {"team", "T"}}}};
    ASSERT_EQ(post(body), 200u);
    auto session = roster_session();
    EXPECT_EQ(session.self_steam_id, kOwn);
    EXPECT_EQ(session.own_side, std::nullopt) << "the spectated player's side is not the user's";
    EXPECT_EQ(session.map_name, "de_nuke");
}

// The handler's rules, called directly with a hand-made stored state.
class GsiPostRules : public GsiPostFixture {
protected:
    GsiPostRules() { make_gsi(kPostToken); }

    // Posts the blocks (the token is added) and returns the events.
    Lines post(json body) {
        body["auth"] = {{"token", kPostToken}};
        EXPECT_EQ(handle_gsi_post(*gsi_, app_, std::move(body)), 200u);
        return new_events();
    }

    static json live(std::int64_t health, const char* bomb = nullptr) {
        json j = {{"round", {{"phase", "live"}}}, {"player", {{"state", {{"health", health}}}}}};
        if (bomb) j["round"]["bomb"] = bomb;
        return j;
    }
};

TEST_F(GsiPostRules, TenseAndRankedFlags) {
    post(live(100));
    struct Case {
        json body;
        bool tense;
    };
    const Case cases[] = {
        {live(35), true},  // hurt in this live round
        {live(41), false},
        {live(41, "planted"), true},
        {live(0, "planted"), false},
        {{{"round", {{"phase", "over"}}}, {"player", {{"state", {{"health", 35}}}}}}, false},
    };
    for (const auto& c : cases) {
        post(c.body);
        EXPECT_EQ(streaming_->tense.load(), c.tense) << c.body.dump();
    }
    // Freeze time clears the hurt flag; a drop outside the live phase does
    // not set it.
    post({{"round", {{"phase", "freezetime"}}}, {"player", {{"state", {{"health", 100}}}}}});
    post({{"round", {{"phase", "freezetime"}}}, {"player", {{"state", {{"health", 35}}}}}});
    post(live(35, "defused"));
    EXPECT_FALSE(streaming_->tense.load()) << "not hurt";

    // ranked follows the mode; each change publishes the status once.
    pause_effects(true, true);
    auto publishes = [&] {
        auto hooks = new_hooks();
        return std::count(hooks.begin(), hooks.end(), "~effects_status");
    };
    publishes();
    for (auto [mode, ranked, changed] : {std::tuple{"premier", true, 1}, {"premier", true, 0}, {"casual", false, 1},
                                         {"competitive", true, 1}, {"wingman", false, 1}}) {
        post({{"map", {{"mode", mode}}}});
        EXPECT_EQ(streaming_->ranked.load(), ranked) << mode;
        EXPECT_EQ(publishes(), changed) << mode;
    }
}

TEST_F(GsiPostRules, WeaponEvents) {
    auto weapon = [](const char* state, std::int64_t clip, std::int64_t max) {
        return json{{"player",
                     {{"weapons",
                       {{"weapon_0", {{"name", "weapon_knife"}, {"state", "holstered"}}},
                        {"weapon_1",
                         {{"name", "weapon_awp"}, {"type", "SniperRifle"}, {"state", state}, {"ammo_clip", clip},
                          {"ammo_clip_max", max}}}}}}}};
    };
    const std::string awp = R"(gsi:weapon {"name":"weapon_awp","type":"SniperRifle",)";
    struct Case {
        json body;
        Lines weapon_events;
    };
    const Case cases[] = {
        {weapon("active", 1, 5), {awp + R"("isScoped":true,"isReloading":false,"ammoClip":1,"ammoClipMax":5,"lowAmmo":true})"}},
        {weapon("active", 2, 5), {awp + R"("isScoped":true,"isReloading":false,"ammoClip":2,"ammoClipMax":5,"lowAmmo":false})"}},
        {weapon("active", 3, 5), {}},
        {weapon("reloading", 3, 5), {awp + R"("isScoped":false,"isReloading":true,"ammoClip":3,"ammoClipMax":5,"lowAmmo":false})"}},
        {weapon("active", 0, 0), {awp + R"("isScoped":true,"isReloading":false,"ammoClip":0,"ammoClipMax":0,"lowAmmo":false})"}},
        {weapon("holstered", 0, 0), {}},
        {weapon("active", -9223372036854775807LL, 5),
         {awp + R"("isScoped":true,"isReloading":false,"ammoClip":-9223372036854775807,"ammoClipMax":5,"lowAmmo":true})"}},
    };
    for (const auto& c : cases) {
        Lines got;
        for (auto& e : post(c.body))
            if (e.rfind("gsi:weapon", 0) == 0) got.push_back(e);
        EXPECT_EQ(got, c.weapon_events) << c.body.dump();
    }
}

TEST_F(GsiPostRules, DeathOnlyCountsInALiveRound) {
    post(live(100));
    new_hooks();
    // Live before, over after: the betting mark only.
    auto events = post({{"round", {{"phase", "over"}}}, {"player", {{"state", {{"health", 0}}}}}});
    EXPECT_EQ(std::count(events.begin(), events.end(), "gsi:death {}"), 0);
    auto hooks = new_hooks();
    {
        std::lock_guard lock(streaming_->part<streaming::betting::BettingParts>().betting_state.mu);
        EXPECT_TRUE(streaming_->part<streaming::betting::BettingParts>().betting_state.value.died_this_round);
    }
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "engine_fire death"), 0);
}

// With a delay, a multi-kill clip waits; the game link makes it at the
// player's death in a live round and on every round-over post, and counts a
// round at each freeze time.
TEST_F(GsiPostRules, PendingMultiKillClipsAreMadeAtTheDeathAndAtRoundOver) {
    {
        std::lock_guard lock(streaming_->config_cache.mu);
        auto& clips = streaming_->config_cache.value->clips;
        clips.events = {streaming::config::TriggerEvent::triple_kill};
        clips.delay_seconds = 5;
    }
    const auto round = [&] {
        std::lock_guard lock(streaming_->part<streaming::alerts::ClipParts>().clip_schedule.mu);
        return streaming_->part<streaming::alerts::ClipParts>().clip_schedule.value.round_counter;
    };
    const auto pending_triple = [&](std::int64_t kills) {
        EventContext context;
        context.kills = kills;
        streaming::alerts::trigger_event_clips(app_, streaming::config::TriggerEvent::triple_kill, context);
    };
    const auto made = [&] {
        Lines out;
        for (auto& [name, context] : testing::take_clip_jobs(*streaming_))
            out.push_back(name + " " + json::parse(context)["kills"].dump());
        return out;
    };
    post({{"round", {{"phase", "freezetime"}}}});
    EXPECT_EQ(round(), 1u);
    post(live(100));
    pending_triple(3);
    post(live(80));
    EXPECT_EQ(made(), Lines{}) << "waiting for its delay";
    post(live(0));  // died
    EXPECT_EQ(made(), Lines{"triple_kill 3"});

    post({{"round", {{"phase", "freezetime"}}}});
    EXPECT_EQ(round(), 2u);
    post(live(100));
    pending_triple(4);
    post({{"round", {{"phase", "over"}}}});
    EXPECT_EQ(made(), Lines{"triple_kill 4"});
    post({{"round", {{"phase", "over"}}}});
    EXPECT_EQ(made(), Lines{});
    EXPECT_EQ(round(), 2u) << "only a freeze time counts";
}

TEST_F(GsiPostRules, RoundEndScoresAndAMissingWinner) {
    // The own score is the player's team's: 12 for T makes a match point
    // even in a lost round.
    post({{"player", {{"team", "T"}}}, {"map", {{"team_ct", {{"score", 3}}}, {"team_t", {{"score", 12}}}}},
          {"round", {{"phase", "live"}}}});
    new_hooks();
    post({{"round", {{"phase", "over"}, {"win_team", "CT"}}}});
    auto hooks = new_hooks();
    const auto loss = std::find(hooks.begin(), hooks.end(), "engine_fire round_loss");
    ASSERT_NE(loss, hooks.end());
    EXPECT_EQ(Lines(loss, loss + 2), (Lines{"engine_fire round_loss", "engine_fire match_point"}));

    // Without a winner only the event and the round-over calls.
    post({{"round", {{"phase", "freezetime"}}}});
    post({{"round", {{"phase", "live"}}}});
    new_hooks();
    new_events();
    (*gsi_->state)["round"].erase("win_team");
    EXPECT_EQ(post({{"round", {{"phase", "over"}}}}), (Lines{"gsi:state", R"(gsi:round {"phase":"over"})"}));
    hooks = new_hooks();
    EXPECT_EQ(hooks.back(), "~gsi_round");
}

TEST_F(GsiPostRules, AnEmptyStoredTokenAcceptsNothing) {
    GsiShared open("", 42775, false);
    for (const char* body : {R"({"auth":{"token":""},"map":{"round":1}})", R"({"map":{"round":1}})", "[1]"})
        EXPECT_EQ(handle_gsi_post(open, app_, json::parse(body)), 403u) << body;
    EXPECT_EQ(get_active_gsi(open), json::object());
    EXPECT_EQ(new_events(), Lines{});
}

// The whole state is written as text only when a page of the program's or
// an overlay page will get it, and then once for both.
TEST(GsiPostStateText, WrittenOnlyForListenersAndOnceForAll) {
    testing::TempDir tmp;
    testing::ScopedEnv data_home("XDG_DATA_HOME", tmp.path().c_str());
    std::mutex mu;  // the handler's, below; outlives the shell's delivery
    std::vector<std::string> heard;
    platform::HeadlessShell quiet("app.qivo", false, 0);  // no page, no record: the program's headless run
    app::App app(quiet, *web::generate_context());
    program::wire_game(app);
    auto hub = std::make_shared<streaming::obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    app.states().put(hub);
    GsiShared gsi(kPostToken, 42775, false);
    const auto body = [](int round) {
        return json{{"auth", {{"token", kPostToken}}},
                    {"map", {{"name", "de_inferno"}, {"round", round}}},
                    {"allplayers", {{kMate, {{"name", "mate"}, {"state", {{"health", 100 - round}}}}}}}};
    };
    EXPECT_FALSE(quiet.event_heard("gsi:state"));
    EXPECT_TRUE(platform::HeadlessShell().event_heard("gsi:state")) << "a test's shell keeps a record";
    ASSERT_EQ(handle_gsi_post(gsi, app, body(1)), 200u);

    // An overlay page alone: it gets the whole merged state, other players
    // and all.
    auto page = hub->channel.subscribe();
    ASSERT_EQ(handle_gsi_post(gsi, app, body(2)), 200u);
    auto got = page.try_receive();
    ASSERT_TRUE(got.is_message());
    const json merged = get_active_gsi(gsi);
    EXPECT_EQ(merged["allplayers"][kMate]["state"]["health"], 98);
    EXPECT_EQ(*got.message, R"({"payload":)" + merged.dump() + R"(,"type":"gsi_state"})");
    EXPECT_TRUE(page.try_receive().is_empty());

    // A handler of the program's own as well: both get the same text.
    const auto id = quiet.listen("gsi:state", [&](const std::string& text) {
        std::lock_guard lock(mu);
        heard.push_back(text);
    });
    EXPECT_TRUE(quiet.event_heard("gsi:state"));
    EXPECT_FALSE(quiet.event_heard("gsi:round"));
    ASSERT_EQ(handle_gsi_post(gsi, app, body(3)), 200u);
    got = page.try_receive();
    ASSERT_TRUE(got.is_message());
    ASSERT_TRUE(testing::eventually([&] {
        std::lock_guard lock(mu);
        return heard.size() == 1;
    }));
    EXPECT_EQ(*got.message, R"({"payload":)" + heard[0] + R"(,"type":"gsi_state"})");
    EXPECT_EQ(json::parse(heard[0]), get_active_gsi(gsi));
    quiet.unlisten(id);
    EXPECT_FALSE(quiet.event_heard("gsi:state"));
}

// The game link alone merges and emits its own events and calls nobody; the
// program's wiring, run twice, adds each listener once.
TEST(GsiPostWiring, TheLinkAloneThenWiredTwice) {
    testing::TempDir tmp;
    testing::ScopedEnv data_home("XDG_DATA_HOME", tmp.path().c_str());
    ManualClock clock;
    platform::HeadlessShell shell;
    app::App app(shell, *web::generate_context(), clock);
    auto streaming = streaming::engine::streaming_state_new();
    app.states().put(streaming);
    app.states().put(std::make_shared<HighlightState>());
    auto hub = std::make_shared<streaming::obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    app.states().put(hub);
    auto page = hub->channel.subscribe();
    GsiShared gsi(kPostToken, 42775, false);
    const auto post = [&](std::int64_t round_kills) {
        json body = {{"auth", {{"token", kPostToken}}},
                     {"map", {{"name", "de_nuke"}}},
                     {"round", {{"phase", "live"}}},
                     {"player", {{"state", {{"round_kills", round_kills}}}}}};
        return handle_gsi_post(gsi, app, std::move(body));
    };
    std::size_t seen = 0;
    const auto events = [&] {
        const auto all = shell.events();
        Lines out;
        for (std::size_t i = seen; i < all.size(); ++i) out.push_back(all[i].event);
        seen = all.size();
        return out;
    };
    const auto messages = [&] {
        Lines out;
        for (auto got = page.try_receive(); got.is_message(); got = page.try_receive())
            out.push_back(json::parse(*got.message)["type"].get<std::string>());
        return out;
    };

    ASSERT_EQ(post(3), 200u);
    EXPECT_EQ(events(), (Lines{"gsi:connection", "gsi:state", "gsi:round", "gsi:kill"}));
    EXPECT_EQ(messages(), Lines{}) << "no overlay without the wiring";
    EXPECT_EQ(streaming->last_gsi_post.load(), 0u);
    EXPECT_EQ(get_active_gsi(gsi)["player"]["state"]["round_kills"], 3);

    program::wire_game(app);
    program::wire_game(app);
    ASSERT_EQ(post(4), 200u);
    const Lines heard = events();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "gsi:kill"), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "highlight:saved"), 1) << "the quad kill, logged once";
    const Lines sent = messages();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "gsi_state"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "gsi_kill"), 1);
    EXPECT_EQ(streaming->last_gsi_post.load(), 1'700'000'000u);
}

}  // namespace
}  // namespace qivo::game
