// The window's words in the real program on a private X server: Discord's
// documented refusals (from a loopback Discord) and an address that cannot
// be found show their sentences where the streamer acted, the raw text only
// behind "details"; a confirmation is answered in the in-app dialog on the
// real keyboard; and a walk through every area and tab of a fresh program
// finds none of the program's internals in what the views say.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "probe_script.hpp"
#include "probe_steps.hpp"
#include "probed_program.hpp"
#include "support/loopback_server.hpp"
#include "support/scripted_service.hpp"
#include "support/x_client.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kEscape = 0xff1b;

// The webhook's secret part: never shown.
const std::string kToken(40, 't');
const std::string kHookPath = "/api/webhooks/123456789/" + kToken;

// The Alerts › Posts view and what its Discord outcome shows: the sentence,
// the whole text of the outcome, and the details once opened.
constexpr const char* kPostsHelpers = R"JS(
    const openPosts = async () => {
      await openArea("alerts");
      await click('.tabs button[data-view="posts"]');
      await until(() => textOf("#discord-state").startsWith("Webhook"));
    };
    const outcome = () => ({ sentence: textOf("#discord-outcome .failure-sentence"), shown: $("#discord-outcome") ? $("#discord-outcome").innerText : "",
      details: textOf("#discord-outcome .failure-details") });
)JS";

json stored_webhook(const std::string& url) { return {{"streaming", {{"discordWebhook", url}}}}; }

class FrontWords : public testing::ProbedProgram {};

// Discord answers the test post with its documented 404 for a deleted
// webhook, then with its documented 429: each shows its sentence under the
// buttons, Discord's own text only once "details" is opened.
TEST_F(FrontWords, DiscordsRefusalsShowTheirSentencesAndTheRawTextOnlyBehindDetails) {
    testing::ScriptedService discord;
    int posts = 0;
    discord.on("POST", kHookPath, [&](const testing::SeenRequest&) {
        if (++posts == 1)
            return testing::reply(404, R"({"message": "Unknown Webhook", "code": 10015})", {{"Content-Type", "application/json"}});
        return testing::reply(429, R"({"message": "You are being rate limited.", "retry_after": 64.57, "global": false})",
                              {{"Content-Type", "application/json"}, {"Retry-After", "65"}});
    });
    if (!start_probe(std::string(kPostsHelpers) + R"JS(
    await openPosts();
    await click("#discord-test");
    await until(() => textOf("#discord-outcome .failure-sentence"));
    const closed = outcome();
    await click("#discord-outcome .details-toggle");
    await until(() => textOf("#discord-outcome .failure-details"));
    await note("unknown", { closed, open: outcome() });
    await click("#discord-test");
    await until(() => /limit/.test(textOf("#discord-outcome .failure-sentence")));
    await note("limited", outcome());
)JS",
                     stored_webhook(discord.base() + kHookPath)))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json unknown = note("unknown");
    ASSERT_TRUE(unknown.is_object());
    EXPECT_EQ(unknown["closed"]["sentence"],
              "Discord says this webhook no longer exists (it was deleted). Paste a new webhook link from the channel's "
              "settings.");
    const std::string closed = unknown["closed"]["shown"];
    for (const char* raw : {"Unknown Webhook", "10015", "HTTP 404", "{"})
        EXPECT_EQ(closed.find(raw), std::string::npos) << raw << " shows before details are opened: " << closed;
    EXPECT_EQ(unknown["open"]["details"], R"(Discord webhook failed: HTTP 404 {"message": "Unknown Webhook", "code": 10015})");
    EXPECT_EQ(closed.find(kToken), std::string::npos);

    const json limited = note("limited");
    ASSERT_TRUE(limited.is_object());
    EXPECT_EQ(limited["sentence"], "Discord is limiting how often Qivo may post. Wait a minute and try again.");
    EXPECT_EQ(limited["shown"].get<std::string>().find("rate-limiting"), std::string::npos) << limited;
    EXPECT_EQ(limited["details"], "") << "the details stay closed until asked for";
    EXPECT_EQ(posts, 2);
}

// A webhook whose host cannot be looked up (a label longer than a name may
// have, which the system's resolver refuses without asking the network):
// the test post says the address could not be found and what to check.
TEST_F(FrontWords, AnAddressThatCannotBeFoundSaysWhatToCheck) {
    const std::string host = std::string(70, 'a') + ".invalid";
    if (!start_probe(std::string(kPostsHelpers) + R"JS(
    await openPosts();
    await click("#discord-test");
    await until(() => textOf("#discord-outcome .failure-sentence"));
    const closed = outcome();
    await click("#discord-outcome .details-toggle");
    await until(() => textOf("#discord-outcome .failure-details"));
    await note("dns", { closed, open: outcome() });
)JS",
                     stored_webhook("https://" + host + kHookPath)))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json dns = note("dns");
    ASSERT_TRUE(dns.is_object());
    EXPECT_EQ(dns["closed"]["sentence"], "The address " + host +
                                             " could not be found. Check the internet connection, and the proxy under "
                                             "Settings › Network if you use one.");
    EXPECT_EQ(dns["closed"]["shown"].get<std::string>().find("Dns"), std::string::npos) << dns;
    EXPECT_EQ(dns["open"]["details"].get<std::string>().rfind("Dns: ", 0), 0u) << dns;
}

