// Manual lens fires to a real page on the local server that never answers:
// their waits hold no thread, so the front end's asynchronous commands and a
// new page's snapshot are answered while every fire still waits (the fires
// end only on the app's clock, which the test holds still meanwhile), and
// each fire still reports its time-out once its deadline has passed.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "lens/lens_fire.hpp"
#include "lens/lens_hub.hpp"
#include "lens_route_server.hpp"
#include "lens/lens_socket.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/eventually.hpp"
#include "support/obs_takeover_fixture.hpp"

namespace qivo::lens {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using streaming::chat::WsConnection;
using streaming::chat::WsEventKind;
using testing::eventually;
using testing::FakeObs;

class LensFireSocketTest : public streaming::obs::ObsTakeoverFixture {
protected:
    LensFireSocketTest() {
        auto state = streaming::engine::streaming_state_new(clock_);
        seed_one_manual_lens(*state);
        app_.states().put(state);
        app_.states().put(hub_);
        server_.emplace(app_, hub_, &clock_);
        port_ = server_->port();
    }
    ~LensFireSocketTest() override {
        server_.reset();
    }

    // A page connection with its snapshot read.
    WsConnection open_page(const std::string& page) {
        auto ws = streaming::chat::ws_connect("ws://127.0.0.1:" + std::to_string(port_) + "/lens/ws?token=tok&page=" +
                                              page);
        EXPECT_TRUE(ws);
        const std::string first = next_text(*ws);
        EXPECT_EQ(json::parse(first, nullptr, false).value("type", ""), "snapshot") << first;
        return std::move(*ws);
    }
    static std::string next_text(WsConnection& ws) {
        for (;;) {
            auto ev = ws.read();
            if (ev.kind == WsEventKind::Text) return ev.data;
            if (ev.kind != WsEventKind::Ping && ev.kind != WsEventKind::Pong) return {};
        }
    }
    // The refresh of the lens source as the front end asks for it.
    void refresh(const FakeObs& obs) {
        const std::string args = json{{"args", {{"host", "127.0.0.1"}, {"port", obs.port()}}}}.dump();
        EXPECT_EQ(call("lens_browser_ws_refresh", args), "ok true");
    }
    // Whether `work` is done while the app's clock stands still, within a
    // deadline that only a hang reaches (a wait behind the fires would end
    // only when the clock moves: the clock is moved then, so that the test
    // ends).
    template <class Work>
    bool done_while_the_clock_stands(Work work) {
        auto done = std::async(std::launch::async, std::move(work));
        if (done.wait_for(std::chrono::minutes(2)) == std::future_status::ready) return true;
        clock_.advance(std::chrono::hours(1));
        done.wait();
        return false;
    }
    std::vector<std::string> results() const {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == "lens:fire_result") out.push_back(e.payload);
        return out;
    }

    std::shared_ptr<LensHub> hub_ = new_lens_hub("tok", true, clock_);
    std::uint16_t port_ = 0;
    std::optional<LensRouteServer> server_;
};

TEST_F(LensFireSocketTest, UnansweredFiresHoldNoThreadAndEachReportsItsTimeOut) {
    FakeObs obs;
    obs.add_input("Qivo Lens Cam", "browser_source", "Scene", R"({"url":"http://old","width":1920,"height":1080})");
    WsConnection silent = open_page("silent");
    ASSERT_TRUE(eventually([&] { return hub_->clients.load() == 1; }));

    constexpr int kFires = 24;
    for (int i = 0; i < kFires; ++i)
        ASSERT_EQ(call("streaming_lenses_fire_manual", json{{"args", {{"id", "m"}, {"requestId", "r" + std::to_string(i)}}}}.dump()),
                  "ok null");
    for (int i = 0; i < kFires; ++i) ASSERT_EQ(json::parse(next_text(silent))["type"], "apply") << i;

    // While all 24 wait for the page, the front end and new pages are served.
    EXPECT_TRUE(done_while_the_clock_stands([&] { refresh(obs); })) << "the refresh waited behind the fires";
    std::optional<WsConnection> second;
    EXPECT_TRUE(done_while_the_clock_stands([&] { second.emplace(open_page("second")); }))
        << "the new page's snapshot waited behind the fires";
    EXPECT_TRUE(results().empty());

    // The deadline is 2.5 s on the app's clock: nothing a moment before it,
    // every fire's time-out once it has passed.
    clock_.advance(2499ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(results().empty());
    clock_.advance(1ms);
    ASSERT_TRUE(eventually([&] { return results().size() == kFires; })) << results().size();
    std::vector<std::string> got = results();
    std::sort(got.begin(), got.end());
    std::vector<std::string> want;
    for (int i = 0; i < kFires; ++i)
        want.push_back(R"j({"source":"manual","ok":false,"error":"no ack from the lens page (timed out)","requestId":"r)j" +
                       std::to_string(i) + R"("})");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace qivo::lens
