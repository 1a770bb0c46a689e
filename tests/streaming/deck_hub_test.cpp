// The deck companion's shared state: its stored records, token, devices and
// the messages it relays to the device connections.
#include "streaming/hub/deck_hub.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "relay_fixture.hpp"
#include "streaming/streaming_tick.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/app_context.hpp"

namespace qivo::streaming::hub {
namespace {

using engine::eventually;
using nlohmann::json;

// True for exactly 32 lowercase hex digits, as `regex_match` must cover the whole string. The type
// is tested first because `get<std::string>` throws on other JSON values.
bool is_token(const json& v) { return v.is_string() && std::regex_match(v.get<std::string>(), std::regex("[0-9a-f]{32}")); }

// Everything a device connection has been sent and not yet read.
std::vector<DeckOutbound> drain(DeckChannel::Receiver& device) {
    std::vector<DeckOutbound> out;
    // Stops at empty or closed. A result that is neither of these nor a message is recorded as
    // "<lagged>", so lost messages show up in a comparison instead of vanishing.
    for (auto got = device.try_receive(); !got.is_empty() && !got.is_closed(); got = device.try_receive())
        out.push_back(got.is_message() ? *got.message : DeckOutbound{"<lagged>", std::nullopt});
    return out;
}

platform::WindowConfig main_window() {
    platform::WindowConfig config;
    config.label = "main";
    config.url = "index.html";
    return config;
}

// Gives each test its own data folder, reached through XDG_DATA_HOME, and an app on a headless
// shell with a manual clock.
class DeckHubTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the app shuts down while its shell, clock and
    // folder still exist.
    ~DeckHubTest() override { app_.shutdown(); }

    std::filesystem::path settings_file() const { return tmp_ / "data" / "app.qivo" / "qivo.json"; }
    // Settings written before the program starts.
    void stored(const json& settings) {
        std::filesystem::create_directories(settings_file().parent_path());
        testing::write_file(settings_file(), settings.dump());
    }
    // Gives JSON null when the file can't be read, so a missing file fails an expectation instead
    // of the parser.
    json on_disk() const {
        auto text = testing::read_file(settings_file());
        return text ? json::parse(*text) : json(nullptr);
    }

