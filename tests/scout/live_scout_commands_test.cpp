/*
 * Runs the live scout commands the way the front end calls them, by name with JSON arguments,
 * against a headless shell. A settings file is loaded into the shared state at the start; from
 * then on the set command changes that state, tells the strip window about it and, when switching
 * off, hides both windows. The tests follow a call through its answer, the events sent to the
 * windows, the windows' visibility and what the get command then returns. The settings file itself
 * must stay as it was, and a refused record must leave no trace in any of these.
 */
#include "scout/live_scout_commands.hpp"

#include <gtest/gtest.h>

#include "scout/live_scout_windows.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using qivo::testing::read_file;
using qivo::testing::write_file;

// The member `other` and the exact spacing are there for the comparison of the whole file: a
// command that wrote the settings back would hardly reproduce this text.
constexpr const char* kStored = R"({"liveScout": {"enabled": true, "badges": {"faceit": true}}, "other": 1})";

// The commands over a settings file holding `liveScout`, with the strip and
// the dossier on screen.
class LiveScoutCommands : public ::testing::Test {
protected:
    // The order counts: the file has to be written and the state registered before the
    // configuration is loaded from the one into the other. The data directory already points into
    // the temporary one, as the members are initialised before this body runs.
    LiveScoutCommands() {
        write_file(settings(), kStored);
        fx_.app->states().put(state_);
        fx_.install();
        load_live_scout_config(*fx_.app);
        create_live_scout_windows(*fx_.app);
    }

    std::filesystem::path settings() const { return tmp_ / "app.qivo" / "qivo.json"; }
    void show_windows() {
        ASSERT_TRUE(fx_.shell.show(kStripWindow));
        ASSERT_TRUE(fx_.shell.show(kDossierWindow));
        // Forgets the calls and events so far, so that the tests see just what the command under
        // test causes. An empty event list later on means that the command sent nothing.
        fx_.shell.clear_calls();
    }
    // Payloads come in the order they were sent. A test that takes back() of the result relies on
    // at least one such event.
    std::vector<std::string> events_to(std::string_view label, std::string_view event) const {
        std::vector<std::string> out;
        for (const auto& e : fx_.shell.events_to(label))
            if (e.event == event) out.push_back(e.payload);
        return out;
    }

    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv data_{"XDG_DATA_HOME", tmp_.path().c_str()};
    qivo::testing::DispatchFixture fx_;
    std::shared_ptr<LiveScoutState> state_ = std::make_shared<LiveScoutState>();
};

TEST_F(LiveScoutCommands, SwitchingOffHidesEverythingForThisRunOnly) {
    // A record may come as an object or as an array of its members in order, `enabled` first and
    // `badges` second.
    for (const char* args : {R"({"cfg":{"enabled":false,"badges":null}})", R"({"cfg":[false,null]})"}) {
        SCOPED_TRACE(args);
        // The round before has left the feature off, so each one starts by switching it on.
        ASSERT_TRUE(fx_.shell.invoke("live_scout_set_config", R"({"cfg":{"enabled":true,"badges":null}})").ok);
        show_windows();
        auto answer = fx_.shell.invoke("live_scout_set_config", args);
        ASSERT_TRUE(answer.ok) << answer.json;
        EXPECT_EQ(answer.json, "null");
        EXPECT_EQ(events_to("livescout", "livescout:config").back(), R"({"enabled":false,"badges":null})");
        EXPECT_FALSE(fx_.shell.window("livescout")->visible);
        EXPECT_FALSE(fx_.shell.window("dossier")->visible);
        // A null id empties the dossier, so that it does not come back with the player it showed
        // last.
        EXPECT_EQ(events_to("dossier", "dossier:player").back(), R"({"steamId64":null})");
        EXPECT_EQ(fx_.shell.invoke("live_scout_get_config").json, R"({"enabled":false,"badges":null})");
        EXPECT_EQ(read_file(settings()), kStored) << "the front end stores the settings itself";
    }
}

