// The keyboard mapping the X11 key state and injector keep: read once,
// followed when the server changes it, and Shift held for shifted keys.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include "platform/linux/x11_input_injector.hpp"
#include "platform/linux/x11_key_state.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"

namespace qivo::platform {
namespace {

// Three numberings meet in these tests: is_down and tap_key take codes like this one, the server's
// mapping holds keysyms like 0xFF09, and faked input names the server's own keycodes.
constexpr std::uint16_t kTabCode = 0x09;
constexpr std::uint32_t kTabSym = 0xFF09;

// Gives `keycode` the keysyms `syms` (unshifted, shifted).
void remap(xcb_connection_t* conn, std::uint8_t keycode, std::vector<xcb_keysym_t> syms) {
    // The length of syms is sent as the number of keysyms per keycode, so {',', '<'} sets two
    // levels and {0} clears a key. The checked request waits for the server, so the change is in
    // force on return.
    xcb_generic_error_t* error = xcb_request_check(
        conn, xcb_change_keyboard_mapping_checked(conn, 1, keycode, static_cast<std::uint8_t>(syms.size()),
                                                  syms.data()));
    EXPECT_EQ(error, nullptr);
    free(error);
}

// Waiting for the check means the server has taken the key event before the next line asks about
// it. A null error is the success case, and free accepts null.
void fake(xcb_connection_t* conn, std::uint8_t type, std::uint8_t keycode) {
    xcb_generic_error_t* error =
        xcb_request_check(conn, xcb_test_fake_input_checked(conn, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    EXPECT_EQ(error, nullptr);
    free(error);
}

TEST(X11Keyboard, TheKeyStateReadsTheMappingOnceAndFollowsAChange) {
    testing::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start: " << x.log();
    testing::XClient client(x.display());
    auto keys = X11KeyState::open(x.display());
    ASSERT_TRUE(keys) << keys.error();
    xcb_connection_t* conn = client.connection();

    const std::uint8_t tab = client.keycode_of(kTabSym);
    ASSERT_NE(tab, 0);
    // Fifty polls may cost one mapping read in total, since a read for each poll would mean a
    // round trip with the whole table.
    for (int i = 0; i < 50; ++i) EXPECT_FALSE((*keys)->is_down(kTabCode));
    EXPECT_EQ((*keys)->mapping_reads(), 1u) << "polls reuse the mapping";

    // Tab moves to the F12 key; the old key is now something else.
    const std::uint8_t f12 = client.keycode_of(0xFFC9);
    ASSERT_NE(f12, 0);
    // The old key gets another keysym instead of staying as it was, so that pressing it later must
    // not count as Tab.
    remap(conn, tab, {0xFFC8});
    remap(conn, f12, {kTabSym});
    client.sync();
    fake(conn, XCB_KEY_PRESS, f12);
    EXPECT_TRUE((*keys)->is_down(kTabCode));
    // The key is released before the old one is tried, because a Tab still held here would make
    // the next is_down true for the wrong reason.
    fake(conn, XCB_KEY_RELEASE, f12);
    fake(conn, XCB_KEY_PRESS, tab);
    EXPECT_FALSE((*keys)->is_down(kTabCode));
    fake(conn, XCB_KEY_RELEASE, tab);
    // The count is a lower bound: two remaps may be picked up together by one new read or
    // separately by two.
    EXPECT_GE((*keys)->mapping_reads(), 2u);
}

TEST(X11Keyboard, AShiftedCharacterIsTypedWithShiftHeld) {
    testing::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start: " << x.log();
    testing::XClient client(x.display());
    xcb_connection_t* conn = client.connection();
    // A US keyboard without the extra key: '<' only on the comma key's
    // shifted level.
    const std::uint8_t comma = client.keycode_of(',');
    ASSERT_NE(comma, 0);
    // The comma key loses '<' first. Otherwise keycode_of could return the comma key itself inside
    // the loop, which would wipe it.
    remap(conn, comma, {',', 0});
    client.sync();
    // Each round clears one more key that still carries '<', and keycode 0 means none is left. The
    // bound keeps the loop from running forever, and the assertion after it catches leftovers.
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t other = client.keycode_of('<');
        if (other == 0) break;
        remap(conn, other, {0});
        client.sync();
    }
    ASSERT_EQ(client.keycode_of('<'), 0);
    remap(conn, comma, {',', '<'});
    const std::uint8_t shift = client.keycode_of(0xFFE1);
    ASSERT_NE(shift, 0);

    auto window = client.window(0, 0, 100, 100, 0);
    client.map(window);
    // The server delivers key events to the focused window, so without this the client would
    // receive none of them.
    client.focus(window);
    // Events already waiting are read and dropped, since the comparisons below expect exact lists.
    client.input_events();
    // The injector is opened after the last remap, so it starts from the mapping the test has
    // built.
    auto injector = X11InputInjector::open(x.display());
    ASSERT_TRUE(injector) << injector.error();
    using Event = testing::XClient::InputEvent;
    // Shift has to go down before the comma key and come up after it. In another order the window
    // would read ',' or be left with Shift held.
    EXPECT_TRUE((*injector)->tap_key(0xE2));
    EXPECT_EQ(client.input_events(),
              (std::vector<Event>{{XCB_KEY_PRESS, shift, window},
                                  {XCB_KEY_PRESS, comma, window},
                                  {XCB_KEY_RELEASE, comma, window},
                                  {XCB_KEY_RELEASE, shift, window}}));
    // An unshifted character goes alone.
    EXPECT_TRUE((*injector)->tap_key(0xBC));
    EXPECT_EQ(client.input_events(),
              (std::vector<Event>{{XCB_KEY_PRESS, comma, window}, {XCB_KEY_RELEASE, comma, window}}));
}

}  // namespace
}  // namespace qivo::platform
