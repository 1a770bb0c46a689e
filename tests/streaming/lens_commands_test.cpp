// The streamer's lens commands through the dispatcher, with a lens hub whose
// page channel a subscriber listens on and the settings in a temp folder:
// clearing the pin, and the test fire's answers.
#include "lens/lens_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine_fixture.hpp"
#include "lens/lens_hub.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/effects_player.hpp"
#include "support/temp_dir.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// page_ is subscribed from construction on, so it also receives what pin() causes. Tests that
// count messages empty it after pin() and before the command they look at.
class LensCommandsTest : public EngineFixture {
protected:
    LensCommandsTest() {
        app_.states().put(hub_);
        hub_->clients = 1;
    }
    ~LensCommandsTest() override { lens::fail_pending_applies(*hub_, "test over"); }

    // The messages the page received since the last call.
    Lines page_messages() {
        Lines out;
        for (;;) {
            auto got = page_.try_receive();
            if (!got.is_message()) break;
            out.push_back(got.message->text);
        }
        return out;
    }
    std::optional<json> stored_config() {
        // This reads the settings store, not the installed configuration; nullopt means that no
        // document has been saved.
        auto value = store()->get(config::kStreamingConfigKey);
        return value ? std::optional<json>(*value) : std::nullopt;
    }
    void pin(const std::string& lens, const std::string& group) {
        // Starting from the effective configuration changes nothing but the two pin fields.
        // Storing also installs the document, which is why the pages hear of it.
        auto doc = engine_effective_config(app_);
        doc.lenses.pinned_lens_id = lens;
        doc.lenses.pinned_group_id = group;
        auto st = store_streaming_config(app_, doc);
        ASSERT_TRUE(st) << st.error();
    }
    std::string test_fire(const std::string& args) { return call("streaming_lenses_test_fire", args); }

    std::shared_ptr<lens::LensHub> hub_ = lens::new_lens_hub("tok", false, clock_);
    lens::LensHub::PageChannel::Receiver page_ = hub_->page_channel.subscribe();
};

// The tests compare this as parsed JSON, so the order of the keys does not matter.
const std::string kEmptyPin = R"({"payload":{"groupId":"","lens":""},"type":"pin"})";

TEST_F(LensCommandsTest, ClearWithoutAPinSavesNothingAndStillClearsThePages) {
    EXPECT_EQ(call("streaming_lenses_clear"), "ok null");
    EXPECT_EQ(stored_config(), std::nullopt) << "nothing was saved";
    const Lines got = page_messages();
    // No config message comes first here: nothing was saved, so nothing was installed. The empty
    // pin and the clear go out all the same.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(json::parse(got[0]), json::parse(kEmptyPin));
    EXPECT_EQ(got[1], R"({"type":"clear"})");
}

TEST_F(LensCommandsTest, ClearRemovesAStoredPinBeforeTellingThePages) {
    pin("lens-a", "grp");
    ASSERT_EQ((*stored_config())["lenses"]["pinnedLensId"], "lens-a");
    // Drops what pin() sent, so that the count below covers the clear command alone.
    page_messages();
    EXPECT_EQ(call("streaming_lenses_clear"), "ok null");
    EXPECT_EQ((*stored_config())["lenses"]["pinnedLensId"], "");
    EXPECT_EQ((*stored_config())["lenses"]["pinnedGroupId"], "");
    EXPECT_EQ(engine_effective_config(app_).lenses.pinned_lens_id, "") << "installed too";
    const Lines got = page_messages();
    // The installed document reaches the pages before the pin and the clear.
    ASSERT_EQ(got.size(), 3u);
    const json installed = json::parse(got[0]);
    EXPECT_EQ(installed["type"], "config");
    EXPECT_EQ(installed["payload"]["conf"]["pinnedLensId"], "");
    EXPECT_EQ(json::parse(got[1]), json::parse(kEmptyPin));
    EXPECT_EQ(got[2], R"({"type":"clear"})");
}

TEST_F(LensCommandsTest, AFailedSaveAnswersItsTextAndSendsNothing) {
    pin("lens-a", "grp");
    page_messages();
    // The data folder turns into a file: the next save cannot be written.
    std::filesystem::remove_all(tmp_ / "data" / "app.qivo");
    testing::write_file(tmp_ / "data" / "app.qivo", "not a folder");
    const std::string answer = call("streaming_lenses_clear");
    EXPECT_NE(answer, "ok null");
    EXPECT_FALSE(answer.empty());
    // The save comes before the messages. If the pages were told first, they would drop a pin that
    // the settings still hold.
    EXPECT_TRUE(page_messages().empty());
    // The installed configuration keeps the pin as well, so a failed save leaves the running state
    // and the pages in agreement.
    EXPECT_EQ(engine_effective_config(app_).lenses.pinned_lens_id, "lens-a");
}

TEST_F(LensCommandsTest, APinIsStoredTrimmedAndSentToThePages) {
    EXPECT_EQ(call("streaming_lenses_set_pin", R"({"args":{"lensId":"  lens-a ","groupId":" grp"}})"), "ok null");
    EXPECT_EQ((*stored_config())["lenses"]["pinnedLensId"], "lens-a");
    EXPECT_EQ((*stored_config())["lenses"]["pinnedGroupId"], "grp");
    const Lines got = page_messages();
    ASSERT_FALSE(got.empty());
    // The pin is looked for at the end, because saving it installs a document and that sends a
    // config message ahead of it.
    EXPECT_EQ(json::parse(got.back()), json::parse(R"({"payload":{"groupId":"grp","lens":"lens-a"},"type":"pin"})"));
}

TEST_F(LensCommandsTest, TestFireNeedsAPageAndALens) {
    hub_->clients = 0;
    // A failed command answers its bare text without the "ok " in front, so the constants can be
    // compared directly.
    EXPECT_EQ(test_fire(R"({"args":{"id":"lens-a"}})"), lens::kCamOfflineText);
    EXPECT_TRUE(page_messages().empty());
    hub_->clients = 1;
    EXPECT_EQ(test_fire(R"({"args":{"id":"no-such-lens"}})"), lens::kNoResultText);
    set_effects_panic(app_, true);
    // With the panic switch on and no id given, the answer is the same text as for an unknown
    // lens.
    EXPECT_EQ(test_fire(R"({"args":{}})"), lens::kNoResultText);
}

}  // namespace
}  // namespace qivo::streaming::engine
