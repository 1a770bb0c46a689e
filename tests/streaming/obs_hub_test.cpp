// The overlay hub's state, stored record, broadcasts and front-end commands.
#include "streaming/engine/obs_hub.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/dispatcher.hpp"
#include "game/gsi_shared.hpp"
#include "platform/settings_store.hpp"
#include "relay_fixture.hpp"
#include "streaming/engine/obs_broadcast.hpp"
#include "streaming/obs/obs_commands.hpp"
#include "streaming/obs/obs_lan.hpp"
#include "support/temp_dir.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming {

// A payload that counts how often it is written (as the event's text or as
// the overlay's JSON value).
struct CountedPayload {
    int value = 0;
};
inline std::atomic<int> g_counted_writes{0};

}  // namespace qivo::streaming

namespace qivo {
template <>
struct JsonCodec<streaming::CountedPayload> {
    static void write(JsonSink& s, const streaming::CountedPayload& p) {
        ++streaming::g_counted_writes;
        JsonCodec<int>::write(s, p.value);
    }
    static Result<streaming::CountedPayload> read(JsonView) { return fail("not read"); }
};
}  // namespace qivo

namespace qivo::streaming::obs {
namespace {

using engine::eventually;
using nlohmann::json;

bool is_token(const json& v) { return v.is_string() && std::regex_match(v.get<std::string>(), std::regex("[0-9a-f]{32}")); }

class ObsHubTest : public engine::RelayFixture {
protected:
    ObsHubTest() {
        // The LAN address comes from a scripted route look-up.
        route_->probe = [this](std::string_view, std::uint16_t) -> std::optional<std::string> {
            ++probes_;
            return lan_answer_;
        };
        app_.states().put(route_);
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
    }

    std::string call(const std::string& name, const std::string& args_json = "{}") {
        auto a = shell_.invoke(name, args_json);
        return a.ok ? "ok " + a.json : a.text();
    }
    // "obs" in the settings file on disk.
    json obs_on_disk() {
        auto text = testing::read_file(settings_file());
        if (!text) return nullptr;
        auto all = json::parse(*text);
        return all.contains("obs") ? all["obs"] : json(nullptr);
    }
    std::vector<std::string> events_named(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == name) out.push_back(e.payload);
        return out;
    }
    // Everything a listening page has been sent and not yet read.
    static std::vector<std::string> drain(ObsChannel::Receiver& page) {
        std::vector<std::string> out;
        for (auto got = page.try_receive(); !got.is_empty() && !got.is_closed(); got = page.try_receive())
            out.push_back(got.is_message() ? *got.message : "<lagged>");
        return out;
    }
    void add_gsi(std::uint16_t port, bool lan) {
        gsi_ = std::make_shared<game::GsiShared>("gsi-token", port, lan);
        app_.states().put(gsi_);
    }

