// The Lenses area's set-up page for the streaming PC in the real program on
// a private X server: the user opens it, a device asks for the lens link
// (here from this PC's loopback), the user allows it in the window, the
// device gets the page once, and the user takes the link back, which makes a
// new lens token. The program runs on a home network of the test's own, so
// that it has a local address to give the streaming PC.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "probed_program.hpp"
#include "support/http_client.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class LensSetupFront : public testing::ProbedProgram {
protected:
    // A GET from this PC's loopback, as the program sees it.
    std::optional<testing::HttpReply> get(std::uint16_t port, const std::string& target) {
        std::optional<testing::HttpReply> reply;
        at_program([&] { reply = testing::http_request(port, "GET", target); });
        return reply;
    }
};

TEST_F(LensSetupFront, TheUserAllowsTheAskingDeviceOnceAndTakesTheLinkBack) {
    if (const std::string why = on_test_lan(); !why.empty()) GTEST_SKIP() << why;
    if (!start_probe(R"JS(
    await openArea("lenses");
    const cfg = await q.invoke("lens_get_config");
    await note("port", cfg.port);
    await click("#lens-setup-arm");
    await until(() => /Open for 15 minutes more/.test(textOf("#lens-setup-left")));
    await note("open", textOf("#lens-setup-left"));
    await until(() => $(".lens-setup-allow"));
    await note("asking", textOf("#lens-setup-asking"));
    await click(".lens-setup-allow");
    await until(() => textOf("#lens-setup-allowed").includes("127.0.0.1"));
    await note("allowed", textOf("#lens-setup-allowed"));
    await until(() => textOf("#lens-setup-taken").includes("127.0.0.1"), 90000);
    await note("taken", { taken: textOf("#lens-setup-taken"), box: $("#lens-setup-arm").checked });
    await click("#lens-setup-revoke");
    await click("#confirm-dialog .confirm");
    await until(() => !$("#lens-setup-taken") && textOf("#lens-setup-outcome").includes("taken back"));
    await note("revoked", textOf("#lens-setup-outcome"));
)JS"))
        GTEST_SKIP() << "no X server for the program's window";
    const json port = note("port");
    ASSERT_TRUE(port.is_number()) << port;
    const auto at = port.get<std::uint16_t>();
    EXPECT_EQ(note("open"), "Open for 15 minutes more. It goes once, to the device you allow here, and closes behind it.");
    const std::string token = on_disk()["lens"]["token"].get<std::string>();
    ASSERT_FALSE(token.empty());

    auto ask = get(at, "/setup");
    ASSERT_TRUE(ask);
    EXPECT_NE(ask->body.find("waiting for the gaming PC"), std::string::npos) << ask->body;
    EXPECT_EQ(ask->body.find(token), std::string::npos);
    const auto code_at = ask->body.find("id=\"setup-code\">");
    ASSERT_NE(code_at, std::string::npos) << ask->body;
    const std::string code = ask->body.substr(code_at + 16, 4);
    EXPECT_EQ(note("asking"), "127.0.0.1 asks for the lens link code " + code + "AllowRefuse");
    EXPECT_EQ(note("allowed"), "127.0.0.1 is allowed: it gets the set-up page the next time it loads it.");

    auto page = get(at, "/setup");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("/lens/bridge?token=" + token), std::string::npos) << page->body;
    EXPECT_NE(page->body.find(testing::kTestLanAddress), std::string::npos) << "the program's own LAN address";
    auto again = get(at, "/setup");
    ASSERT_TRUE(again);
    EXPECT_NE(again->body.find("this link is asleep"), std::string::npos);
    const json taken = note("taken");
    screenshot("lens-setup-taken.png");
    EXPECT_EQ(taken.value("taken", ""), "The lens link went to 127.0.0.1. Take it back");
    EXPECT_EQ(taken.value("box", true), false) << "the box stays ticked once the page is closed";

    EXPECT_EQ(note("revoked"), "The link is taken back from 127.0.0.1: apply the lens source in OBS again.");
    const std::string renewed = on_disk()["lens"]["token"].get<std::string>();
    EXPECT_NE(renewed, token);
    auto stale = get(at, "/lens/bridge?token=" + token);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 403u);
}

}  // namespace
}  // namespace qivo