    // The order of these members matters: the folder must exist before the variable points at it,
    // the variable must be set before the shell and app are built, and the app takes the shell and
    // clock.
    testing::TempDir tmp_;
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_{shell_, *web::generate_context(), clock_};
};

TEST_F(DeckHubTest, AFirstStartMakesATokenAndStoresItSwitchedOff) {
    auto hub = init_deck_hub(app_);
    json companion = on_disk()["deckCompanion"];
    ASSERT_TRUE(is_token(companion["token"])) << companion;
    EXPECT_EQ(companion["enabled"], false);
    EXPECT_EQ(deck_hub_token(*hub), companion["token"]);
    EXPECT_FALSE(hub->enabled.load());
    EXPECT_TRUE(deck_hub_approved(*hub).empty());
    // The hub is also put into the app's states, and it is the same object as the one returned.
    EXPECT_EQ(app_.states().get<DeckHub>(), hub);
}

TEST_F(DeckHubTest, StoredRecordsCountFieldByFieldWithTheirOwnTypes) {
    struct Case {
        json companion;
        json devices;
        bool keeps_token;
        bool enabled;
        std::set<std::string, std::less<>> approved;
    };
    // In the first case only "a" and "b" count: the entry without an id, the one with id 5 and the
    // bare 7 are skipped one by one, without losing the rest. "t0" is kept although it isn't 32
    // hex digits. In the others an empty or non-string token is replaced, "true" and 1 don't
    // switch the hub on, and devices outside a "devices" array approve nobody.
    const Case cases[] = {
        {{{"token", "t0"}, {"enabled", true}},
         {{"devices", json::array({{{"id", "a"}}, {{"name", "no id"}}, {{"id", 5}}, {{"id", "b"}, {"approvedAt", 1}}, 7})}},
         true, true, {"a", "b"}},
        {{{"token", ""}, {"enabled", "true"}}, {{"devices", "a"}}, false, false, {}},
        {{{"token", 12}, {"enabled", 1}}, json::array({{{"id", "a"}}}), false, false, {}},
        {"not an object", nullptr, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.companion.dump() + " " + c.devices.dump());
        json settings{{"deckCompanion", c.companion}, {"deckCompanionDevices", c.devices}};
        stored(settings);
        auto store = platform::open_settings_store(shell_);
        ASSERT_TRUE(store);
        (*store)->set("deckCompanion", c.companion);  // as a fresh read of the file would give
        (*store)->set("deckCompanionDevices", c.devices);

        auto hub = init_deck_hub(app_);
        if (c.keeps_token) EXPECT_EQ(deck_hub_token(*hub), "t0");
        else EXPECT_TRUE(is_token(deck_hub_token(*hub)));
        EXPECT_EQ(hub->enabled.load(), c.enabled);
        EXPECT_EQ(deck_hub_approved(*hub), c.approved);
        // The record is written back at once; the devices stay as the front
        // end wrote them.
        json disk = on_disk();
        // Comparing the whole object also shows that the record has just these two keys, even
        // where the stored one was a plain string.
        EXPECT_EQ(disk["deckCompanion"], (json{{"enabled", c.enabled}, {"token", deck_hub_token(*hub)}}));
        EXPECT_EQ(disk["deckCompanionDevices"], c.devices);
    }
}

TEST_F(DeckHubTest, AnUnreadableStoreStartsSwitchedOffWithAFreshTokenAndWritesNothing) {
    // A folder where the settings file belongs cannot be read or replaced.
    std::filesystem::create_directories(settings_file());
    auto hub = init_deck_hub(app_);
    EXPECT_TRUE(is_token(deck_hub_token(*hub)));
    EXPECT_FALSE(hub->enabled.load());
    EXPECT_TRUE(std::filesystem::is_directory(settings_file()));
    // Still a folder and still empty: nothing replaced it and nothing was left inside it.
    EXPECT_TRUE(std::filesystem::is_empty(settings_file()));
}

TEST_F(DeckHubTest, TheTokenMatchesOnlyByteForByteAndAnEmptyOneAcceptsNothing) {
    DeckHub hub("abcdef0123456789abcdef0123456789", false, {});
    EXPECT_TRUE(deck_hub_check_token(hub, "abcdef0123456789abcdef0123456789"));
    // In turn: empty, the right digits in upper case, one character short and one character too
    // long.
    for (std::string_view bad : {"", "ABCDEF0123456789ABCDEF0123456789", "abcdef0123456789abcdef012345678",
                                 "abcdef0123456789abcdef01234567890"})
        EXPECT_FALSE(deck_hub_check_token(hub, bad)) << bad;
    // Replacing the token takes effect at once, so the former one is refused by the very next
    // check.
    deck_hub_set_token(hub, "other");
    EXPECT_FALSE(deck_hub_check_token(hub, "abcdef0123456789abcdef0123456789"));
    EXPECT_TRUE(deck_hub_check_token(hub, "other"));

    // A token that could not be made is never written and lets nobody in.
    DeckHub tokenless("", true, {});
    // The two strings are equal here, so a plain comparison would let this through; an empty hub
    // token has to be refused on its own account.
    EXPECT_FALSE(deck_hub_check_token(tokenless, ""));
    EXPECT_FALSE(save_deck_companion(app_, tokenless));
    // No hub was started from the app in this test, so a file here could only come from the save.
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(DeckHubTest, ADeviceIsListedOnceWhileAnyOfItsConnectionsIsOpen) {
    DeckHub hub("t", true, {"phone"});
    // Each registration returns its own id, which is needed later to unregister that connection
    // and not another one of the same device.
    const auto phone1 = deck_hub_register_device(hub, "phone", "old name");
    const auto phone2 = deck_hub_register_device(hub, "phone", "new name");
    const auto tablet = deck_hub_register_device(hub, "tablet", "tab");
    // Connections are counted, not devices: two phones and a tablet make three, though the list
    // below has two entries.
    EXPECT_EQ(hub.client_count.load(), 3u);
    auto sorted = [](std::vector<DeckDeviceEntry> v) {
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return v;
    };
    // The latest name given for the phone wins, and its approval comes from the set passed to the
    // constructor.
    EXPECT_EQ(sorted(deck_hub_devices(hub)),
              (std::vector<DeckDeviceEntry>{{"phone", "new name", true}, {"tablet", "tab", false}}));

    emit_deck_devices(app_, hub);
    auto events = shell_.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "deck:companion_devices");
    auto list = json::parse(events.back().payload);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].is_object());
    // Three fields for each device: id, name and approved.
    EXPECT_EQ(list[0].size(), 3u) << list;

    deck_hub_unregister_device(hub, "phone", phone1);
    deck_hub_unregister_device(hub, "tablet", tablet);
    // The phone's first connection is gone but its second still holds the entry, under the newer
    // name.
    EXPECT_EQ(sorted(deck_hub_devices(hub)), (std::vector<DeckDeviceEntry>{{"phone", "new name", true}}));
    deck_hub_unregister_device(hub, "phone", phone2);
    deck_hub_unregister_device(hub, "never", 1);  // changes nothing, and no count below zero
    deck_hub_unregister_device(hub, "never", 2);
    EXPECT_TRUE(deck_hub_devices(hub).empty());
    // The count went from three to one to zero, and the two unknown devices left it there; an
    // unsigned count taken below zero would wrap to a huge number.
    EXPECT_EQ(hub.client_count.load(), 0u);

    emit_deck_devices(app_, hub);
    // With no devices left the event still goes out, as an empty array and not as null.
    EXPECT_EQ(shell_.events().back().payload, "[]");
}

