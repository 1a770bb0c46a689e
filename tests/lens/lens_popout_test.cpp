// The lens pop-out window on the headless shell: creation, the three
// commands, the event and the user's close.
#include "lens/lens_popout.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_start.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/command_bindings.hpp"

namespace qivo::lens {
namespace {

class LensPopoutTest : public ::testing::Test {
protected:
    LensPopoutTest() {
        app_.states().put(std::make_shared<game::GsiShared>("gsi", 4242, false));
        app_.states().put(new_lens_hub("tok", false));
        app_.states().put(std::make_shared<LensPopoutState>());
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
    }
    ~LensPopoutTest() override {
        dispatcher_.reset();
        app_.shutdown();
    }

    std::string call(const std::string& name) {
        auto a = shell_.invoke(name);
        return a.ok ? "ok " + a.json : a.text();
    }
    std::vector<std::string> popout_events() const {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == "lens:popout") out.push_back(e.payload);
        return out;
    }
    // The operations on the pop-out since the last look.
    std::vector<std::string> window_calls() {
        std::vector<std::string> out;
        for (auto& c : shell_.calls())
            if (c.find(std::string(kPopoutLabel)) != std::string::npos) out.push_back(c);
        shell_.clear_calls();
        return out;
    }

    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}};
    std::shared_ptr<app::Dispatcher> dispatcher_;
};

TEST_F(LensPopoutTest, OpenBeforeTheWindowExistsIsRefusedSilently) {
    EXPECT_EQ(call("lens_popout_open"), "popout window not ready");
    EXPECT_TRUE(popout_events().empty());
    EXPECT_EQ(call("lens_popout_state"), "ok false");
    // A close still answers and says so.
    EXPECT_EQ(call("lens_popout_close"), "ok null");
    EXPECT_EQ(popout_events(), (std::vector<std::string>{"false"}));
}

TEST_F(LensPopoutTest, CreatedHiddenOnTheIdlePage) {
    create_lens_popout_window(app_);
    create_lens_popout_window(app_);  // once only
    auto w = shell_.window(kPopoutLabel);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->config.url, "http://localhost:4242/lens/idle");
    EXPECT_EQ(w->config.title, "Qivo Lens \xE2\x80\x94 Live preview");
    EXPECT_EQ(w->config.size, (platform::Size{640, 400}));
    EXPECT_EQ(w->config.min_size, (platform::Size{280, 180}));
    EXPECT_FALSE(w->config.position);
    EXPECT_TRUE(w->config.resizable);
    EXPECT_TRUE(w->config.decorations);
    EXPECT_FALSE(w->visible);
}

TEST_F(LensPopoutTest, OpenCloseAndTheUsersClose) {
    create_lens_popout_window(app_);
    shell_.clear_calls();
    const std::string lens_url = "navigate lens-popout http://localhost:4242/lens?token=tok&preview=1";
    const std::string idle_url = "navigate lens-popout http://localhost:4242/lens/idle";

    EXPECT_EQ(call("lens_popout_open"), "ok null");
    EXPECT_EQ(call("lens_popout_state"), "ok true");
    shell_.run_posted();
    EXPECT_EQ(window_calls(),
              (std::vector<std::string>{lens_url, "centre lens-popout", "show lens-popout", "focus lens-popout"}));

    // Moved by the user; the second open keeps the place.
    ASSERT_TRUE(shell_.set_position(kPopoutLabel, {10, 20}));
    shell_.clear_calls();
    EXPECT_EQ(call("lens_popout_open"), "ok null");
    shell_.run_posted();
    EXPECT_EQ(window_calls(), (std::vector<std::string>{lens_url, "show lens-popout", "focus lens-popout"}));
    EXPECT_EQ(shell_.window(kPopoutLabel)->position, (platform::Position{10, 20}));

    EXPECT_EQ(call("lens_popout_close"), "ok null");
    EXPECT_EQ(call("lens_popout_state"), "ok false");
    shell_.run_posted();
    EXPECT_EQ(window_calls(), (std::vector<std::string>{idle_url, "hide lens-popout"}));
    EXPECT_EQ(call("lens_popout_close"), "ok null");  // already closed: still announced

    // The user's close button parks the window instead of closing it.
    EXPECT_EQ(call("lens_popout_open"), "ok null");
    shell_.run_posted();
    shell_.user_close(kPopoutLabel);
    shell_.run_posted();
    ASSERT_TRUE(shell_.has_window(kPopoutLabel));
    EXPECT_FALSE(shell_.window(kPopoutLabel)->visible);
    EXPECT_EQ(shell_.window(kPopoutLabel)->config.url, "http://localhost:4242/lens/idle");
    EXPECT_EQ(call("lens_popout_state"), "ok false");
    EXPECT_EQ(popout_events(), (std::vector<std::string>{"true", "true", "false", "false", "true", "false"}));
}

}  // namespace
}  // namespace qivo::lens
