// Start at login through an XDG autostart entry in a temp config folder.
#include "platform/linux/autostart.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.hpp"

namespace qivo::platform {
namespace {

// Takes one autostart entry through its life: absent, written, replaced, removed. XDG_CONFIG_HOME
// is set first because the expected path lies under it. The second enable must overwrite the
// first, and its awkward values show the escaping: the newline in the name becomes a space, so
// "X=1" can't become a line of its own, and in Exec a dollar or quote gains two backslashes while
// one backslash becomes four.
TEST(StartAtLogin, WritesReplacesAndRemovesTheEntry) {
    testing::TempDir tmp;
    ::setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
    const auto path = tmp.path() / "autostart" / "app.qivo.desktop";
    EXPECT_EQ(autostart_entry_path("app.qivo").value(), path);
    EXPECT_FALSE(start_at_login_enabled("app.qivo"));
    EXPECT_TRUE(disable_start_at_login("app.qivo"));  // nothing to remove

    ASSERT_TRUE(enable_start_at_login("app.qivo", "Qivo", "/opt/my apps/qivo"));
    ASSERT_TRUE(enable_start_at_login("app.qivo", "Qivo\nX=1", "/opt/q$\"x\\y/qivo"));
    EXPECT_TRUE(start_at_login_enabled("app.qivo"));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "[Desktop Entry]\nType=Application\nName=Qivo X=1\n"
              "Exec=\"/opt/q\\\\$\\\\\"x\\\\\\\\y/qivo\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");

    ASSERT_TRUE(disable_start_at_login("app.qivo"));
    EXPECT_FALSE(start_at_login_enabled("app.qivo"));
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace qivo::platform