// Devices nobody approved are kept to a few, the oldest closed first, and
// each to a couple of connections; approved devices are never pushed out.
TEST_F(DeckHubTest, PendingDevicesAreKeptToAFewAndNeverPushOutApprovedOnes) {
    DeckHub hub("t", true, {"phone"});
    std::map<std::string, int> closed;
    // Returns a callback that counts closings under the id, which it holds by value because the
    // loop's string is gone by then. It never unregisters anything, so entries that leave the list
    // are removed by the hub itself.
    auto closer = [&closed](std::string id) { return [&closed, id] { ++closed[id]; }; };
    deck_hub_register_device(hub, "phone", "mine", closer("phone"));
    // Of 70 guests the newest four stay, guest66 to guest69; each earlier one was closed to make
    // room.
    for (int i = 0; i < 70; ++i) {
        const std::string id = "guest" + std::to_string(i);
        deck_hub_register_device(hub, id, id, closer(id));
    }
    auto list = deck_hub_devices(hub);
    std::set<std::string> ids;
    for (const auto& d : list) ids.insert(d.id);
    EXPECT_EQ(ids, (std::set<std::string>{"phone", "guest66", "guest67", "guest68", "guest69"}));
    // `count` is used because `closed["phone"]` would insert an entry and spoil the later check.
    EXPECT_EQ(closed.count("phone"), 0u);
    EXPECT_EQ(closed["guest0"], 1);
    EXPECT_EQ(closed["guest65"], 1);
    EXPECT_EQ(closed.count("guest66"), 0u);

    // A pending device's third connection closes its first; an approved
    // device keeps every one.
    const auto first = deck_hub_register_device(hub, "guest69", "again", closer("guest69-a"));
    deck_hub_register_device(hub, "guest69", "again", closer("guest69-b"));
    // guest69 now has had three connections: the one from the loop, "-a" and "-b". Only the loop's
    // closer ran, so the oldest goes first.
    EXPECT_EQ(closed["guest69"], 1);
    EXPECT_EQ(closed.count("guest69-a"), 0u);
    for (int i = 0; i < 5; ++i) deck_hub_register_device(hub, "phone", "mine", closer("phone"));
    EXPECT_EQ(closed.count("phone"), 0u);
    deck_hub_unregister_device(hub, "guest69", first);
    // "-a" is unregistered but "-b" still holds guest69, which leaves the phone and four guests.
    EXPECT_EQ(deck_hub_devices(hub).size(), 5u);
}

TEST_F(DeckHubTest, MessagesGoOutInTheirBindingFormsAndNowhereWithoutAConnection) {
    DeckHub hub("t", true, {});
    // Nobody listens: nothing is queued for a later subscriber.
    deck_hub_send_raw(hub, "live", R"({"k":1})");
    deck_hub_send_to_device(hub, "phone", "approval", json{{"approved", true}});
    // Subscribing only now is the point: both messages above were sent with no receiver and must
    // not turn up.
    auto device = hub.outbound.subscribe();
    EXPECT_TRUE(drain(device).empty());

    deck_hub_send_raw(hub, "config", "null");
    deck_hub_send_raw(hub, "live", R"({ "b" : 2, "a" : 1 })");  // inserted as it is
    // Built as a JSON value, so its keys come out sorted with "payload" before "type", while the
    // raw form starts with "type".
    deck_hub_send_to_device(hub, "phone", "press_result",
                            json{{"slotIndex", 2}, {"pageId", "p"}, {"ok", false}, {"reason", "unapproved"}});
    auto got = drain(device);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, R"({"type":"config","payload":null})");
    EXPECT_FALSE(got[0].target);
    EXPECT_EQ(got[1].text, R"({"type":"live","payload":{ "b" : 2, "a" : 1 }})");
    EXPECT_EQ(got[2].text,
              R"({"payload":{"ok":false,"pageId":"p","reason":"unapproved","slotIndex":2},"type":"press_result"})");
    // This receiver never named a device and still gets the message. The channel carries the
    // target along, and choosing by device is left to whoever reads it.
    EXPECT_EQ(got[2].target, "phone");
}

TEST_F(DeckHubTest, TheFrontEndsLayoutLiveValuesAndViewerCountsReachTheDevices) {
    ASSERT_TRUE(shell_.create_window(main_window()));
    auto hub = init_deck_hub(app_);
    // Must come before the events, since the hub queues nothing for later subscribers.
    auto device = hub->outbound.subscribe();

    ASSERT_TRUE(shell_.page_emit("main", "deck:config", "null"));
    // The spaces are gone in the text expected below: the payload is written out anew on its way
    // from the page, and only `deck_hub_send_raw` itself keeps text as given.
    ASSERT_TRUE(shell_.page_emit("main", "deck:live_data", R"({ "kills" : 3 })"));
    ASSERT_TRUE(shell_.emit(engine::kViewerCountEvent, R"({"twitch":null})"));
    ASSERT_TRUE(shell_.emit("deck:unrelated", "1"));

    std::vector<std::string> texts;
    ASSERT_TRUE(eventually([&] {
        // Draining removes what it returns, so the texts are gathered across the repeated polls.
        for (auto& m : drain(device)) texts.push_back(m.text);
        return texts.size() >= 3;
    }));
    EXPECT_EQ(texts, (std::vector<std::string>{R"({"type":"config","payload":null})",
                                               R"({"type":"live","payload":{"kills":3}})",
                                               R"({"type":"viewers","payload":{"twitch":null}})"}));
}

}  // namespace
}  // namespace qivo::streaming::hub
