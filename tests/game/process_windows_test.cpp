#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "game/process.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/headless/shell_window_table.hpp"
#include "platform/linux/x11_window_table.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace qivo::game {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The test's own X client, which owns the windows and receives what is sent
// to them.
class XClient {
public:
    explicit XClient(const std::string& display) {
        conn_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        pid_atom_ = atom("_NET_WM_PID");
        protocols_atom_ = atom("WM_PROTOCOLS");
        delete_atom_ = atom("WM_DELETE_WINDOW");
    }
    ~XClient() { xcb_disconnect(conn_); }

    xcb_window_t window(std::uint32_t pid, bool mapped, xcb_window_t owner = XCB_NONE) {
        xcb_window_t w = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid != 0)
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, pid_atom_, XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (owner != XCB_NONE)
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &owner);
        if (mapped) xcb_map_window(conn_, w);
        sync();
        return w;
    }

    // A round trip: the server has handled every request sent before, and
    // every event it sent before the reply has been read.
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    xcb_window_t input_focus() {
        auto* r = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
        xcb_window_t w = r ? r->focus : XCB_NONE;
        std::free(r);
        return w;
    }

    // The windows asked to close since the last call.
    std::vector<xcb_window_t> close_requests() {
        sync();
        std::vector<xcb_window_t> out;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* msg = reinterpret_cast<xcb_client_message_event_t*>(ev);
                if (msg->type == protocols_atom_ && msg->data.data32[0] == delete_atom_) out.push_back(msg->window);
            }
            std::free(ev);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
        xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    xcb_connection_t* conn_;
    xcb_window_t root_;
    xcb_atom_t pid_atom_, protocols_atom_, delete_atom_;
};

// A running copy of a small system program under another name.
fs::path program_copy(const testing::TempDir& dir, const std::string& name) {
    fs::path target = dir / name;
    fs::copy_file("/bin/sleep", target);
    return target;
}

TEST(ProcessWindows, OnX11FocusAndCloseReachOnlyTheProgramsVisibleUnownedWindows) {
    testing::TempDir dir;
    testing::ChildProcess obs(program_copy(dir, "obs64.exe"), {"600"}, {});
    testing::ChildProcess other(program_copy(dir, "other.exe"), {"600"}, {});
    testing::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    XClient client(x.display());
    auto obs_pid = static_cast<std::uint32_t>(obs.pid());
    auto other_pid = static_cast<std::uint32_t>(other.pid());

    xcb_window_t main = client.window(obs_pid, true);
    xcb_window_t dialog = client.window(obs_pid, true);
    xcb_window_t owned = client.window(obs_pid, true, main);
    xcb_window_t hidden = client.window(obs_pid, false);
    xcb_window_t other_window = client.window(other_pid, true);
    xcb_window_t no_pid = client.window(0, true);

    auto table = platform::X11WindowTable::open(x.display());
    ASSERT_TRUE(table) << table.error();
    auto& processes = platform::system_process_table();

    // Topmost first, with owner, visibility and process read from the server.
    std::vector<platform::WindowInfo> expected = {
        {no_pid, 0, true, false},         {other_window, other_pid, true, false}, {hidden, obs_pid, false, false},
        {owned, obs_pid, true, true},     {dialog, obs_pid, true, false},          {main, obs_pid, true, false},
    };
    EXPECT_EQ((*table)->top_level_windows(), expected);

    EXPECT_EQ(close_process_windows(**table, processes, "obs64.exe"), 2u);
    std::vector<xcb_window_t> asked = {main, dialog};
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(client.close_requests(), asked);

    EXPECT_FALSE(focus_process_window(**table, processes, "OBS64.EXE"));
    EXPECT_FALSE(focus_process_window(**table, processes, "cs2.exe"));
    EXPECT_NE(client.input_focus(), dialog);

    ASSERT_TRUE(focus_process_window(**table, processes, "obs64.exe"));
    EXPECT_EQ(client.input_focus(), dialog);  // the topmost qualifying window
    auto front = (*table)->foreground_window();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->id, dialog);
    EXPECT_EQ(process_exe_name(processes, front->pid), "obs64.exe");
    EXPECT_TRUE(client.close_requests().empty());

    ASSERT_TRUE((*table)->set_foreground(other_window));
    front = (*table)->foreground_window();
    ASSERT_TRUE(front);
    EXPECT_EQ(process_exe_name(processes, front->pid), "other.exe");
}

TEST(ProcessWindows, WithoutADisplayTheShellsWindowsAreThisProgramsWindows) {
    platform::HeadlessShell shell;
    platform::WindowConfig hidden;
    hidden.label = "overlay";
    hidden.visible = false;
    platform::WindowConfig shown;
    shown.label = "main";
    shown.focus = false;
    ASSERT_TRUE(shell.create_window(hidden));
    ASSERT_TRUE(shell.create_window(shown));
    platform::ShellWindowTable table(shell);
    auto& processes = platform::system_process_table();
    auto self = process_exe_name(processes, static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self);

    EXPECT_FALSE(focus_process_window(table, processes, "cs2.exe"));
    ASSERT_TRUE(focus_process_window(table, processes, *self));
    EXPECT_TRUE(shell.window("main")->focused);
    EXPECT_FALSE(shell.window("overlay")->visible);

    shell.clear_calls();
    EXPECT_EQ(close_process_windows(table, processes, *self), 1u);
    auto calls = shell.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "request_close main"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "request_close overlay"), calls.end());
}

}  // namespace
}  // namespace qivo::game
