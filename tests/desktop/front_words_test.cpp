// The window's words in the real program on a private X server: Discord's
// documented refusals (from a loopback Discord) and an address that cannot
// be found show their sentences where the streamer acted, the raw text only
// behind "details"; a confirmation is answered in the in-app dialog on the
// real keyboard; and a walk through every area and tab of a fresh program
// finds none of the program's internals in what the views say.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
#include "x_windows.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kEscape = 0xff1b;

// The webhook's secret part: never shown.
const std::string kWebhookToken(40, 't');
const std::string kHookPath = "/api/webhooks/123456789/" + kWebhookToken;

// The Alerts › Posts view and what its Discord outcome shows: the sentence,
// the whole text of the outcome, and the details once opened.
constexpr const char* kPostsHelpers = R"JS(
    const openPosts = async () => {
      await openArea("alerts");
      await click('.tabs button[data-view="posts"]');
      await until(() => textOf("#discord-state").startsWith("Webhook"));
    };
    // Sends the test post; the outcome as it first shows, and with its details open.
    const testAndOpenDetails = async () => {
      await click("#discord-test");
      await until(() => textOf("#discord-outcome .failure-sentence"));
      const closed = outcome();
      await click("#discord-outcome .details-toggle");
      await until(() => textOf("#discord-outcome .failure-details"));
      return { closed, open: outcome() };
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
    await note("unknown", await testAndOpenDetails());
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
    EXPECT_EQ(closed.find(kWebhookToken), std::string::npos);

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
    await note("dns", await testAndOpenDetails());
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
    await until(() => textOf("#discord-state") === "No webhook" && textOf("#discord-outcome"));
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
        if (testing::viewable(x, title) == true) main = testing::find_window(x, title);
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

namespace qivo {
namespace {

// Every area and every tab of a fresh program, as a new user opens them:
// no view's text shows a record's member name (a camelCase word), a Unix
// time (9 to 13 digits), "[object Object]", "undefined", "NaN" or raw JSON.
// What fields and inputs hold is not read, nor a template's placeholders in
// braces: only what the views say.
TEST_F(FrontWords, NoViewOfAFreshProgramShowsTheProgramsInternals) {
    if (!start_probe(R"JS(
    const PATTERNS = [
      // A placeholder a template names ("{clipUrl}") is the template's own
      // words, and a folder's or address's part is the user's own.
      ["a member name", /(?<![{\w./-])[a-z]+[A-Z][A-Za-z]*(?![}\w./-])/g],
      ["a Unix time", /(?<![\w.,:])\d{9,13}(?![\w.,:])/g],
      ["[object Object]", /\[object Object\]/g],
      ["undefined", /\bundefined\b/g],
      ["NaN", /\bNaN\b/g],
      ["raw JSON", /[{[]\s*"[^"\n]{1,40}"\s*:/g],
    ];
    const hits = [], visited = [];
    const settle = async () => {
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await until(() => !$('main [data-state="loading"]'), 10000).catch(() => undefined);
    };
    const look = (where) => {
      visited.push(where);
      // Each shown text on its own line: two buttons side by side are two texts.
      const parts = [];
      const walker = document.createTreeWalker($("main"), NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const el = n.parentElement;
        if (!el || el.closest("textarea, select, script, style") || el.getClientRects().length === 0) continue;
        if (n.textContent.trim()) parts.push(n.textContent.trim());
      }
      const text = parts.join("\n");
      for (const [what, pattern] of PATTERNS)
        for (const m of text.matchAll(pattern))
          hits.push({ where, what, text: m[0], around: text.slice(Math.max(0, m.index - 50), m.index + m[0].length + 50) });
    };
    const tabs = () => $$('main [role="tab"]').map((t) => t.textContent);
    const openTab = async (name) => {
      const tab = $$('main [role="tab"]').find((t) => t.textContent === name);
      if (!tab) return false;
      tab.click();
      await settle();
      return true;
    };
    await until(() => $("nav button[data-area]"));
    for (const area of $$("nav button[data-area]").map((b) => b.dataset.area)) {
      await openArea(area);
      await settle();
      look(area);
      const top = tabs();
      for (const name of top) {
        if (!(await openTab(name))) continue;
        look(area + " › " + name);
        for (const inner of tabs().filter((n) => !top.includes(n))) {
          if (!(await openTab(inner))) continue;
          look(area + " › " + name + " › " + inner);
          await openTab(name);
        }
      }
    }
    await note("walk", { hits, visited });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    const json walk = note("walk", std::chrono::seconds{280});
    ASSERT_TRUE(walk.is_object());
    EXPECT_GE(walk["visited"].size(), 11u) << walk["visited"];
    for (const json& hit : walk["hits"])
        ADD_FAILURE() << hit["where"].get<std::string>() << " shows " << hit["what"].get<std::string>() << " \""
                      << hit["text"].get<std::string>() << "\" in: …" << hit["around"].get<std::string>() << "…";
}

}  // namespace
}  // namespace qivo