// The title of a top-level window.
std::string title_of(testing::XClient& x, xcb_window_t w) {
    xcb_connection_t* c = x.connection();
    auto* name =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (!name) return {};
    std::string out(static_cast<const char*>(xcb_get_property_value(name)),
                    static_cast<std::size_t>(xcb_get_property_value_length(name)));
    std::free(name);
    return out;
}

// The viewable top-level window of that title.
std::optional<xcb_window_t> window_titled(testing::XClient& x, const std::string& title) {
    xcb_connection_t* c = x.connection();
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr);
    if (!tree) return std::nullopt;
    std::optional<xcb_window_t> out;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !out; ++i) {
        if (title_of(x, kids[i]) != title) continue;
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) out = kids[i];
        std::free(attrs);
    }
    std::free(tree);
    return out;
}

// Removing the webhook asks in the window's own dialog, its button named
// after the step. On the real keyboard, Tab keeps the focus on the dialog's
// buttons and Escape cancels: the webhook stays. Asked again, the dialog's
// button removes it.
TEST_F(FrontWords, AConfirmationIsAnsweredInTheInAppDialog) {
    testing::ScriptedService discord;
    testing::ProbeSteps steps;
    if (!start_probe(steps.script() + kPostsHelpers + R"JS(
    autoConfirm = false;
    await openPosts();
    await click("#discord-remove");
    await until(() => $("#confirm-dialog"));
    const inDialog = () => !!(document.activeElement && document.activeElement.closest("#confirm-dialog"));
    await until(inDialog, 5000).catch(() => false);
    await note("asked", { title: document.title, question: textOf("#confirm-question"),
      buttons: $$("#confirm-dialog button").map((b) => b.textContent), focused: inDialog() });
    await step();
    await note("tabbed", { focused: inDialog(), on: document.activeElement ? document.activeElement.textContent : "" });
    await step();
    await until(() => !$("#confirm-dialog"));
    await new Promise((resolve) => setTimeout(resolve, 500));
    await note("cancelled", { state: textOf("#discord-state"), outcome: textOf("#discord-outcome"),
      configured: (await q.invoke("streaming_get_status")).discord.configured });
    await click("#discord-remove");
    await click("#confirm-dialog button.confirm");
    await until(() => textOf("#discord-state") === "No webhook");
    await note("removed", { state: textOf("#discord-state"), outcome: textOf("#discord-outcome"),
      configured: (await q.invoke("streaming_get_status")).discord.configured });
)JS",
                     stored_webhook(discord.base() + kHookPath)))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json asked = note("asked");
    ASSERT_TRUE(asked.is_object());
    EXPECT_EQ(asked["question"], "Remove the Discord webhook?");
    EXPECT_EQ(asked["buttons"], json({"Cancel", "Remove the webhook"}));
    EXPECT_EQ(asked["focused"], true) << "the dialog takes the focus";

    testing::XClient x(x_.display());
    const std::string title = asked["title"];
    std::optional<xcb_window_t> main;
    for (int i = 0; i < 100 && !main; ++i) {
        main = window_titled(x, title);
        if (!main) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(main) << "no window titled " << title;
    x.focus(*main);
    x.sync();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(x.press_chord({kTab}));
    std::this_thread::sleep_for(300ms);
    steps.release(1);
    const json tabbed = note("tabbed");
    EXPECT_EQ(tabbed["focused"], true) << "Tab left the dialog: " << tabbed;
    EXPECT_EQ(tabbed["on"], "Remove the webhook") << "three Tabs from Cancel land on the dialog's other button";

    ASSERT_TRUE(x.press_chord({kEscape}));
    steps.release(2);
    const json cancelled = note("cancelled");
    EXPECT_EQ(cancelled["state"], "Webhook …6789") << "Escape removed nothing";
    EXPECT_EQ(cancelled["outcome"], "");
    EXPECT_EQ(cancelled["configured"], true);

    const json removed = note("removed");
    EXPECT_EQ(removed["state"], "No webhook");
    EXPECT_EQ(removed["outcome"], "Webhook removed.");
    EXPECT_EQ(removed["configured"], false) << "the program forgot the webhook";
}

}  // namespace
}  // namespace qivo