    std::shared_ptr<app::Dispatcher> dispatcher_;
    std::shared_ptr<game::GsiShared> gsi_;
    std::shared_ptr<LanRoute> route_ = std::make_shared<LanRoute>();
    std::optional<std::string> lan_answer_;
    std::atomic<int> probes_{0};
};

TEST_F(ObsHubTest, WithoutAStoredRecordTheDefaultsAndANewTokenAreOnDiskAtOnce) {
    auto hub = init_obs_hub(app_);
    json stored = obs_on_disk();
    ASSERT_TRUE(stored.is_object()) << stored;
    EXPECT_TRUE(is_token(stored["token"])) << stored;
    stored.erase("token");
    EXPECT_EQ(stored, json::parse(R"({"configured":false,"effectsOnObs":true,"giphyOnObs":true})"));
    EXPECT_EQ(obs_hub_token(*hub), obs_on_disk()["token"]);
    EXPECT_EQ(app_.states().get<ObsHub>(), hub);
    EXPECT_EQ(obs_hub_receiver_count(*hub), 0u);
}

TEST_F(ObsHubTest, StoredValuesCountOnlyWithTheirOwnType) {
    struct Case {
        const char* stored;
        bool new_token;
        bool giphy, effects, configured;
    };
    const Case cases[] = {
        {R"({"token":"","giphyOnObs":false,"effectsOnObs":false,"configured":true})", true, false, false, true},
        {R"({"token":5,"giphyOnObs":false,"configured":true})", true, false, true, true},
        {R"({"token":"kept","giphyOnObs":"false","effectsOnObs":0,"configured":"yes"})", false, true, true, false},
        {R"([1,2])", true, true, true, false},
    };
    for (const auto& c : cases) {
        store()->set("obs", json::parse(c.stored));
        auto hub = init_obs_hub(app_);
        const std::string token = obs_hub_token(*hub);
        if (c.new_token) EXPECT_TRUE(is_token(token)) << c.stored;
        else EXPECT_EQ(token, "kept") << c.stored;
        EXPECT_EQ(hub->giphy_on_obs.load(), c.giphy) << c.stored;
        EXPECT_EQ(hub->effects_on_obs.load(), c.effects) << c.stored;
        EXPECT_EQ(hub->configured.load(), c.configured) << c.stored;
        EXPECT_EQ(obs_on_disk(), (json{{"token", token},
                                       {"giphyOnObs", c.giphy},
                                       {"effectsOnObs", c.effects},
                                       {"configured", c.configured}}))
            << c.stored;
    }
}

TEST_F(ObsHubTest, TokenMustMatchByteForByteAndAnEmptyOneAcceptsNothing) {
    ObsHub hub("0123456789abcdef0123456789abcdef", true, true, false);
    EXPECT_TRUE(obs_hub_token_ok(hub, "0123456789abcdef0123456789abcdef"));
    for (const char* presented : {"", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdef ",
                                  " 0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcde"})
        EXPECT_FALSE(obs_hub_token_ok(hub, presented)) << "'" << presented << "'";
    ObsHub unminted("", true, true, false);
    EXPECT_FALSE(obs_hub_token_ok(unminted, ""));
}

TEST_F(ObsHubTest, NothingIsConvertedForNobodyAndEachPageGetsTheEnvelopeOnce) {
    auto hub = init_obs_hub(app_);
    g_counted_writes = 0;
    emit_and_broadcast(app_, "test:counted", "counted", CountedPayload{7});
    EXPECT_EQ(g_counted_writes.load(), 1) << "only the event's text was written";
    EXPECT_EQ(events_named("test:counted"), std::vector<std::string>{"7"});

    auto page1 = hub->channel.subscribe();
    auto page2 = hub->channel.subscribe();
    g_counted_writes = 0;
    emit_and_broadcast(app_, "test:counted", "counted", CountedPayload{8});
    EXPECT_EQ(g_counted_writes.load(), 2) << "the event's text and one value for every page";
    auto got1 = page1.try_receive();
    auto got2 = page2.try_receive();
    ASSERT_TRUE(got1.is_message() && got2.is_message());
    EXPECT_EQ(*got1.message, R"({"payload":8,"type":"counted"})");
    EXPECT_EQ(got1.message.get(), got2.message.get()) << "one text shared by the pages";

    // Records: declaration order for the event, byte order for the page.
    emit_and_broadcast(app_, "gsi:connection", "gsi_connection", game::GsiConnectionPayload{"connected", 42775});
    EXPECT_EQ(events_named("gsi:connection").back(), R"({"status":"connected","port":42775})");
    EXPECT_EQ(drain(page1), std::vector<std::string>{R"({"payload":{"port":42775,"status":"connected"},"type":"gsi_connection"})"});

    emit_and_broadcast(app_, "overlay:effect_clear", "effect_clear");
    broadcast_to_obs(app_, "raffle_win", json{{"viewer", "kick:7"}, {"amount", 1}});
    obs_hub_broadcast(*hub, "hub_recap", json::array({1, 2}));
    EXPECT_EQ(events_named("overlay:effect_clear"), std::vector<std::string>{"null"});
    EXPECT_EQ(drain(page1), (std::vector<std::string>{R"({"payload":null,"type":"effect_clear"})",
                                                      R"({"payload":{"amount":1,"viewer":"kick:7"},"type":"raffle_win"})",
                                                      R"({"payload":[1,2],"type":"hub_recap"})"}));
}

TEST_F(ObsHubTest, APayloadThatCannotBeWrittenIsDroppedAndTheEventStillGoes) {
    auto hub = init_obs_hub(app_);
    auto page = hub->channel.subscribe();
    const std::string bad_utf8 = "\xff\xfe";
    broadcast_to_obs(app_, "bet_result", json{{"viewer", bad_utf8}});
    obs_hub_broadcast(*hub, "hud_data", json::array({bad_utf8}));
    emit_and_broadcast(app_, "overlay:effect_clear", "effect_clear");
    EXPECT_EQ(drain(page), std::vector<std::string>{R"({"payload":null,"type":"effect_clear"})"});
}

TEST_F(ObsHubTest, WithoutAHubTheEventStillGoes) {
    emit_and_broadcast(app_, "gsi:round", "gsi_round", json{{"phase", "live"}});
    EXPECT_EQ(events_named("gsi:round"), std::vector<std::string>{R"({"phase":"live"})"});
}

TEST_F(ObsHubTest, ConfigListsItsKeysInOrderWithTheLoopbackAddresses) {
    add_gsi(43001, false);
    auto hub = init_obs_hub(app_);
    const std::string token = obs_hub_token(*hub);
    const std::string page = "http://127.0.0.1:43001/obs?token=" + token;
    EXPECT_EQ(call("obs_get_config"),
              "ok " R"({"port":43001,"url":")" + page + R"(","previewUrl":")" + page +
                  R"(","wsUrl":"ws://127.0.0.1:43001/obs/ws?token=)" + token +
                  R"(","giphyOnObs":true,"effectsOnObs":true,"configured":false,"sources":0,"lanMode":false,"lanIp":null,"token":")" +
                  token + R"("})");
    EXPECT_EQ(probes_.load(), 0) << "no LAN address is looked for with LAN mode off";

    gsi_->lan_mode = true;
    auto config = json::parse(call("obs_get_config").substr(3));
    EXPECT_EQ(config["url"], page);
    EXPECT_EQ(config["previewUrl"], page);
    EXPECT_EQ(config["lanMode"], true);
    EXPECT_EQ(config["lanIp"], nullptr);

    lan_answer_ = "192.168.1.20";
    config = json::parse(call("obs_get_config").substr(3));
    EXPECT_EQ(config["url"], "http://192.168.1.20:43001/obs?token=" + token);
    EXPECT_EQ(config["previewUrl"], page);
    EXPECT_EQ(config["wsUrl"], "ws://127.0.0.1:43001/obs/ws?token=" + token);
    EXPECT_EQ(config["lanIp"], "192.168.1.20");
    EXPECT_EQ(obs_page_url(app_), "http://192.168.1.20:43001/obs?token=" + token);
    EXPECT_EQ(obs_preview_url(app_), page);
}

