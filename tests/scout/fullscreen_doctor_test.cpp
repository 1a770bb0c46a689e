#include "scout/fullscreen_doctor.hpp"

#include <gtest/gtest.h>

#include "game/steam_locate.hpp"
#include "platform/headless/headless_fullscreen_probe.hpp"
#include "platform/headless/headless_process_table.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

namespace fs = std::filesystem;
using qivo::testing::read_file;
using qivo::testing::write_file;

// Leaving out the border entry makes a file the fix refuses to change. With fullscreen "1" and
// border "0" the status reports configured as true; with "0" and "1" the file is already windowed.
std::string video_text(std::string_view fullscreen, bool with_border_key = true, std::string_view border = "0") {
    std::string s = "\"video.cfg\"\n{\n\t\"setting.defaultres\"\t\t\"1920\"\n\t\"setting.fullscreen\"\t\t\"" +
                    std::string(fullscreen) + "\"\n";
    if (with_border_key) s += "\t\"setting.nowindowborder\"\t\t\"" + std::string(border) + "\"\n";
    return s + "}\n";
}

// Builds the exact JSON text of an event, so key order matters. configured is passed as text
// because it has a third value, null, used when there is no video file.
std::string status(bool exclusive, const char* configured, bool running, bool queued) {
    return std::string("{\"exclusive\":") + (exclusive ? "true" : "false") + ",\"configured\":" + configured +
           ",\"cs2Running\":" + (running ? "true" : "false") + ",\"queued\":" + (queued ? "true" : "false") + "}";
}

// A Steam tree of one account, the game's processes and the application.
class FullscreenDoctor : public ::testing::Test {
protected:
    FullscreenDoctor() {
        registry_->set(platform::Hive::CurrentUser, game::kSteamRegistryKey, game::kSteamPathValue, steam().string());
        // The account id is one above 76561197960265728, the base of 64-bit Steam ids, so its
        // folder is userdata/1, the one video() points into.
        write_file(steam() / "config/loginusers.vdf",
                   "\"users\"\n{\n\t\"76561197960265729\"\n\t{\n\t\t\"MostRecent\"\t\t\"1\"\n\t}\n}\n");
        // The casts hand over the interface types, while the fixture keeps the headless types to
        // steer them from the tests.
        fx_.app->states().put(std::static_pointer_cast<platform::Registry>(registry_));
        fx_.app->states().put(std::static_pointer_cast<platform::ProcessTable>(processes_));
        fx_.app->states().put(std::static_pointer_cast<platform::FullscreenProbe>(probe_));
        fx_.app->states().put(state_);
        fx_.install();
    }

    fs::path steam() const { return tmp_ / "Steam"; }
    fs::path video() const { return steam() / "userdata/1/730/local/cfg/cs2_video.txt"; }
    void start_game() { processes_->add(42, "/games/cs2/game/bin/linuxsteamrt64/cs2.exe"); }
    void end_game() { processes_->terminate(42, 0); }
    void refresh() { refresh_fullscreen_status(*fx_.app, *state_, *processes_); }
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& e : fx_.shell.events_to("main")) {
            EXPECT_EQ(e.event, "livescout:fullscreen");
            out.push_back(e.payload);
        }
        // Comparing with the count of all events catches a status sent to some other window as
        // well.
        EXPECT_EQ(fx_.shell.events().size(), out.size()) << "sent to the main window only";
        return out;
    }
    std::string log() const { return read_file(tmp_ / "qivo" / "qivo_scout_roster.log").value_or(""); }

    qivo::testing::TempDir tmp_;
    // Placed after tmp_, whose path it needs, and before fx_, so the variable is set by the time
    // the application is built and the log lands where log() looks.
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    qivo::testing::DispatchFixture fx_;
    std::shared_ptr<platform::HeadlessRegistry> registry_ = std::make_shared<platform::HeadlessRegistry>();
    std::shared_ptr<platform::HeadlessProcessTable> processes_ = std::make_shared<platform::HeadlessProcessTable>();
    std::shared_ptr<platform::HeadlessFullscreenProbe> probe_ = std::make_shared<platform::HeadlessFullscreenProbe>();
    std::shared_ptr<LiveScoutState> state_ = std::make_shared<LiveScoutState>();
};

