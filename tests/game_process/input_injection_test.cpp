#include <gtest/gtest.h>

#include <filesystem>

#include "game/win_capture.hpp"
#include "platform/linux/x11_input_injector.hpp"
#include "platform/linux/x11_window_table.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using Event = testing::XClient::InputEvent;

// A running copy of a small system program under `name`.
struct RenamedProgram {
    testing::TempDir dir;
    std::unique_ptr<testing::ChildProcess> proc;
    explicit RenamedProgram(const std::string& name) {
        fs::copy_file("/bin/sleep", dir / name);
        proc = std::make_unique<testing::ChildProcess>((dir / name).string(), std::vector<std::string>{"600"},
                                                       testing::EnvChange{});
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(proc->pid()); }
};

TEST(GameInputInjection, ReachesTheGameWindowOnlyWhileTheGameHasTheFocus) {
    RenamedProgram game("cs2");
    RenamedProgram other("notes");
    testing::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start: " << x.log();
    testing::XClient client(x.display());
    // The game's window covers the screen, so the pointer rests on it.
    xcb_window_t game_window = client.window(0, 0, 320, 240, 0);
    client.set_pid(game_window, game.pid());
    client.map(game_window);
    xcb_window_t other_window = client.window(0, 0, 50, 50, 0);
    client.set_pid(other_window, other.pid());

    auto injector = platform::X11InputInjector::open(x.display());
    ASSERT_TRUE(injector) << injector.error();
    auto windows = platform::X11WindowTable::open(x.display());
    ASSERT_TRUE(windows) << windows.error();
    auto& processes = platform::system_process_table();
    const auto send = [&](const char* spec) {
        auto input = parse_input_spec(spec);
        return input && send_input_spec(**injector, **windows, processes, *input);
    };

    client.focus(game_window);
    client.input_events();
    const std::uint8_t space = client.keycode_of(0x20);
    ASSERT_NE(space, 0);
    EXPECT_TRUE(send("vk:32"));
    EXPECT_EQ(client.input_events(),
              (std::vector<Event>{{XCB_KEY_PRESS, space, game_window}, {XCB_KEY_RELEASE, space, game_window}}));
    EXPECT_TRUE(send("mbtn:x1"));
    EXPECT_EQ(client.input_events(),
              (std::vector<Event>{{XCB_BUTTON_PRESS, 8, game_window}, {XCB_BUTTON_RELEASE, 8, game_window}}));
    EXPECT_TRUE(send("wheel:down"));
    EXPECT_EQ(client.input_events(),
              (std::vector<Event>{{XCB_BUTTON_PRESS, 5, game_window}, {XCB_BUTTON_RELEASE, 5, game_window}}));
    // A key without a counterpart here sends nothing.
    EXPECT_FALSE(send("vk:7"));
    EXPECT_TRUE(client.input_events().empty());

    // Another program in front: nothing reaches anyone.
    client.map(other_window);
    client.focus(other_window);
    EXPECT_FALSE(send("vk:32"));
    EXPECT_FALSE(send("mbtn:left"));
    EXPECT_TRUE(client.input_events().empty());
}

}  // namespace
}  // namespace qivo::game