TEST_F(ObsHubTest, ConfiguredCountsAConnectionOnlyOnTheChangeToTrue) {
    init_obs_hub(app_);
    for (const char* args : {R"({"configured":true})", R"({"configured":true})", R"({"configured":false})",
                             R"({"configured":true})"})
        EXPECT_EQ(call("obs_set_configured", args), "ok null") << args;
    EXPECT_EQ(obs_on_disk()["configured"], true);
    EXPECT_EQ(usage_events_settled(2), (std::vector<std::string>{"obs_connected", "obs_connected"}));
    EXPECT_EQ(call("obs_set_configured", "{}"),
              "invalid args `configured` for command `obs_set_configured`: command obs_set_configured missing required key configured");
}

TEST_F(ObsHubTest, SwitchesSaveAndBroadcastEvenWhenUnchanged) {
    auto hub = init_obs_hub(app_);
    auto page = hub->channel.subscribe();
    EXPECT_EQ(call("obs_set_giphy_on_obs", R"({"enabled":true})"), "ok null");
    EXPECT_EQ(call("obs_set_effects_on_obs", R"({"enabled":false})"), "ok null");
    EXPECT_EQ(obs_on_disk()["giphyOnObs"], true);
    EXPECT_EQ(obs_on_disk()["effectsOnObs"], false);
    EXPECT_FALSE(hub->effects_on_obs.load());
    EXPECT_EQ(call("obs_push_hud", R"({"data":null})"), "ok null");
    EXPECT_EQ(call("obs_push_hud", R"({"data":{"b":1,"a":[2]}})"), "ok null");
    EXPECT_EQ(drain(page), (std::vector<std::string>{R"({"payload":{"enabled":true},"type":"giphy_enabled"})",
                                                     R"({"payload":{"enabled":false},"type":"effects_enabled"})",
                                                     R"({"payload":null,"type":"hud_data"})",
                                                     R"({"payload":{"a":[2],"b":1},"type":"hud_data"})"}));
    EXPECT_EQ(call("obs_source_count"), "ok 0");
    EXPECT_EQ(call("obs_client_count"), "ok 0");
}