TEST_F(FullscreenDoctor, QueuedWhileTheGameRunsAppliedWhenItIsGone) {
    write_file(video(), video_text("1"));
    start_game();
    refresh();
    auto answer = fx_.shell.invoke("cs2_set_fullscreen_windowed");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.text(), "Queued \u2014 applies automatically when CS2 closes.");
    EXPECT_EQ(read_file(video()), video_text("1")) << "nothing changes while the game runs";
    refresh();  // still running: nothing new

    end_game();
    refresh();
    // The first refresh reports the running game, the request adds queued, and the refresh after
    // it adds nothing. Once the game has ended, a single status shows the fix applied, the game
    // gone and the queue empty.
    EXPECT_EQ(statuses(), (std::vector<std::string>{status(false, "true", true, false),
                                                    status(false, "true", true, true),
                                                    status(false, "false", false, false)}));
    EXPECT_NE(read_file(video())->find("\"setting.nowindowborder\"\t\t\"1\""), std::string::npos);
    EXPECT_NE(log().find("] Fullscreen Doctor (queued): Done \u2014 CS2 will use Fullscreen Windowed from its next "
                         "launch.\n"),
              std::string::npos)
        << log();
}

TEST_F(FullscreenDoctor, AFailedFixIsReportedAndNotRetried) {
    write_file(video(), video_text("1", false));
    const std::string error =
        "cs2_video.txt has no \"setting.nowindowborder\" entry \u2014 not changing an unfamiliar file";

    // The game is not running, so the fix is tried at once and its error comes back as the answer,
    // with no status event.
    auto answer = fx_.shell.invoke("cs2_set_fullscreen_windowed");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text(), error);
    EXPECT_TRUE(statuses().empty());

    start_game();
    ASSERT_TRUE(cs2_set_fullscreen_windowed(*fx_.app, *state_, *processes_));
    end_game();
    refresh();
    refresh();
    EXPECT_NE(log().find("] Fullscreen Doctor (queued) failed: " + error + "\n"), std::string::npos) << log();
    // The search starts just past the first "failed", so another "queued" would mean the second
    // refresh had tried again. A failed attempt leaves the queue, as the last status shows.
    EXPECT_EQ(log().find("queued", log().find("failed") + 10), std::string::npos) << "tried once";
    EXPECT_EQ(statuses().back(), status(false, "true", false, false));
}

TEST_F(FullscreenDoctor, OnlyChangesAreSent) {
    refresh();
    refresh();
    // Nothing is sent even for the first refresh, because what it finds equals the state's
    // starting values.
    EXPECT_TRUE(statuses().empty()) << "no game, no video file";

    write_file(video(), video_text("0", true, "1"));
    auto answer = fx_.shell.invoke("cs2_set_fullscreen_windowed");
    EXPECT_EQ(answer.text(), "CS2 is already set to Fullscreen Windowed.");
    refresh();
    EXPECT_EQ(statuses(), (std::vector<std::string>{status(false, "false", false, false)}));
}

TEST_F(FullscreenDoctor, TheProbeMarksExclusiveFullscreenUntilTheGameIsGone) {
    start_game();
    probe_->set_exclusive(true);
    probe_exclusive_fullscreen(*fx_.app, *state_);
    probe_exclusive_fullscreen(*fx_.app, *state_);
    end_game();
    refresh();
    EXPECT_EQ(statuses(), (std::vector<std::string>{status(true, "null", true, false),
                                                    status(false, "null", false, false)}));
    EXPECT_EQ(probe_->calls(), 2u);
}

}  // namespace
}  // namespace qivo::scout
