/*
 * Checks how the streaming settings document is loaded, normalised, saved and put into effect,
 * against a real settings file in a temporary folder. engine_effective_config hands out a copy of
 * the document in force; store_streaming_config saves a changed one and then makes it effective,
 * and refresh_lens_categories does the same when the price groups have changed. The fixture
 * replaces the secret sealer and the remote group list, both shared by the whole process, and
 * resets them afterwards. The tests with several threads use a sealer that stops one caller
 * midway, which fixes the order of load, save and refresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/clock.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_obs_commands.hpp"
#include "lens/lens_relay.hpp"
#include "lens/vcam_engine.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "platform/settings_store.hpp"
#include "program/lens_wiring.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::streaming::engine {
namespace {

using config::StreamingConfig;
using nlohmann::json;

// An application on the headless shell whose data folder and key file are
// in a temporary folder, with the streaming state and the stand-in record.
struct EffectiveConfig : ::testing::Test {
    // Members are built in this order and destroyed in reverse: the folder and the environment
    // variable must be there before the app looks for its data, and must outlast it.
    testing::TempDir dir;
    testing::ScopedEnv data_env{"XDG_DATA_HOME", (dir.path() / "data").c_str()};
    // Taken before SetUp installs the test's own sealer, so TearDown can put it back even when a
    // test has swapped sealers again.
    std::shared_ptr<platform::SecretSealer> sealer_before = platform::secret_sealer();
    platform::HeadlessShell shell;
    ManualClock clock;
    app::App app{shell, web::AppContext{}, clock};
    std::shared_ptr<lens::VcamEngine> camera = std::make_shared<lens::VcamEngine>(clock);
    std::shared_ptr<lens::LensRelayState> relay = std::make_shared<lens::LensRelayState>();

    void SetUp() override {
        platform::set_secret_sealer(std::make_shared<platform::KeyFileSealer>(dir / "seal.key"));
        app.states().put(streaming_state_new(clock));
        program::wire_lens(app);
        // The app gets the fixture's own camera and relay objects, so the tests can look at and
        // mark the very state the engine acts on.
        app.states().put(camera);
        app.states().put(relay);
    }
    // Marks the camera's status so that the next reconcile of a camera that
    // is not wanted shows: it clears `enabled`.
    void mark_camera_enabled() {
        std::lock_guard lock(camera->status_mu);
        camera->status.enabled = true;
    }
    bool camera_enabled() { return lens::vcam_status_snapshot(*camera).enabled; }
    void TearDown() override {
        platform::set_secret_sealer(sealer_before);
        // The runtime keys belong to no app object, so a list set by one test would otherwise
        // still be there in the next.
        set_remote_groups("");
    }
    // The remote price-group list (the runtime key "lenses_catalog").
    static void set_remote_groups(const std::string& text) {
        app::load_runtime_keys(json{{"runtime_keys", {{"lenses_catalog", text}}}});
    }

    std::filesystem::path settings_file() const { return dir.path() / "data" / "app.qivo" / "qivo.json"; }
    void write_settings(std::string_view text) const { testing::write_file(settings_file(), text); }
    // The fallback text is not JSON: comparing bytes still works without a file, while settings()
    // throws and fails the test.
    std::string settings_bytes() const { return testing::read_file(settings_file()).value_or("<none>"); }
    json settings() const { return json::parse(settings_bytes()); }
    // The defaults as the engine makes them effective: seeded, with the
    // built-in lens price group.
    static StreamingConfig normalised_defaults() {
        StreamingConfig doc = config::seed_streaming_defaults(config::default_streaming_config());
        lens::seed_lens_categories(doc.lenses);
        return doc;
    }

    // Holds the next caller that seals or opens a stored secret there until
    // release(); `reached` is ready once it is held. A load reads the GIF
    // key of the stored document (it is opened after the file was read), a
    // store seals it before the save.
    struct Hold {
        // Only the first caller is held. exchange() hands the true value to one thread alone, so
        // those after it pass at once, including the store that a test runs while the load is
        // held.
        std::atomic<bool> armed{true};
        // The promises come before the futures because the initialisers below ask them for their
        // futures, and members are initialised in the order they are declared.
        std::promise<void> reached_promise, release_promise;
        std::shared_future<void> released = release_promise.get_future().share();
        std::future<void> reached = reached_promise.get_future();
        void release() { release_promise.set_value(); }
        void pass() {
            if (!armed.exchange(false)) return;
            // Signalled before the wait; the other way round, the test would wait for a caller
            // that waits for the test.
            reached_promise.set_value();
            released.wait();
        }
    };
    struct HoldingSealer : platform::SecretSealer {
        HoldingSealer(std::shared_ptr<platform::SecretSealer> inner, std::shared_ptr<Hold> hold)
            : inner(std::move(inner)), hold(std::move(hold)) {}
        Result<std::string> seal(std::string_view secret, std::string_view key_path) override {
            hold->pass();
            return inner->seal(secret, key_path);
        }
        std::string unseal(std::string_view stored, std::string_view key_path) override {
            hold->pass();
            return inner->unseal(stored, key_path);
        }
        Result<std::string> open(std::string_view stored, std::string_view key_path) override {
            // Passed straight on, so a caller of open() is not held.
            return inner->open(stored, key_path);
        }
        std::shared_ptr<platform::SecretSealer> inner;
        std::shared_ptr<Hold> hold;
    };
    std::shared_ptr<Hold> hold_next_secret_use() {
        auto hold = std::make_shared<Hold>();
        // Wraps the sealer installed now and replaces it, so a load that should not be the one
        // held has to come first. The wrapper stays in place afterwards and passes calls through.
        platform::set_secret_sealer(std::make_shared<HoldingSealer>(platform::secret_sealer(), hold));
        return hold;
    }
    // Gives a writer started while another is held the time to finish, which
    // it can only do when nothing makes it wait for the held one.
    static void let_run(std::future<void>& other) { (void)other.wait_for(std::chrono::milliseconds(100)); }

    static StreamingConfig with_max_posts(std::int64_t n) {
        StreamingConfig doc = normalised_defaults();
        doc.max_posts_per_match = n;
        // Without a key a store has nothing to seal and would run past the hold, and a test
        // waiting for it to be reached would hang.
        doc.giphy.api_key = "gif-key";
        return doc;
    }
};

TEST_F(EffectiveConfig, NothingStoredGivesTheNormalisedDefaultsAndWritesNothing) {
    write_settings(R"({"other": 1})");
    const std::string before = settings_bytes();

    StreamingConfig c = engine_effective_config(app);
    EXPECT_EQ(c, normalised_defaults());
    // Checked by itself because normalised_defaults() runs the same seeding, so the comparison
    // above would hold even if seeding stopped setting it.
    EXPECT_TRUE(c.betting.primed);
    EXPECT_EQ(settings_bytes(), before);

    // Each caller owns its copy: changing one changes nothing else.
    c.max_posts_per_match = 77;
    EXPECT_EQ(engine_effective_config(app).max_posts_per_match, 10);
    EXPECT_EQ(settings_bytes(), before);
}

TEST_F(EffectiveConfig, AValueOfTheWrongShapeGivesTheDefaultsAndStaysInTheFile) {
    write_settings(R"({"streamingConfig": "not a document"})");
    const std::string before = settings_bytes();
    EXPECT_EQ(engine_effective_config(app), normalised_defaults());
    EXPECT_EQ(settings_bytes(), before);
}

TEST_F(EffectiveConfig, ASavedDocumentIsNormalisedStoredAndMadeEffective) {
    StreamingConfig doc;
    // 0 is below the smallest value kept and becomes 1, in the returned copy, in the file and in
    // the effective document alike.
    doc.max_posts_per_match = 0;
    auto stored = store_streaming_config(app, doc);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->max_posts_per_match, 1);
    EXPECT_EQ(settings()["streamingConfig"]["maxPostsPerMatch"], 1);
    EXPECT_EQ(engine_effective_config(app).max_posts_per_match, 1);

    // What was stored reads back as what is effective.
    auto loaded = load_streaming_config(app);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, engine_effective_config(app));
}

TEST_F(EffectiveConfig, AFailedSaveReturnsTheStoresErrorAndKeepsTheOldDocument) {
    // The data folder is a file: the store opens empty and cannot save.
    testing::write_file(dir.path() / "data" / "app.qivo", "not a folder");
    EXPECT_EQ(engine_effective_config(app).max_posts_per_match, 10);

    StreamingConfig doc = engine_effective_config(app);
    doc.max_posts_per_match = 7;
    // Switched on so that an install would show: reconciling the camera with this document would
    // turn its status to enabled.
    doc.lenses.virtual_cam.enabled = true;
    auto stored = store_streaming_config(app, doc);
    ASSERT_FALSE(stored);
    EXPECT_FALSE(stored.error().empty());
    EXPECT_EQ(engine_effective_config(app).max_posts_per_match, 10);
    // Nothing was installed, and the store does not hold the unsaved value
    // for another feature's save to write.
    EXPECT_FALSE(camera_enabled()) << "the camera was not reconciled";
    auto store = platform::open_settings_store(shell);
    ASSERT_TRUE(store) << store.error();
    EXPECT_FALSE((*store)->get(config::kStreamingConfigKey));
}

TEST_F(EffectiveConfig, AnUnreadableStoredValueIsKeptAsideOnceBeforeItIsReplaced) {
    // Valid JSON, but with a text where a number belongs, so the document as a whole cannot be
    // read and the defaults take effect.
    const json bad = json::parse(R"({"maxPostsPerMatch": "ten", "rules": []})");
    write_settings(json{{"streamingConfig", bad}, {"other", true}}.dump());
    EXPECT_EQ(engine_effective_config(app), normalised_defaults());

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store_streaming_config(app, engine_effective_config(app)));
    // By now the file holds a readable document, so the second store has nothing to keep aside:
    // one log line in all, and no side file ending in -2.
    ASSERT_TRUE(store_streaming_config(app, engine_effective_config(app)));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::ranges::count(err, '\n'), 1) << err;
    EXPECT_NE(err.find("qivo.json.streamingConfig.unreadable"), std::string::npos) << err;
    EXPECT_NE(err.find(R"(invalid type: string "ten", expected i64)"), std::string::npos) << err;

    const auto side = settings_file().parent_path() / "qivo.json.streamingConfig.unreadable";
    EXPECT_EQ(json::parse(testing::read_file(side).value_or("null")), bad);
    EXPECT_EQ(std::filesystem::status(side).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(side.string() + "-2"));
    EXPECT_EQ(settings()["other"], true);
    EXPECT_EQ(settings()["streamingConfig"]["maxPostsPerMatch"], 10);
}

TEST_F(EffectiveConfig, AnEarlierSideFileIsNeverOverwritten) {
    const auto side = settings_file().parent_path() / "qivo.json.streamingConfig.unreadable";
    testing::write_file(side, "kept from before");
    write_settings(R"({"streamingConfig": [1]})");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store_streaming_config(app, StreamingConfig{}));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::read_file(side), "kept from before");
    // The name is taken, so -2 is added to it. The value is kept even though it is an array and
    // not an object at all.
    EXPECT_EQ(json::parse(testing::read_file(side.string() + "-2").value_or("null")), json::parse("[1]"));
}

TEST_F(EffectiveConfig, TheGifSearchKeyIsSealedAtRestAndAPlainOneIsSealedAtTheNextSave) {
    write_settings(R"({"streamingConfig": {"giphy": {"apiKey": "plain-old-key"}}})");
    EXPECT_EQ(engine_effective_config(app).giphy.api_key, "plain-old-key");

    StreamingConfig doc = engine_effective_config(app);
    ASSERT_TRUE(store_streaming_config(app, doc));
    // Searched for in the whole file, so a plain copy left under another key would fail too. Until
    // this save the plain text had stayed in place, since loading does not write.
    EXPECT_EQ(settings_bytes().find("plain-old-key"), std::string::npos);
    const std::string sealed = settings()["streamingConfig"]["giphy"]["apiKey"];
    EXPECT_TRUE(sealed.starts_with("qvs1:")) << sealed;
    EXPECT_EQ(platform::secret_sealer()->unseal(sealed, kGiphyApiKeyPath), "plain-old-key");

    auto loaded = load_streaming_config(app);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->giphy.api_key, "plain-old-key");
    EXPECT_EQ(engine_effective_config(app).giphy.api_key, "plain-old-key");

    // No key, nothing sealed.
    doc.giphy.api_key.clear();
    ASSERT_TRUE(store_streaming_config(app, doc));
    EXPECT_EQ(settings()["streamingConfig"]["giphy"]["apiKey"], "");
}

TEST_F(EffectiveConfig, InstallingPushesTheLensSettingsThenCameraRelayAndLayout) {
    auto hub = lens::new_lens_hub("tok", false);
    lens::set_lens_consent(*hub, lens::LensConsent{5, "hash"});
    app.states().put(hub);
    // The page listens before the install and reads after it: try_receive does not wait, so the
    // message must have been sent by the time engine_set_config returns.
    auto page = hub->page_channel.subscribe();

    StreamingConfig doc = normalised_defaults();
    doc.max_posts_per_match = 3;
    doc.lenses.virtual_cam.enabled = true;
    doc.lenses.remote_relay.enabled = true;
    engine_set_config(app, doc);

    EXPECT_EQ(engine_effective_config(app), doc);
    auto got = page.try_receive();
    ASSERT_TRUE(got.is_message());
    const json sent = json::parse(got.message->text);
    EXPECT_EQ(sent["type"], "config");
    EXPECT_EQ(sent["payload"]["conf"], to_json_value(doc.lenses));
    EXPECT_EQ(sent["payload"]["consent"], (json{{"acceptedAt", 5}, {"contentHash", "hash"}}));
    EXPECT_TRUE(page.try_receive().is_empty());
    EXPECT_TRUE(camera_enabled()) << "the camera reconciled with the new settings";
    EXPECT_TRUE(relay->active.load()) << "the relay source started";
    // Last, the layout re-assert: with no stored takeovers there is nothing
    // to re-assert this run.
    EXPECT_TRUE(lens::lens_layout_reasserted(app));
}

TEST_F(EffectiveConfig, RefreshingUnchangedPriceGroupsWritesNothing) {
    write_settings(R"({"settings": {"telemetryEnabled": false}})");
    const std::string before = settings_bytes();
    // The default document has the camera off, so a reconcile would clear this mark; finding it
    // still set shows that none ran.
    mark_camera_enabled();
    auto lenses = refresh_lens_categories(app);
    ASSERT_TRUE(lenses) << lenses.error();
    EXPECT_EQ(*lenses, engine_effective_config(app).lenses);
    EXPECT_EQ(settings_bytes(), before);
    EXPECT_TRUE(camera_enabled()) << "the camera was not reconciled";
}

TEST_F(EffectiveConfig, RefreshingChangedPriceGroupsStoresInstallsAndRefreshesTheCatalogue) {
    write_settings(R"({"settings": {"telemetryEnabled": false},
                       "lensesCatalogCache": {"entries": [{"id": "a", "groupId": "92386888-cff3-4cad-b0a6-7238f9c27d33"},
                                                          {"id": "b", "groupId": "g1"}], "syncedAt": 9}})");
    (void)engine_effective_config(app);
    // Changed only after the first load, so the effective document still has the built-in group
    // and the refresh finds a difference: g1 replaces it.
    set_remote_groups(R"([{"groupId":"g1","name":"Funny","defaultPrice":5}])");
    mark_camera_enabled();

    auto lenses = refresh_lens_categories(app);
    ASSERT_TRUE(lenses) << lenses.error();
    ASSERT_EQ(lenses->categories.size(), 1u);
    EXPECT_EQ(lenses->categories[0].group_id, "g1");
    EXPECT_EQ(settings()["streamingConfig"]["lenses"]["categories"][0]["groupId"], "g1");
    EXPECT_EQ(engine_effective_config(app).lenses.categories, lenses->categories);
    EXPECT_FALSE(camera_enabled()) << "the camera was reconciled with the new settings";
    // The catalogue keeps only the lenses of the groups left.
    EXPECT_EQ(settings()["lensesCatalogCache"],
              (json{{"entries", json::array({json{{"groupId", "g1"}, {"iconUrl", ""}, {"id", "b"}, {"name", ""},
                                                  {"previewImageUrl", ""}}})},
                    {"syncedAt", 9}}));
}

TEST_F(EffectiveConfig, ASaveDuringTheFirstLoadIsNotReplacedByTheOlderDocument) {
    // The stored key makes the load unseal it, and that is where it is held. The document has no
    // post limit, so the load is carrying the default of 10 when the save comes in.
    write_settings(R"({"streamingConfig": {"giphy": {"apiKey": "plain-key"}}})");
    auto hold = hold_next_secret_use();
    auto first_load = std::async(std::launch::async, [&] { return engine_effective_config(app); });
    hold->reached.wait();  // the load has read the file

    // Runs to its end while the load is still held, so a load must not keep a lock that a store
    // needs; if it did, the release below would never be reached.
    ASSERT_TRUE(store_streaming_config(app, with_max_posts(7)));
    hold->release();
    // The late load has to give up its own 10 and return the stored 7.
    EXPECT_EQ(first_load.get().max_posts_per_match, 7);
    EXPECT_EQ(engine_effective_config(app).max_posts_per_match, 7);
    EXPECT_EQ(settings()["streamingConfig"]["maxPostsPerMatch"], 7);
}

TEST_F(EffectiveConfig, TwoConcurrentStoresLeaveTheFileAndTheEffectiveDocumentEqual) {
    (void)engine_effective_config(app);
    auto hold = hold_next_secret_use();
    // The first holds the writer lock and is held before it saves.
    auto first = std::async(std::launch::async, [&] { ASSERT_TRUE(store_streaming_config(app, with_max_posts(3))); });
    hold->reached.wait();
    // Has to wait behind the first. Were the two not kept apart, this one would pass the used-up
    // hold and save 4, and the first, once released, would save 3 over it.
    auto second = std::async(std::launch::async, [&] { ASSERT_TRUE(store_streaming_config(app, with_max_posts(4))); });
    let_run(second);
    hold->release();
    first.get();
    second.get();

    auto loaded = load_streaming_config(app);
    ASSERT_TRUE(loaded) << loaded.error();
    // A plain load is not seeded, so the defaults are seeded into it before it is compared with
    // the effective document.
    EXPECT_EQ(engine_effective_config(app), config::seed_streaming_defaults(std::move(*loaded)));
    EXPECT_EQ(engine_effective_config(app).max_posts_per_match, 4);
}

TEST_F(EffectiveConfig, ASaveMadeWhileThePriceGroupsRefreshSurvivesIt) {
    write_settings(R"({"settings": {"telemetryEnabled": false}, "streamingConfig": {"giphy": {"apiKey": "k"}}})");
    (void)engine_effective_config(app);
    set_remote_groups(R"([{"groupId":"g1","name":"Funny","defaultPrice":5}])");
    auto hold = hold_next_secret_use();
    auto refresh = std::async(std::launch::async, [&] { ASSERT_TRUE(refresh_lens_categories(app)); });
    hold->reached.wait();  // the refresh has its copy of the document
    // The refresh carries a copy from before this save, with the limit still at 10. If the save
    // did not wait, the refresh would write that 10 over the 7.
    auto save = std::async(std::launch::async, [&] { ASSERT_TRUE(store_streaming_config(app, with_max_posts(7))); });
    let_run(save);
    hold->release();
    refresh.get();
    save.get();

    EXPECT_EQ(settings()["streamingConfig"]["maxPostsPerMatch"], 7);
    EXPECT_EQ(engine_effective_config(app).max_posts_per_match, 7);
}

TEST_F(EffectiveConfig, AGifKeyThatDoesNotOpenIsKeptThroughSavesThatLeaveItAlone) {
    auto other = std::make_shared<platform::KeyFileSealer>(dir / "other.key");
    // Sealed with another key file, so the sealer installed by SetUp cannot open it.
    auto sealed = other->seal("the-gif-key", kGiphyApiKeyPath);
    ASSERT_TRUE(sealed) << sealed.error();
    write_settings(json{{"streamingConfig", {{"giphy", {{"apiKey", *sealed}}}}}}.dump());

    ::testing::internal::CaptureStderr();
    StreamingConfig doc = engine_effective_config(app);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(doc.giphy.api_key, "");
    doc.max_posts_per_match = 5;
    ASSERT_TRUE(store_streaming_config(app, doc));
    // When the stored key can be opened, saving an empty one clears it. Here it did not open, so
    // the empty key only repeats what the load gave, and the sealed text is written back
    // unchanged.
    EXPECT_EQ(settings()["streamingConfig"]["giphy"]["apiKey"], *sealed);
    EXPECT_EQ(settings()["streamingConfig"]["maxPostsPerMatch"], 5);

    // With the key file back, the key reads again.
    platform::set_secret_sealer(other);
    auto loaded = load_streaming_config(app);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->giphy.api_key, "the-gif-key");

    // A new key replaces it.
    platform::set_secret_sealer(std::make_shared<platform::KeyFileSealer>(dir / "seal.key"));
    // The stored text is again one that the installed sealer cannot open; a key that is not empty
    // still takes its place.
    doc.giphy.api_key = "a-new-key";
    ASSERT_TRUE(store_streaming_config(app, doc));
    EXPECT_NE(settings()["streamingConfig"]["giphy"]["apiKey"], *sealed);
    EXPECT_EQ(load_streaming_config(app)->giphy.api_key, "a-new-key");
}

}  // namespace
}  // namespace qivo::streaming::engine