TEST_F(LiveScoutCommands, SwitchingOnLeavesTheWindowsAlone) {
    show_windows();
    // The badges are an array here and an object in the file: their shape is not checked, and they
    // are passed on as they came.
    auto answer = fx_.shell.invoke("live_scout_set_config", R"({"cfg":{"enabled":true,"badges":[1]}})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(events_to("livescout", "livescout:config"), std::vector<std::string>{R"({"enabled":true,"badges":[1]})"});
    EXPECT_TRUE(fx_.shell.window("livescout")->visible);
    EXPECT_TRUE(fx_.shell.window("dossier")->visible);
}

TEST_F(LiveScoutCommands, ABadSettingChangesNothing) {
    EXPECT_EQ(fx_.shell.invoke("live_scout_get_config").json, R"({"enabled":true,"badges":{"faceit":true}})")
        << "as loaded at start";
    show_windows();
    auto answer = fx_.shell.invoke("live_scout_set_config", R"({"cfg":{"enabled":"yes"}})");
    EXPECT_FALSE(answer.ok);
    // The message leads to the exact member, `cfg.enabled`, and names both the type found and the
    // type wanted.
    EXPECT_EQ(answer.text(),
              "invalid args `cfg` for command `live_scout_set_config`: `cfg.enabled`: invalid type: string \"yes\", "
              "expected a boolean");
    EXPECT_EQ(fx_.shell.invoke("live_scout_get_config").json, R"({"enabled":true,"badges":{"faceit":true}})");
    EXPECT_TRUE(fx_.shell.events().empty());
    EXPECT_TRUE(fx_.shell.window("livescout")->visible);
}

// The view always sends both members: a record without them (a view that
// lost its draft) is refused naming what it left out, and changes nothing.
TEST_F(LiveScoutCommands, ARecordWithoutTheMembersTheViewSendsChangesNothing) {
    show_windows();
    // Takes the missing names with their backticks, as there may be more than one, listed in the
    // order of the record.
    const auto refused = [](const std::string& absent) {
        return "invalid args `cfg` for command `live_scout_set_config`: `cfg` leaves out " + absent +
               ": a save takes the whole record, as the settings view sends it, so nothing was changed";
    };
    // In the array form the position decides: the single false is `enabled`, so it is `badges`
    // that is missing.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"cfg":{}})", refused("`enabled`, `badges`")},
        {R"({"cfg":{"enabled":false}})", refused("`badges`")},
        {R"({"cfg":[false]})", refused("`badges`")},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(args);
        auto answer = fx_.shell.invoke("live_scout_set_config", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text(), text);
        EXPECT_EQ(fx_.shell.invoke("live_scout_get_config").json, R"({"enabled":true,"badges":{"faceit":true}})");
        EXPECT_TRUE(fx_.shell.events().empty());
        EXPECT_TRUE(fx_.shell.window("livescout")->visible);
        EXPECT_TRUE(fx_.shell.window("dossier")->visible);
    }
}

// The answer must be complete even when nothing has looked at the game yet: the configured mode is
// null, for not known, and the other members are false.
TEST_F(LiveScoutCommands, DisplayModeBeforeAnyRefresh) {
    auto answer = fx_.shell.invoke("live_scout_display_mode");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"exclusive":false,"configured":null,"cs2Running":false,"queued":false})");
}

// The commands are installed here but their state was never put, so they have to answer with an
// error that names it.
TEST(LiveScoutCommandsWithoutState, AnswerTheStateError) {
    qivo::testing::DispatchFixture fx;
    fx.install();
    for (const char* name : {"live_scout_get_config", "live_scout_display_mode"}) {
        auto answer = fx.shell.invoke(name);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_NE(answer.text().find("state `LiveScoutState` is not registered"), std::string::npos) << answer.text();
    }
}

}  // namespace
}  // namespace qivo::scout
