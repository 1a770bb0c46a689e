// The captured pins: the slot, their move into the settings store with the
// event, and the command that reads what is stored.
#include "sync/pins.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::sync {
namespace {

using qivo::testing::ScopedEnv;

class Pins : public ::testing::Test {
protected:
    // The slot outlives a single test, so whatever an earlier one left in it is taken out before
    // anything else.
    void SetUp() override {
        (void)take_captured_pins();
        f.install();
    }

    std::vector<platform::HeadlessShell::EmittedEvent> pin_events() const {
        std::vector<platform::HeadlessShell::EmittedEvent> out;
        for (auto& e : f.shell.events())
            if (e.event == kSelfPinsEvent) out.push_back(e);
        return out;
    }
    // Gives nullopt when the store has never been written, which is how a test sees that nothing
    // was saved.
    std::optional<std::string> stored_file() const { return qivo::testing::read_file(tmp.path() / "app.qivo" / "qivo.json"); }

    // The order of these members matters: the folder must exist before the variable points to it,
    // and the variable must be set before the fixture builds an app that looks for its data there.
    // They are torn down in reverse.
    qivo::testing::TempDir tmp;
    ScopedEnv data{"XDG_DATA_HOME", tmp.path().c_str()};
    qivo::testing::DispatchFixture f;
};

TEST_F(Pins, EmptySlotWritesAndSendsNothing) {
    persist_pending_self_pins(*f.app);
    EXPECT_TRUE(pin_events().empty());
    EXPECT_EQ(stored_file(), std::nullopt);
    EXPECT_EQ(f.shell.invoke("premier_self_pins").json, "null");
}

TEST_F(Pins, TheLaterOfTwoCapturesIsStoredAnnouncedAndReadBack) {
    store_captured_pins({{1, 2}, 7, 100});
    // Replaces the first capture whole; its featured item 7 must not show through the missing one
    // here.
    store_captured_pins({{4410, 4411}, std::nullopt, 1752624000});
    persist_pending_self_pins(*f.app);

    // The payload is compared as text, key order included, while the file is compared as parsed
    // JSON, so its layout is free.
    const std::string expected = R"({"displayItemsDefidx":[4410,4411],"featuredDisplayItemDefidx":null,"capturedAt":1752624000})";
    auto events = pin_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, expected);
    auto file = stored_file();
    ASSERT_TRUE(file);
    EXPECT_EQ(nlohmann::json::parse(*file).at("premierSelfPins"), nlohmann::json::parse(expected))
        << "the featured key is kept, as null";
    EXPECT_EQ(f.shell.invoke("premier_self_pins").json, expected);

    persist_pending_self_pins(*f.app);
    EXPECT_EQ(pin_events().size(), 1u) << "the slot was emptied by the first call";
}

TEST_F(Pins, StoredValuesReadInBothFormsAndOthersAnswerNull) {
    struct Case {
        const char* name;
        // Raw JSON placed as the value of premierSelfPins, so a case can hold forms the writer
        // does not produce.
        std::string stored;
        std::string answer;
    };
    // Items and time are required, the featured item is not. The array form goes by position:
    // items, featured, time. 4294967296 is 2^32, one past the largest unsigned 32-bit value, and
    // 5.0 is refused although it is whole.
    const std::vector<Case> cases = {
        {"extra keys and a missing featured item",
         R"({"capturedAt":5,"x":1,"displayItemsDefidx":[3]})",
         R"({"displayItemsDefidx":[3],"featuredDisplayItemDefidx":null,"capturedAt":5})"},
        {"array form", "[[3],9,5]", R"({"displayItemsDefidx":[3],"featuredDisplayItemDefidx":9,"capturedAt":5})"},
        {"a repeated key", R"({"displayItemsDefidx":[3],"capturedAt":5,"capturedAt":6})", "null"},
        {"no capturedAt", R"({"displayItemsDefidx":[3]})", "null"},
        {"no display items", R"({"capturedAt":5})", "null"},
        {"a two-element array", "[[3],5]", "null"},
        {"a fractional time", R"({"displayItemsDefidx":[3],"capturedAt":5.0})", "null"},
        {"an item beyond 32 bits", R"({"displayItemsDefidx":[4294967296],"capturedAt":5})", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data folder per case: the store of a file is loaded once.
        qivo::testing::TempDir own;
        // Set before the shell and the app are built, and put back at the end of each case.
        ScopedEnv env("XDG_DATA_HOME", own.path().c_str());
        qivo::testing::write_file(own.path() / "app.qivo" / "qivo.json", R"({"premierSelfPins":)" + c.stored + "}");
        platform::HeadlessShell shell("app.qivo");
        app::App app(shell, web::AppContext{});
        auto pins = stats::premier_self_pins(app);
        EXPECT_EQ(pins ? write_json_text(*pins) : "null", c.answer);
    }
}

TEST_F(Pins, TheEventGoesOutWhenTheStoreIsUnavailable) {
    // The data folder can also be derived from HOME, so both variables have to go before the store
    // is out of reach.
    ScopedEnv no_data("XDG_DATA_HOME", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    store_captured_pins({{9}, 9, 9});
    persist_pending_self_pins(*f.app);
    ASSERT_EQ(pin_events().size(), 1u);
    EXPECT_EQ(pin_events()[0].payload, R"({"displayItemsDefidx":[9],"featuredDisplayItemDefidx":9,"capturedAt":9})");
    // The event was the only trace of the capture: nothing was stored, so there is nothing to read
    // back.
    EXPECT_EQ(f.shell.invoke("premier_self_pins").json, "null");
}

}  // namespace
}  // namespace qivo::sync
