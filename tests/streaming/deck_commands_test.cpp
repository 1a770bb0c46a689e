// The deck companion's commands through the dispatcher, with devices
// connected to the real local server.
#include "streaming/hub/deck_commands.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "deck_fixture.hpp"
#include "streaming/obs/obs_lan.hpp"
#include "support/ws_end.hpp"

namespace qivo::streaming::hub {
namespace {

using engine::eventually;
using nlohmann::json;

// Adds a LAN route to the shared fixture. Its probe hands back whatever `lan_answer_` holds at
// that moment, so a test changes the address found by assigning the member between two commands.
class DeckCommandsTest : public DeckFixture {
protected:
    void SetUp() override {
        DeckFixture::SetUp();
        // The probe ignores its arguments and reads the member through `this` on each call; a
        // copied value would miss later changes.
        route_->probe = [this](std::string_view, std::uint16_t) { return lan_answer_; };
        app_.states().put(route_);
    }

    // Builds the exact text of the answer, so key order and spacing are compared too.
    // `lan_ip_json` goes in unquoted and must already be JSON, either null or a string with its
    // quotes. Port and token are read at the time of the call.
    std::string expected_config(std::string_view host, std::string_view lan_ip_json, bool lan, std::uint64_t clients) {
        const std::string port = std::to_string(port_);
        return std::string(R"({"enabled":true,"port":)") + port + R"(,"url":"http://)" + std::string(host) + ":" + port +
               "/deck?token=" + deck_hub_token(*hub_) + R"(","token":")" + deck_hub_token(*hub_) +
               R"(","lanMode":)" + (lan ? "true" : "false") + R"(,"lanIp":)" + std::string(lan_ip_json) +
               R"(,"clients":)" + std::to_string(clients) + "}";
    }

    std::shared_ptr<obs::LanRoute> route_ = std::make_shared<obs::LanRoute>();
    std::optional<std::string> lan_answer_ = "192.168.1.20";
};

TEST_F(DeckCommandsTest, TheAddressFollowsTheLanModeAndTheFoundAddress) {
    EXPECT_EQ(invoke("deck_companion_get_config"), expected_config("127.0.0.1", "null", false, 0));

    gsi_->lan_mode = true;
    EXPECT_EQ(invoke("deck_companion_get_config"), expected_config("192.168.1.20", R"("192.168.1.20")", true, 0));

    lan_answer_ = std::nullopt;
    EXPECT_EQ(invoke("deck_companion_get_config"), expected_config("127.0.0.1", "null", true, 0));

    auto ws = connected_device("device=phone");
    ASSERT_TRUE(ws);
    ASSERT_TRUE(subscribed(1));
    EXPECT_EQ(invoke("deck_companion_get_config"), expected_config("127.0.0.1", "null", true, 1));
}

TEST_F(DeckCommandsTest, ANewTokenIsShownStoredRequiredAndEndsTheOldOnesConnections) {
    auto ended = connected_device("device=phone");
    ASSERT_TRUE(ended);
    ASSERT_TRUE(subscribed(1));
    // `token_` was read once in SetUp and isn't updated by the command, so after the renewal it
    // still holds the old token.
    const std::string old = token_;
    // The answer is a JSON string, so parsing strips its quotes. A "failed: " answer is not JSON
    // and would throw here.
    const std::string fresh = json::parse(invoke("deck_companion_regenerate_token")).get<std::string>();
    ASSERT_TRUE(std::regex_match(fresh, std::regex("[0-9a-f]{32}"))) << fresh;
    EXPECT_NE(fresh, old);
    const json config = json::parse(invoke("deck_companion_get_config"));
    EXPECT_EQ(config["token"], fresh);
    EXPECT_EQ(config["url"], "http://127.0.0.1:" + std::to_string(port_) + "/deck?token=" + fresh);
    // `enabled` is true because the fixture set the hub's flag directly; saving the token writes
    // the flag's current value along with it.
    EXPECT_EQ(store()->get("deckCompanion"), (json{{"enabled", true}, {"token", fresh}}));

    EXPECT_EQ(upgrade("/deck/ws?token=" + old + "&device=new")->status, 403u);
    // The fresh token has to be passed, since `open_device` falls back to `token_`.
    EXPECT_TRUE(open_device("device=new", fresh));
    // Sent after the renewal: a connection still being served would receive this, so the old one
    // must end without it.
    deck_hub_send_raw(*hub_, "viewers", "0");
    EXPECT_TRUE(testing::ends_without_a_message(*ended)) << "the old token's device stayed open";
}

TEST_F(DeckCommandsTest, SwitchesAndRenewalsAtOnceLeaveTheNewestRecordInTheFile) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Eight is the four switching plus the four renewing callers. The number must follow the
        // loops, or the callers wait forever. It is declared before the threads that use it, so it
        // outlives them.
        std::barrier start(8);
        std::vector<std::jthread> callers;
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([&, i] {
                start.arrive_and_wait();
                // Odd `i` switches on and even `i` off, so two callers pull each way.
                EXPECT_EQ(invoke("deck_companion_set_enabled", i % 2 ? R"({"enabled":true})" : R"({"enabled":false})"),
                          "null");
            });
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([&] {
                start.arrive_and_wait();
                EXPECT_NE(invoke("deck_companion_regenerate_token").find('"'), std::string::npos);
            });
        // Destroying the jthreads joins them, so each command has returned before the file is
        // read.
        callers.clear();
        auto text = testing::read_file(settings_file());
        ASSERT_TRUE(text);
        // Which caller comes last differs by round, so the file is compared with the hub's final
        // state and not with a fixed value.
        EXPECT_EQ(json::parse(*text)["deckCompanion"],
                  (json{{"enabled", hub_->enabled.load()}, {"token", deck_hub_token(*hub_)}}));
    }
}

