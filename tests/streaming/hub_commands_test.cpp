// The hub commands through the dispatcher as the front end calls them, with
// the accounts and the settings in a real file.
#include "streaming/hub/hub_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "hub_fixture.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/hub/hub_messages.hpp"
#include "support/eventually.hpp"

namespace qivo::streaming::hub {
namespace {

using namespace std::chrono_literals;

// Commands go by name with their arguments as JSON text, and the answer comes back as text: the
// word ok, a space and the JSON result, or else the bare error text. Tests that expect a failure
// therefore compare what call returns, while the others parse the result with ok().
class HubCommandsTest : public HubFixture {
protected:
    // A failure is recorded without stopping the test, and the caller gets JSON null. The three
    // characters cut off are the "ok " prefix, so the answer "ok null" parses to null as well.
    json ok(const std::string& name, const std::string& args = "{}") {
        const std::string answer = call(name, args);
        EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        return answer.starts_with("ok ") ? json::parse(answer.substr(3)) : json();
    }
    // The stored document's "hub" record in the settings file.
    json hub_on_disk() {
        // Null stands for a missing file, so comparing it with a saved record fails as a check
        // instead of ending in a parse exception.
        auto text = testing::read_file(settings_file());
        if (!text) return nullptr;
        return json::parse(*text)["streamingConfig"]["hub"];
    }
    // The record leaves out fields such as theme and announce and has the hub switched off, so
    // anything more in a saved answer was put in by the command. Without with_bio it lacks the bio
    // section, the case in which the save adds one.
    static json hub_record(bool primed, bool with_bio) {
        json sections = json::array({{{"id", "about"}, {"enabled", true}, {"order", 3}}});
        if (with_bio) sections.push_back({{"id", "bio"}, {"enabled", false}, {"order", 9}});
        return json{{"enabled", false}, {"announcePrimed", primed}, {"tagline", "hi"}, {"sections", sections}};
    }
};

// What the link does, as the Hub view words it: the reasons it does not
// run, in the order the worker tests them, then the worker's own phase.
TEST_F(HubCommandsTest, InfoSaysWhatTheLinkDoes) {
    const auto link = [&] { return ok("streaming_hub_info")["link"]; };
    EXPECT_EQ(link(), "no_account") << "the hub is on in a new document";
    hub_off();
    // No account is stored yet either, so this answer shows that a switched-off hub is reported
    // ahead of a missing account.
    EXPECT_EQ(link(), "off");
    hub_config();
    sign_in("ann");
    EXPECT_EQ(link(), "connecting") << "wanted, not connected: the worker is at it";
    flags({{"streamer_hub", false}});
    EXPECT_EQ(link(), "unavailable");
    flags({{"streamer_hub", true}});
    // This call alone sets the connected state. The test starts no worker, so no failure or next
    // try is on record for the two null checks below.
    emit_hub_status(app_, true, std::nullopt);
    EXPECT_EQ(link(), "connected");
    const json info = ok("streaming_hub_info");
    EXPECT_EQ(info["lastError"], nullptr);
    EXPECT_EQ(info["retryAt"], nullptr);
}

TEST_F(HubCommandsTest, InfoAndStats) {
    // The text is compared whole, so the key order counts and absent values must be written as
    // null, not left out.
    EXPECT_EQ(call("streaming_hub_info"), R"(ok {"handle":null,"publicUrl":null,"relayConnected":false,"announceHeld":null,)"
                                          R"("announceHeldAt":null,"link":"no_account","lastError":null,"retryAt":null})");
    EXPECT_EQ(call("streaming_hub_stats"), "ok null");
    sign_in("");
    EXPECT_EQ(call("streaming_hub_info"), R"(ok {"handle":null,"publicUrl":null,"relayConnected":false,"announceHeld":null,)"
                                          R"("announceHeldAt":null,"link":"connecting","lastError":null,"retryAt":null})")
        << "an account stored without its login has no page";
    sign_in("ann");
    EXPECT_EQ(call("streaming_hub_info"),
              R"(ok {"handle":"ann","publicUrl":"https://qivo.app/@ann","relayConnected":false,"announceHeld":null,)"
              R"("announceHeldAt":null,"link":"connecting","lastError":null,"retryAt":null})");
    emit_hub_status(app_, true, std::nullopt);
    EXPECT_EQ(ok("streaming_hub_info")["relayConnected"], true);
    (void)handle_hub_incoming(app_, R"({"type":"stats","payload":{"viewers":3}})");
    // The answer is the payload of the incoming message without its type; before that message it
    // was null.
    EXPECT_EQ(call("streaming_hub_stats"), R"(ok {"viewers":3})");

    // The lens lists as the lens settings give them, unchanged.
    const auto cfg = engine::engine_effective_config(app_);
    const auto catalog = lens::load_lens_catalog(app_);
    EXPECT_EQ(ok("streaming_hub_lens_catalog"),
              (json{{"catalog", to_json_value(lens::hub_lens_catalog_entries(cfg.lenses, catalog))},
                    {"commands", to_json_value(lens::hub_lens_command_entries(cfg.lenses, catalog))},
                    {"currencyName", cfg.tickets.currency_name}}));
}

TEST_F(HubCommandsTest, SavingNormalisesStoresAndInstalls) {
    // The outer args is the command's parameter and the inner object its value, with config as the
    // one field.
    const json saved = ok("streaming_hub_save_config", json{{"args", {{"config", hub_record(false, false)}}}}.dump());
    EXPECT_EQ(saved["enabled"], true) << "the first save primes the hub once";
    EXPECT_EQ(saved["announcePrimed"], true);
    EXPECT_EQ(saved["announce"]["enabled"], true);
    EXPECT_EQ(saved["announce"]["onMatchStart"], true);
    // The input had just the about section, so bio was appended by the save, switched on.
    EXPECT_EQ(saved["sections"].back()["id"], "bio");
    EXPECT_EQ(saved["sections"].back()["enabled"], true);
    EXPECT_EQ(saved["tagline"], "hi");
    // The answer, the file and the live configuration must agree, since a save both writes and
    // installs the normalised record.
    EXPECT_EQ(hub_on_disk(), saved);
    EXPECT_EQ(ok("streaming_hub_get_config"), saved);

    // Primed already: what was given stays, the sections are kept as given.
    const json again = ok("streaming_hub_save_config", json{{"args", {{"config", hub_record(true, true)}}}}.dump());
    EXPECT_EQ(again["enabled"], false);
    json bio;
    for (const auto& section : again["sections"])
        if (section["id"] == "bio") bio = section;
    // Order 9 and enabled false come back untouched. The section is looked up by its id, so its
    // place in the list is not tested.
    EXPECT_EQ(bio, (json{{"id", "bio"}, {"enabled", false}, {"order", 9}}));

    // The argument is read in object and in array form: the empty object lacks the key, the empty
    // array lacks the element.
    for (auto [args, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"args":{}})", "missing field `config`"},
             {R"({"args":[]})", "invalid length 0, expected struct HubSaveArgs with 1 element"},
         })
        EXPECT_EQ(call("streaming_hub_save_config", args),
                  "invalid args `args` for command `streaming_hub_save_config`: " + error);

