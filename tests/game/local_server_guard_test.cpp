// The local server with every route group, as a web page of another site or
// a foreign name (DNS rebinding) would reach it: refused on the head, the
// token notwithstanding, while the program's own pages keep working.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "lens/lens_hub.hpp"
#include "support/chromium_pipe.hpp"
#include "support/eventually.hpp"
#include "support/http_client.hpp"
#include "support/local_route_server.hpp"
#include "support/loopback_server.hpp"

namespace qivo::game {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::eventually;

class LocalServerGuard : public ::testing::Test, protected testing::LocalRouteServer {
protected:
    void SetUp() override {
        put_hubs();
        auto fd = bind_gsi_listener(0, false);
        ASSERT_TRUE(fd) << fd.error();
        auto served = serve(*fd, false);
        ASSERT_TRUE(served) << served.error();
    }

    // One request by hand with the given Host and other head lines.
    std::optional<testing::HttpReply> request(const std::string& method, const std::string& target,
                                              const std::string& host, const std::string& lines = {}) {
        testing::RawConnection conn(port_);
        if (!conn.send(method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + lines +
                       "Connection: close\r\nContent-Length: 0\r\n\r\n"))
            return std::nullopt;
        return conn.read_reply();
    }
    std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }
};

// A foreign name that resolves to this PC reaches no route, the set-up page
// (which holds the lens token while armed) first of all.
TEST_F(LocalServerGuard, AForeignHostGetsMisdirectedOnEveryRoute) {
    lens::lens_setup_page_arm(*lens_, true);
    const std::string routes[] = {"/setup",
                                  "/obs?token=" + std::string(kObsToken),
                                  "/deck?token=" + std::string(kDeckToken),
                                  "/lens?token=" + std::string(kLensToken),
                                  "/lens/idle",
                                  "/assets/obs.js"};
    for (const auto& target : routes) {
        auto foreign = request("GET", target, "evil.example:" + std::to_string(port_));
        ASSERT_TRUE(foreign) << target;
        EXPECT_EQ(foreign->status, 421u) << target;
        EXPECT_EQ(foreign->body.find(kLensToken), std::string::npos) << target;
        auto own = request("GET", target, "localhost:" + std::to_string(port_));
        ASSERT_TRUE(own) << target;
        EXPECT_NE(own->status, 421u) << target;
    }
    auto post = request("POST", "/", "evil.example:" + std::to_string(port_));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 421u);
}

// A page of another site (here another loopback port) that knows every
// token: its fetches, posts and socket opens are all refused with
// "forbidden origin"; nothing is counted, stored or registered. The
// program's own overlay page in the same browser connects as before.
TEST_F(LocalServerGuard, APageOfAnotherOriginIsRefusedWithTheRightTokens) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    const std::string ws = "ws://127.0.0.1:" + std::to_string(port_);
    testing::LoopbackHttpServer other([](const testing::SeenRequest&) {
        return testing::reply(200, "<!doctype html><title>another site</title>", {{"Content-Type", "text/html"}});
    });
    testing::ChromiumPage page(other.url("/"));
    if (!page.ok()) GTEST_SKIP() << "headless chromium cannot start: " << page.error();
    ASSERT_EQ(page.wait_for("document.title", "another site"), "another site");
    ASSERT_TRUE(page.enable("Network"));
    const std::string script = R"JS((async () => {
  const open = (url) => new Promise((done) => {
    const s = new WebSocket(url);
    s.onopen = () => { s.send(JSON.stringify({t: "consent", payload: {acceptedAt: 5, contentHash: "h"}})); done("open"); };
    s.onerror = () => done("refused");
  });
  const get = (url) => fetch(url, {mode: "no-cors"}).then((r) => r.type, () => "failed");
  const post = (url, body) => fetch(url, {method: "POST", mode: "no-cors", body}).then((r) => r.type, () => "failed");
  return {
    obs: await open(")JS" + ws + "/obs/ws?token=" + kObsToken + R"JS("),
    deck: await open(")JS" + ws + "/deck/ws?token=" + kDeckToken + R"JS("),
    lens: await open(")JS" + ws + "/lens/ws?token=" + kLensToken + R"JS("),
    viewer: await open(")JS" + ws + "/lens/ws?view=1&token=" + kLensToken + R"JS("),
    page: await get(")JS" + base + "/lens?token=" + kLensToken + R"JS("),
    game: await post(")JS" + base + R"JS(/", JSON.stringify({auth: {token: ")JS" + kGsiToken +
                              R"JS("}, map: {round: 9}})),
  };
})())JS";
    auto result = page.evaluate(script);
    ASSERT_TRUE(result.has_value()) << script;
    for (const char* name : {"obs", "deck", "lens", "viewer"}) EXPECT_EQ((*result)[name], "refused") << name;
    EXPECT_EQ((*result)["page"], "opaque");
    EXPECT_EQ((*result)["game"], "opaque");

    // What the server answered each of them, as the browser saw it.
    std::map<std::string, int> statuses;
    for (const auto& e : page.events("Network.responseReceived")) {
        const auto& response = e["params"]["response"];
        statuses[response.value("url", "")] = response.value("status", 0);
    }
    EXPECT_EQ(statuses[base + "/lens?token=" + kLensToken], 403);
    EXPECT_EQ(statuses[base + "/"], 403);
    std::map<std::string, std::string> socket_url, socket_error;
    for (const auto& e : page.events("Network.webSocketCreated"))
        socket_url[e["params"].value("requestId", "")] = e["params"].value("url", "");
    for (const auto& e : page.events("Network.webSocketFrameError"))
        socket_error[socket_url[e["params"].value("requestId", "")]] = e["params"].value("errorMessage", "");
    for (const std::string& target : {"/obs/ws?token=" + std::string(kObsToken), "/deck/ws?token=" + std::string(kDeckToken),
                                     "/lens/ws?token=" + std::string(kLensToken),
                                     "/lens/ws?view=1&token=" + std::string(kLensToken)})
        EXPECT_EQ(socket_error[ws + target], "Error during WebSocket handshake: Unexpected response code: 403") << target;

    EXPECT_EQ(obs_->client_count.load(), 0u);
    EXPECT_TRUE(streaming::hub::deck_hub_devices(*deck_).empty());
    EXPECT_TRUE(lens::list_lens_pages(*lens_).empty());
    EXPECT_EQ(lens_->viewers.load(), 0u);
    EXPECT_FALSE(lens::lens_consent(*lens_).has_value());
    EXPECT_EQ(get_active_gsi(*gsi_), json::object());

    // The same request by hand shows the answer's text.
    auto refused = request("GET", "/obs?token=" + std::string(kObsToken), own_host(),
                           "Origin: http://127.0.0.1:" + std::to_string(other.port()) +
                               "\r\nSec-Fetch-Site: same-site\r\n");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403u);
    EXPECT_EQ(refused->body, "forbidden origin");

    // The program's own overlay page, loaded from the program itself in the
    // same browser, as an OBS browser source loads it.
    ASSERT_TRUE(page.navigate(base + "/obs?token=" + kObsToken));
    EXPECT_TRUE(eventually([&] { return obs_->client_count.load() == 1; })) << "the own page never connected";
}

}  // namespace
}  // namespace qivo::game