TEST_F(ObsHubTest, ANewTokenShowsEverywhereAndTheOldOneIsRefused) {
    add_gsi(43002, false);
    auto hub = init_obs_hub(app_);
    const std::string old = obs_hub_token(*hub);
    auto reply = call("obs_regenerate_token");
    ASSERT_TRUE(reply.starts_with("ok ")) << reply;
    const json fresh = json::parse(reply.substr(3));
    ASSERT_TRUE(is_token(fresh)) << reply;
    EXPECT_NE(fresh, old);
    auto config = json::parse(call("obs_get_config").substr(3));
    for (const char* key : {"url", "previewUrl", "wsUrl"})
        EXPECT_TRUE(config[key].get<std::string>().ends_with("?token=" + fresh.get<std::string>())) << key;
    EXPECT_EQ(config["token"], fresh);
    EXPECT_EQ(obs_on_disk()["token"], fresh);
    EXPECT_FALSE(obs_hub_token_ok(*hub, old));
    EXPECT_TRUE(obs_hub_token_ok(*hub, fresh.get<std::string>()));
}

// The settings file cannot be written: a folder stands in its place.
class ObsHubUnsavable : public ObsHubTest {
protected:
    void SetUp() override {
        auto dir = shell_.app_data_dir();
        ASSERT_TRUE(dir);
        std::filesystem::create_directories(*dir / platform::kSettingsFileName);
    }
};

TEST_F(ObsHubUnsavable, AFailedSaveChangesNothingAndAnswersTheReason) {
    auto hub = init_obs_hub(app_);
    const std::string token = obs_hub_token(*hub);
    ASSERT_TRUE(is_token(json(token))) << "the hub still works from memory";
    auto page = hub->channel.subscribe();

    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"obs_set_configured", R"({"configured":true})"},
             {"obs_set_giphy_on_obs", R"({"enabled":false})"},
             {"obs_set_effects_on_obs", R"({"enabled":false})"},
             {"obs_regenerate_token", "{}"}}) {
        auto answer = call(name, args);
        EXPECT_FALSE(answer.starts_with("ok ")) << name << " " << answer;
        EXPECT_NE(answer.find(std::string(platform::kSettingsFileName)), std::string::npos) << name << " " << answer;
    }
    EXPECT_FALSE(hub->configured.load());
    EXPECT_TRUE(hub->giphy_on_obs.load());
    EXPECT_TRUE(hub->effects_on_obs.load());
    EXPECT_EQ(obs_hub_token(*hub), token);
    EXPECT_TRUE(drain(page).empty());
    EXPECT_TRUE(usage_events_settled().empty());
}

}  // namespace
}  // namespace qivo::streaming::obs