    // A settings file that cannot be replaced: the store's error, nothing
    // applied.
    std::filesystem::remove(settings_file());
    // The settings path becomes a directory with an entry in it, which a file cannot replace.
    std::filesystem::create_directories(settings_file() / "blocker");
    // This record has no bio section, unlike the one installed, so the last check would notice if
    // the failed save had been applied.
    const std::string failed = call("streaming_hub_save_config", json{{"args", {{"config", hub_record(true, false)}}}}.dump());
    EXPECT_FALSE(failed.starts_with("ok ")) << failed;
    EXPECT_EQ(ok("streaming_hub_get_config"), again);
}

TEST_F(HubCommandsTest, ASaveWaitsForAnotherWriterAndKeepsItsChange) {
    std::unique_lock writer(state_->config_writer);
    // The save needs a thread of its own because it blocks on the lock this thread holds.
    auto save = std::async(std::launch::async, [&] {
        return call("streaming_hub_save_config", json{{"args", {{"config", hub_record(true, false)}}}}.dump());
    });
    EXPECT_EQ(save.wait_for(200ms), std::future_status::timeout) << "the save waits for the writer lock";
    // The other writer stores its change while it holds the lock.
    auto doc = engine::engine_effective_config(app_);
    doc.tickets.currency_name = "gold";
    ASSERT_TRUE(engine::save_streaming_config(doc, app_));
    // File first, then memory, both before the unlock, so the waiting save finds the new currency
    // name in place.
    engine::engine_set_config(app_, std::move(doc));
    writer.unlock();

    const std::string answer = save.get();
    ASSERT_TRUE(answer.starts_with("ok ")) << answer;
    // This fails if the save copied the document before it had the lock, since it would then put
    // the old currency name back over "gold".
    EXPECT_EQ(engine::engine_effective_config(app_).tickets.currency_name, "gold");
    EXPECT_EQ(engine::engine_effective_config(app_).hub.tagline, "hi");
    auto text = testing::read_file(settings_file());
    ASSERT_TRUE(text);
    const json stored = json::parse(*text)["streamingConfig"];
    EXPECT_EQ(stored["tickets"]["currencyName"], "gold");
    EXPECT_EQ(stored["hub"]["tagline"], "hi");
}

}  // namespace
}  // namespace qivo::streaming::hub