TEST_F(DeckCommandsTest, ApprovalsReachEveryConnectedDeviceAndGateTheLayout) {
    auto a = connected_device("device=a");
    auto b = connected_device("device=b");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(subscribed(2));
    // Connecting may already have raised requests, so only the increase is checked.
    const std::size_t requests = events_named("deck:config_request").size();

    // The repeated "b" collapses in the set, and "ghost" is kept although no such device is
    // connected.
    EXPECT_EQ(invoke("deck_companion_set_approved", R"({"ids":["b","ghost","b"]})"), "null");
    EXPECT_EQ(next_text(*a), R"({"payload":{"approved":false},"type":"approval"})");
    EXPECT_EQ(next_text(*b), R"({"payload":{"approved":true},"type":"approval"})");
    EXPECT_EQ(deck_hub_approved(*hub_), (std::set<std::string, std::less<>>{"b", "ghost"}));
    // One request for the whole command, not one for each device or id.
    EXPECT_EQ(events_named("deck:config_request").size(), requests + 1);
    // The list holds connected devices only, so "ghost" is missing. It is sorted because its order
    // isn't fixed; "Device" is the name shown when the query gives none.
    auto listed = json::parse(events_named("deck:companion_devices").back());
    std::sort(listed.begin(), listed.end(), [](const json& x, const json& y) { return x["id"] < y["id"]; });
    EXPECT_EQ(listed, json::parse(R"([{"approved":false,"id":"a","name":"Device"},
                                      {"approved":true,"id":"b","name":"Device"}])"));

    // Only b gets the layout; both get the viewer counts.
    deck_hub_send_raw(*hub_, "config", R"({"pages":[]})");
    // Sent second as a marker: when the next text `a` reads is the viewer count, the layout before
    // it was withheld.
    deck_hub_send_raw(*hub_, "viewers", "1");
    EXPECT_EQ(next_text(*b), R"({"type":"config","payload":{"pages":[]}})");
    EXPECT_EQ(next_text(*b), R"({"type":"viewers","payload":1})");
    EXPECT_EQ(next_text(*a), R"({"type":"viewers","payload":1})");

    // An empty list withdraws each approval, and b is told so as well.
    EXPECT_EQ(invoke("deck_companion_set_approved", R"({"ids":[]})"), "null");
    EXPECT_EQ(next_text(*a), R"({"payload":{"approved":false},"type":"approval"})");
    EXPECT_EQ(next_text(*b), R"({"payload":{"approved":false},"type":"approval"})");
    // Live values are gated like the layout, so b's next text must be the viewer count that
    // follows.
    deck_hub_send_raw(*hub_, "live", "2");
    deck_hub_send_raw(*hub_, "viewers", "2");
    EXPECT_EQ(next_text(*b), R"({"type":"viewers","payload":2})");
    ASSERT_TRUE(b->send_text(R"({"t":"press","pageId":"p","slotIndex":0})"));
    EXPECT_EQ(next_text(*b),
              R"({"payload":{"ok":false,"pageId":"p","reason":"unapproved","slotIndex":0},"type":"press_result"})");
    // The refusal has been read by now, so the press did arrive and still raised no event for the
    // front end.
    EXPECT_TRUE(events_named("deck:companion_press").empty());
}

TEST_F(DeckCommandsTest, AnAnswerReachesEveryConnectionOfItsDeviceOnly) {
    auto first = connected_device("device=phone&name=old");
    auto second = connected_device("device=phone&name=new");
    auto other = connected_device("device=tablet");
    ASSERT_TRUE(first && second && other);
    ASSERT_TRUE(subscribed(3));
    // The command counts connections, three here, while the device list merges the two phones into
    // one entry.
    EXPECT_EQ(invoke("deck_companion_count"), "3");
    EXPECT_EQ(deck_hub_devices(*hub_).size(), 2u);

    EXPECT_EQ(invoke("deck_companion_ack", R"({"deviceId":"phone","pageId":"p","slotIndex":7,"ok":true})"), "null");
    // Goes to all three, which gives the tablet something to read and shows that no answer came
    // before it.
    deck_hub_send_raw(*hub_, "viewers", "3");
    const std::string answer = R"({"payload":{"ok":true,"pageId":"p","slotIndex":7},"type":"press_result"})";
    EXPECT_EQ(next_text(*first), answer);
    EXPECT_EQ(next_text(*second), answer);
    EXPECT_EQ(next_text(*other), R"({"type":"viewers","payload":3})") << "the answer is not the tablet's";

    second->close();
    ASSERT_TRUE(subscribed(2));
    // Polled separately, because the client count need not drop at the same moment as the
    // subscriber count.
    EXPECT_TRUE(eventually([&] { return invoke("deck_companion_count") == "2"; }));
    // An answer for a device without a connection goes nowhere.
    EXPECT_EQ(invoke("deck_companion_ack", R"({"deviceId":"gone","pageId":"p","slotIndex":1,"ok":false})"), "null");
}

}  // namespace
}  // namespace qivo::streaming::hub
