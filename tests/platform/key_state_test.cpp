#include "platform/key_state.hpp"

#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include "core/state_registry.hpp"
#include "platform/headless/headless_key_state.hpp"
#include "platform/linux/x11_key_state.hpp"
#include "support/scoped_env.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"

namespace qivo::platform {
namespace {

constexpr std::uint16_t kTab = 0x09;
constexpr std::uint32_t kTabKeysym = 0xFF09;

TEST(X11KeyState, FollowsTheServersKeymapAtTheKeysKeycode) {
    testing::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start: " << x.log();
    testing::XClient client(x.display());
    auto keys = X11KeyState::open(x.display());
    ASSERT_TRUE(keys) << keys.error();

    const std::uint8_t tab = client.keycode_of(kTabKeysym);
    xcb_connection_t* conn = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn));
    auto fake = [&](std::uint8_t type) {
        xcb_generic_error_t* error =
            xcb_request_check(conn, xcb_test_fake_input_checked(conn, type, tab, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
        EXPECT_EQ(error, nullptr);
        free(error);
    };

    EXPECT_FALSE((*keys)->is_down(kTab));
    fake(XCB_KEY_PRESS);
    EXPECT_TRUE((*keys)->is_down(kTab));
    EXPECT_FALSE((*keys)->is_down(0x41)) << "another key stays up";
    EXPECT_FALSE((*keys)->is_down(0xFF)) << "a code without a key here is never down";
    fake(XCB_KEY_RELEASE);
    EXPECT_FALSE((*keys)->is_down(kTab));
    xcb_disconnect(conn);
}

TEST(KeyState, WithoutADisplayNoKeyIsDownAndATestsOwnStateIsKept) {
    testing::ScopedEnv display("DISPLAY", nullptr);
    EXPECT_FALSE(desktop_key_state()->is_down(kTab));

    StateRegistry states;
    auto scripted = std::make_shared<HeadlessKeyState>();
    states.put<KeyState>(scripted);
    scripted->set_down(kTab, true);
    EXPECT_TRUE(key_state(states)->is_down(kTab));
    scripted->set_down(kTab, false);
    EXPECT_FALSE(key_state(states)->is_down(kTab));
}

}  // namespace
}  // namespace qivo::platform
