// The main window's Betting, Alerts and Hub areas in the real program on a
// private X server, against loopback fakes of Twitch (its API and EventSub),
// a Discord webhook, the Telegram relay and the viewer hub: a page script
// clicks and types as the streamer would, and the test checks what the
// program did (chat bets taken, the ledger, the settings file, the requests
// the fakes received) and what the page shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "probe_script.hpp"
#include "probe_steps.hpp"
#include "probed_program.hpp"
#include "screenshot.hpp"
#include "support/eventsub_peer.hpp"
#include "support/eventually.hpp"
#include "support/hub_peer.hpp"
#include "support/loopback_server.hpp"
#include "support/scripted_service.hpp"
#include "support/ws_peer.hpp"
#include "support/x_client.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

testing::Reply json_reply(int status, const json& body) {
    return testing::reply(status, body.dump(), {{"Content-Type", "application/json"}});
}

// Whole seconds since the epoch, the unit in which the stored sign-in keeps its expiresAt.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Each test prepares the stored settings and the fakes, hands start() a page script, and then
// follows that script through its notes. Script and test body run side by side: the script waits
// for what the test sends through the fakes, and the test waits for what the script notes, so the
// order of the steps on one side depends on the other.
class StreamToolsFront : public testing::ProbedProgram {
protected:
    // The Twitch streamer "1001" signed in with the chat scopes.
    static json signed_in() {
        // The expiry lies two hours ahead, so the token counts as current for the length of a
        // test. A test that needs a further scope adds it to its own copy.
        return {{"twitchStreamer",
                 {{"accessToken", "s"},
                  {"userId", "1001"},
                  {"login", "streamer"},
                  {"expiresAt", unix_now() + 7200},
                  {"scopes", {"user:read:chat", "user:write:chat", "clips:edit"}}}}};
    }
    // Answers for the three Twitch calls a signed-in program makes around its chat: subscribing,
    // sending a message and validating the token. Tests call it before start(), so the routes
    // exist when the program makes its first request.
    void script_twitch() {
        twitch_.on("POST", "/helix/eventsub/subscriptions", json_reply(202, json{{"data", json::array()}}));
        twitch_.on("POST", "/helix/chat/messages",
                   json_reply(200, json{{"data", {{{"message_id", "x"}, {"is_sent", true}}}}}));
        // Login, user id and scopes repeat those of signed_in(). The two belong together: an
        // answer for another user or with fewer scopes would contradict the stored account.
        twitch_.on("GET", "/oauth2/validate",
                   json_reply(200, json{{"client_id", "c"}, {"login", "streamer"}, {"user_id", "1001"},
                                        {"scopes", {"user:read:chat", "user:write:chat", "clips:edit"}},
                                        {"expires_in", 7200}}));
    }
    // Launches the program with the stored settings and the page script. It returns false in one
    // case, when there is no display, and the tests turn that into a skip and not a failure.
    bool start(const std::string& probe, const json& stored, const testing::EnvChange& extra = {}) {
        if (x_.display().empty()) return false;
        auto env = probe_env(stored, testing::probe_script(probe));
        // A home directory inside the test's own temporary folder keeps the program away from the
        // home of whoever runs the tests.
        env.set["HOME"] = (tmp_ / "home").string();
        fs::create_directories(tmp_ / "home");
        env.set["QIVO_PROBE_TWITCH_BASE"] = twitch_.base();
        // Applied last, so a test's own variables win over those set above under the same name.
        for (const auto& [k, v] : extra.set) env.set[k] = v;
        qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env);
        return true;
    }
    // With no screenshot directory set the writer returns true, so an ordinary run passes here
    // without taking a picture. With one set, a page that does not come to rest fails the test
    // under the picture's name.
    void screenshot(const std::string& name) { EXPECT_TRUE(write_settled_screenshot(x_.display(), name)) << name; }
    // The chat messages the program sent, in order.
    std::vector<std::string> chat_sent() const {
        // A request without a "message" gives an empty string and keeps its place, so positions in
        // the result match the order of the requests. The ban test relies on that when it looks at
        // the replies after a remembered count.
        std::vector<std::string> out;
        for (const auto& b : twitch_.bodies("POST", "/helix/chat/messages")) out.push_back(b.value("message", ""));
        return out;
    }

    testing::ScriptedService twitch_;
};

// The probes' helpers of the Betting area.
constexpr const char* kBetSteps = R"JS(
    const marketPool = () => textOf("#bets-markets .pool");
    const ledgerRows = () => $$("#ledger-rows tbody tr").map((r) => ({ key: r.dataset.key, display: r.querySelector(".display").textContent, balance: Number(r.querySelector(".balance").textContent) }));
    const byKey = async (key) => (await q.invoke("streaming_ledger_list")).find((r) => r.viewerKey === key);
)JS";

// A manual market started in the view takes three chat bets, is locked and
// resolved from the view, and the ledger view shows the winners paid from
// the pool; a ban from the ledger view makes that viewer's next bet silent:
// no reply, no wager, no charge. The currency is called "gems" everywhere:
// the grant form, a Kick grant's refusal, the journal of what moved, whose
// stakes read by the option the viewer chose.
TEST_F(StreamToolsFront, ManualMarketTakesChatBetsPaysWinnersAndABanSilencesAViewer) {
    // The routes have to stand before start(), since the program talks to Twitch on its own as
    // soon as it runs.
    script_twitch();
    testing::EventSubPeer eventsub;
    // The currency gets a name of its own so that a text with a fixed word for it would show up in
    // the checks below. The raffle's spin is cut to 1500 ms, well inside the 30 s the script
    // allows for the wheel to go.
    json stored{{"streaming", signed_in()},
                {"streamingConfig",
                 {{"automationEnabled", true},
                  {"commands", {{"enabled", true}}},
                  {"tickets",
                   {{"enabled", true},
                    {"currencyName", "gems"},
                    {"raffleDraw", {{"enabled", true}, {"spinMs", 1500}}}}},
                  {"betting", {{"enabled", true}}}}}};
    testing::EnvChange extra;
    extra.set["QIVO_PROBE_TWITCH_EVENTSUB_BASE"] = eventsub.url();
    // The script grants 1000 to each of four viewers, opens a market with no time window and then
    // waits on the pool. 600 is reached by the first three bets (300 + 200 + 100), and 700 comes
    // with the fourth, which the test sends after its picture. The lock therefore cannot overtake
    // a bet. The same method serves the second market: the script notes "second" once it runs, and
    // goes on when the pool reads 10.
    if (!start(std::string(kBetSteps) + R"JS(
    await until(() => $('nav button[data-area="betting"]'));
    for (const id of ["2001", "2002", "2003", "2004"]) await q.invoke("streaming_ledger_adjust", { args: { viewerKey: "twitch:" + id, delta: 1000 } });
    // The four grants' notices, put away.
    await until(() => $$(".note").length === 4);
    $$(".note button").forEach((b) => b.click());
    await openArea("betting");
    await type("#manual-question", "Who wins the next duel?");
    await type("#manual-option-a", "Me");
    await type("#manual-option-b", "Them");
    await type("#manual-window", "0");
    await click("#manual-start-button");
    await until(() => $("#manual-running") && $("#bets-markets li"));
    await note("started", { label: textOf("#bets-markets .label"), options: $$("#bets-markets .options tbody tr").map((r) => r.dataset.key) });
    await until(() => marketPool() === "600", 90000);
    await note("pooled", { odds: $$("#bets-markets .odds").map((e) => e.textContent), totals: $$("#bets-markets .total").map((e) => e.textContent) });
    // The test takes its picture, then the fourth bet comes.
    await until(() => marketPool() === "700", 90000);
    await click("#manual-lock");
    await until(() => textOf("#bets-markets .badge") === "Locked");
    await click("#manual-resolve-1");
    await until(() => $("#bets-results-list") && !$("#manual-running"));
    await click('.tabs button[data-view="ledger"]');
    await until(() => { const r = ledgerRows(); return r.length === 4 && r.some((x) => x.key === "twitch:2001" && x.balance > 1000); });
    await note("ledger", ledgerRows());
    // The ban, from the viewer's row.
    await click('#ledger-rows tr[data-key="twitch:2002"] button.open');
    await click("#ledger-ban");
    // The row is read again before the outcome is written under it.
    await until(() => $("#ledger-viewer-banned") && textOf("#ledger-change-outcome") !== "");
    await note("banned", { row: ledgerRows().find((r) => r.key === "twitch:2002"), outcome: textOf("#ledger-change-outcome") });
    // Another viewer opened: the ban's outcome belongs to the first and is not shown under the second.
    await click('#ledger-rows tr[data-key="twitch:2001"] button.open');
    await until(() => $("#ledger-viewer") && !$("#ledger-viewer-banned"));
    await note("other_viewer", textOf("#ledger-change-outcome"));
    await click('#ledger-rows tr[data-key="twitch:2002"] button.open');
    await until(() => $("#ledger-viewer-banned"));
    // A second market, from the saved list.
    await click('.tabs button[data-view="bets"]');
    await until(() => { const b = $$("#manual-saved li button.start").pop(); return b && !b.disabled; });
    $$("#manual-saved li button.start").pop().click();
    await until(() => $("#manual-running") && $("#bets-markets li"));
    await note("second", true);
    await until(() => marketPool() === "10", 90000);
    await note("after", { pool: marketPool(), banned: await byKey("twitch:2002"), other: await byKey("twitch:2001") });
    await click('.tabs button[data-view="ledger"]');
    await until(() => $("#ledger-viewer-banned"));
    await note("rest", true);
    // A Kick viewer the ledger has not met yet.
    await type("#ledger-grant-platform", "kick");
    await type("#ledger-grant-handle", "quiet_kicker");
    await type("#ledger-grant-amount", "1");
    await click("#ledger-grant-button");
    await until(() => textOf("#ledger-grant-outcome"));
    await note("kick_grant", { title: textOf("#ledger-grant h2"), amount: $("#ledger-grant-amount").parentElement.textContent.trim(),
      detail: textOf("#ledger-grant p.detail"), outcome: textOf("#ledger-grant-outcome") });
    // What moved, in the journal.
    await openArea("streaming");
    await click('.streaming-area .tabs button[data-view="activity"]');
    await until(() => $$("#journal-rows td.what").length >= 11);
    await note("journal", { title: textOf("#coins-moved h2"), head: $$("#journal-rows thead th").map((h) => h.textContent),
      rows: $$("#journal-rows tbody tr").map((r) => r.querySelector(".user").firstChild.textContent.trim() + ": " + r.querySelector(".what").textContent) });
    // The leaderboard: the viewers by name and amount, ranked.
    await openArea("streaming");
    await click('.streaming-area .tabs button[data-view="engage"]');
    await until(() => $$("#leaderboard-earners tbody tr").length === 3);
    $("#leaderboard").scrollIntoView();
    const board = (id) => $$(id + " tbody tr").map((r) => Array.from(r.cells).map((c) => c.textContent));
    await note("leaderboard", { earners: board("#leaderboard-earners"), spenders: textOf("#leaderboard-spenders"),
      headings: $$("#leaderboard h3").map((h) => h.textContent), text: $("#leaderboard").innerText });
    // A raffle just drawn: its wheel's "Drawing from …" goes once the wheel
    // stopped, and its time reads as past, whatever else ticks on the view.
    await q.invoke("streaming_test_raffle");
    await until(() => $("#last-raffle strong") && $("#raffle-draw"));
    await until(() => !$("#raffle-draw"), 30000);
    await note("last_raffle", $("#last-raffle").innerText);
)JS",
               stored, extra))
        GTEST_SKIP() << "no X server";

    // This note is written once the market is running. A bet sent earlier would find no market to
    // join, and the script would wait for its 600 in vain.
    ASSERT_TRUE(note("started").is_object());
    // Twitch delivers chat over EventSub after a subscription was asked for, so the bets below
    // wait until the program has posted one.
    EXPECT_TRUE(testing::eventually([&] { return !twitch_.requests("POST", "/helix/eventsub/subscriptions").empty(); }, 60s))
        << "the program never subscribed to the chat";
    eventsub.chat("2001", "viewer_one", "!bet 1 300");
    eventsub.chat("2002", "viewer_two", "!bet 2 200");
    eventsub.chat("2003", "viewer_three", "!bet 1 100");
    // Option 1 holds 300 + 100 and option 2 holds 200. The odds are the pool divided by an
    // option's total: 600 / 400 = 1.50 and 600 / 200 = 3.00.
    const json pooled = note("pooled");
    EXPECT_EQ(pooled["totals"], json({"400", "200"}));
    EXPECT_EQ(pooled["odds"], json({"1.50×", "3.00×"}));
    // The script now stands still until the pool reads 700, which gives the picture a page at
    // rest. The fourth bet must stay below this line.
    screenshot("betting-open-market.png");
    eventsub.chat("2004", "viewer_four", "!bet 2 100");

    const json ledger = note("ledger");
    std::map<std::string, std::int64_t> balances;
    // Winners share the pool in proportion to their stakes: 700 * 300 / 400 = 525 and 700 * 100 /
    // 400 = 175, which together use up the 700. Reading by key makes the order of the rows
    // irrelevant, and a viewer without a row reads as 0 and fails the comparison.
    for (const auto& r : ledger) balances[r["key"].get<std::string>()] = r["balance"].get<std::int64_t>();
    // The pool of 700 goes to option 1's backers by their stakes of 300 and 100.
    EXPECT_EQ(balances["twitch:2001"], 1000 - 300 + 525);
    // The backers of option 2 lose their stakes and nothing more, which leaves 800 and 900.
    EXPECT_EQ(balances["twitch:2002"], 1000 - 200);
    EXPECT_EQ(balances["twitch:2003"], 1000 - 100 + 175);
    EXPECT_EQ(balances["twitch:2004"], 1000 - 100);

    const json banned = note("banned");
    ASSERT_TRUE(banned.is_object());
    EXPECT_EQ(banned["outcome"], "Banned: their bets and commands are ignored from now on.");
    // The ban's outcome was on the page when the script opened another viewer's row. An empty text
    // here shows that it was not carried over to that viewer.
    EXPECT_EQ(note("other_viewer"), "");
    // From here the second market is open, so the next two bets count for that one.
    ASSERT_FALSE(note("second").is_null());
    // Taken before the two bets are sent. The reply checks below start at this position, because
    // viewer_two may well have been answered in the first market, before the ban.
    const std::size_t replies_before = chat_sent().size();
    // The banned viewer's bet goes first on purpose. Had it been taken, the pool would pass from
    // 50 to 60 and the script's wait for exactly 10 would never end, so the "after" note itself
    // shows that the 50 stayed out.
    eventsub.chat("2002", "viewer_two", "!bet 1 50");
    eventsub.chat("2001", "viewer_one", "!bet 1 10");
    const json after = note("after");
    // 800 is what the lost stake of the first market left, 1000 - 200. A charge for the ignored
    // bet would make it 750.
    EXPECT_EQ(after["banned"]["balance"], 800) << "the banned viewer's bet charged nothing";
    EXPECT_EQ(after["banned"]["banned"], true);
    // 1225 is the balance after the first payout, and the new stake of 10 leaves 1215. This proves
    // that the chat was still being read while the other viewer was ignored.
    EXPECT_EQ(after["other"]["balance"], 1225 - 10);
    // The pool can change before the reply has reached the fake, so the reply is waited for
    // separately.
    EXPECT_TRUE(testing::eventually([&] {
        auto sent = chat_sent();
        return std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(replies_before), sent.end(),
                           [](const std::string& m) { return m.find("@viewer_one bet 10") != std::string::npos; });
    }, 60s)) << "the other viewer's bet was answered";
    // Read again once viewer_one's answer is there. The banned bet was sent earlier, so a reply to
    // it would be expected by now, and a message that names viewer_two fails.
    const auto sent = chat_sent();
    for (auto it = sent.begin() + static_cast<std::ptrdiff_t>(replies_before); it != sent.end(); ++it)
        EXPECT_EQ(it->find("viewer_two"), std::string::npos) << *it;
    ASSERT_FALSE(note("rest").is_null());
    screenshot("betting-ledger.png");

    // The refusal is tested together with its form because the currency's name appears there in
    // two ways: "gems" inside a sentence and "Gems" as the label of the amount.
    const json kick = note("kick_grant");
    ASSERT_TRUE(kick.is_object());
    EXPECT_EQ(kick["title"], "Grant gems by chat name");
    EXPECT_EQ(kick["amount"], "Gems");
    EXPECT_EQ(kick["detail"], "Kick viewers can be granted gems once they have used a chat command while the bot was "
                              "connected; Twitch names are looked up on Twitch.");
    // Searched as a part of the outcome, so text before or after the sentence does not matter.
    EXPECT_NE(kick["outcome"].get<std::string>().find(
                  "This Kick viewer isn't in the ledger yet: Kick viewers can be granted gems only once they have used a "
                  "chat command while the bot was connected (a line that is no command does not count)."),
              std::string::npos)
        << kick;
    // The script waited for 11 rows: four grants, four stakes and two payouts of the first market,
    // and the one stake of the second. The refused Kick grant and the banned viewer's bet add
    // none.
    const json journal = note("journal");
    ASSERT_TRUE(journal.is_object());
    EXPECT_EQ(journal["title"], "Gems moved");
    EXPECT_EQ(journal["head"], json({"When", "Viewer", "What", "Gems"}));
    // Newest first: the second market's stake, the payouts, the stakes of
    // the first (typed "!bet 1" and "!bet 2"), the grants.
    std::vector<std::string> rows;
    // Presence is checked, not position, so these lines do not pin the order in which the rows are
    // listed.
    for (const auto& r : journal["rows"]) rows.push_back(r.get<std::string>());
    for (const char* row : {"viewer_one: bet on \u201cMe\u201d", "viewer_two: bet on \u201cThem\u201d",
                            "viewer_four: bet on \u201cThem\u201d", "viewer_three: won a bet"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row << " in " << journal;
    // The viewers typed a number, but a stake has to read by the option's label, as in the rows
    // above. A row that speaks of a "choice" fails here.
    for (const auto& r : rows) EXPECT_EQ(r.find("choice"), std::string::npos) << r;

    // Earned: the grants of 1,000 and the winnings; the banned viewer is not
    // listed, and stakes and grants count as no spending.
    const json board = note("leaderboard");
    ASSERT_TRUE(board.is_object());
    EXPECT_EQ(board["headings"], json({"Top earners", "Top spenders"}));
    // Keeps the digits alone, so that "1,525 gems" and "1525" compare equal whatever separator or
    // currency word the page adds.
    const auto digits = [](std::string s) { return std::regex_replace(s, std::regex("[^0-9]"), ""); };
    const json& earners = board["earners"];
    // The loop below reads three rows by index, so the test stops here when the number differs.
    ASSERT_EQ(earners.size(), 3u) << board;
    // Winnings are added to the grant and stakes are not taken off: 1000 + 525 = 1525 and 1000 +
    // 175 = 1175. viewer_four lost the bet and still stands at the 1000 granted, although the
    // balance is 900.
    const std::vector<std::pair<std::string, std::string>> want{{"viewer_one", "1525"}, {"viewer_three", "1175"}, {"viewer_four", "1000"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The cells are rank, name, platform and amount, and the rank counts from 1.
        EXPECT_EQ(earners[i][0], std::to_string(i + 1));
        EXPECT_EQ(earners[i][1], want[i].first) << board;
        EXPECT_EQ(earners[i][2], "Twitch");
        EXPECT_EQ(digits(earners[i][3].get<std::string>()), want[i].second) << board;
    }
    EXPECT_EQ(board["spenders"], "Nobody has spent anything in this period.");
    // The visible text must not leak names from the data behind it: field names such as
    // "viewerKey", or the "twitch:" prefix of the ledger's keys, where the page should show a name
    // and a platform.
    const std::string text = board["text"];
    for (const char* internal : {"earnersAllTime", "viewerKey", "twitch:", "sessionStart", "display"})
        EXPECT_EQ(text.find(internal), std::string::npos) << internal << " in " << text;
    screenshot("streaming-leaderboard.png");
    // Noted after the wheel had left the view, so the text below is what remains once the draw is
    // over.
    const std::string raffle = note("last_raffle").get<std::string>();
    // A prize of one takes the singular, "1 gem", although the settings hold the name as "gems".
    EXPECT_NE(raffle.find("Won\n1 gem\n"), std::string::npos) << raffle;
    // "(in " would begin a time still to come. The next check asks for the past form: "(now)", "(1
    // second ago)" or "(12 seconds ago)" match, a count of minutes does not.
    EXPECT_EQ(raffle.find("(in "), std::string::npos) << raffle;
    EXPECT_TRUE(std::regex_search(raffle, std::regex(R"(\((now|\d+ seconds? ago)\))"))) << raffle;
    eventsub.stop();
}

// An open manual market says when it locks: at its time with a window,
// "until you lock it" without one. Cancelled or resolved before anyone bet,
// it says that nothing moved and that it leaves no result, and the results
// stay empty with the reason.
TEST_F(StreamToolsFront, OpenMarketsSayWhenTheyLockAndUnbackedOnesSayTheyLeaveNoResult) {
    // No account is stored, because nobody bets in this test: the market is opened, cancelled and
    // resolved from the page alone.
    json stored{{"streamingConfig",
                 {{"automationEnabled", true}, {"tickets", {{"enabled", true}}}, {"betting", {{"enabled", true}}}}}};
    // startBet opens a market and returns what the page says about its lock together with the
    // stored lockAt. closed waits until the market is gone and an outcome is shown. The expected
    // clock text is made inside the page from lockAt, which is in seconds and so multiplied by
    // 1000. That way it follows the page's own locale and time zone, and the test needs no time
    // format of its own.
    if (!start(R"JS(
    const startBet = async (seconds) => {
      await type("#manual-question", "Clutch or no clutch?");
      await type("#manual-option-a", "Clutch");
      await type("#manual-option-b", "No clutch");
      await type("#manual-window", seconds);
      await click("#manual-start-button");
      await until(() => $("#manual-running") && $("#bets-markets li .lock-at"));
      return { lock: textOf("#bets-markets .lock-at"), outcome: textOf("#manual-outcome"),
        lockAt: (await q.invoke("streaming_bet_state")).markets[0].lockAt ?? null };
    };
    const closed = async () => {
      await until(() => !$("#manual-running") && textOf("#manual-outcome"));
      return { text: textOf("#manual-outcome"), kind: $("#manual-outcome").className, results: textOf("#bets-results"),
        stored: (await q.invoke("streaming_bet_state")).results.length };
    };
    await openArea("betting");
    const timed = await startBet("120");
    const lockAtText = new Intl.DateTimeFormat(undefined, { timeStyle: "short" }).format(new Date(timed.lockAt * 1000));
    await click("#manual-cancel");
    const cancelled = await closed();
    const open = await startBet("0");
    await click("#manual-resolve-1");
    const resolved = await closed();
    await note("bets", { timed, lockAtText, cancelled, open, resolved });
)JS",
               stored))
        GTEST_SKIP() << "no X server";

    const json bets = note("bets");
    ASSERT_TRUE(bets.is_object()) << qivo_->err();
    // This has to be a number before the text is compared. JavaScript turns null * 1000 into 0, so
    // without a lock time the expected text would still be a clock time, that of the epoch.
    ASSERT_TRUE(bets["timed"]["lockAt"].is_number()) << bets;
    EXPECT_EQ(bets["timed"]["lock"], "locks at " + bets["lockAtText"].get<std::string>()) << bets;
    EXPECT_EQ(bets["open"]["lock"], "open until you lock it") << bets;
    // The cancelled market left its outcome on the page just before this one was opened, so a text
    // here would be the old one.
    EXPECT_EQ(bets["open"]["outcome"], "") << "the new market starts without the last one's outcome: " << bets;
    EXPECT_EQ(bets["cancelled"]["text"],
              "Cancelled. Nobody had bet on it, so nothing was refunded and it leaves no result.");
    EXPECT_EQ(bets["resolved"]["text"], "Clutch won. Nobody had bet on it, so nothing was paid and it leaves no result.");
    // Cancelling and resolving are different actions that must end alike when nobody has bet: no
    // stored result, and a results list that gives the reason for being empty.
    for (const char* step : {"cancelled", "resolved"}) {
        // The class is searched for the word because an element can carry several classes. It
        // marks the outcome as one where nothing moved.
        EXPECT_NE(bets[step]["kind"].get<std::string>().find("nothing"), std::string::npos) << step << ": " << bets;
        EXPECT_EQ(bets[step]["stored"], 0) << step;
        EXPECT_NE(bets[step]["results"].get<std::string>().find("A market nobody bet on closes without a result."),
                  std::string::npos)
            << step << ": " << bets;
    }
}

// The three GIF records as the view makes them, in the settings file with
// every default; the manual trigger's hotkey recorded from key events:
// nothing from a modifier alone, nothing from Escape, "Control+Shift+F5"
// from that press.
TEST_F(StreamToolsFront, GifRecordsCarryTheirDefaultsAndTheHotkeyIsRecordedFromKeys) {
    // The settings start empty, so whatever is stored later comes from the forms' defaults or from
    // the script's input. addAndSave counts the stored records between "Add" and "Save". The key
    // presses are events made in the page. After the two modifiers the script lets a frame pass
    // before it reads the button, since a text that is expected to stay the same gives no change
    // to wait for.
    if (!start(R"JS(
    const key = (init) => $("#gif-hotkey").dispatchEvent(new KeyboardEvent("keydown", Object.assign({ bubbles: true, cancelable: true }, init)));
    await until(() => $('nav button[data-area="alerts"]'));
    await openArea("alerts");
    // "Add" opens the new record's form and stores nothing until it is saved.
    const stored = async () => (await q.invoke("streaming_get_config")).giphy;
    const unsaved = [];
    const addAndSave = async (list) => {
      await click("#gif-" + list + "-add");
      await until(() => $("#gif-" + list + "-row-new #gif-editor"));
      unsaved.push((await stored())[list].length);
      await click("#gif-" + list + "-row-new #gif-save");
      await until(() => !$("#gif-" + list + "-row-new") && $("#gif-" + list + "-rows li #gif-editor") && textOf("#gif-save-outcome") === "Saved.");
    };
    await addAndSave("commands");
    await type("#gif-new-event", "ace");
    await addAndSave("cs2Triggers");
    await click("#gif-manualTriggers-add");
    await until(() => $("#gif-manualTriggers-row-new #gif-editor #gif-hotkey"));
    unsaved.push((await stored()).manualTriggers.length);
    await note("unsaved", unsaved);
    const recording = () => until(() => textOf("#gif-hotkey") === "press the keys…");
    await click("#gif-hotkey");
    await recording();
    key({ key: "Control", code: "ControlLeft", ctrlKey: true });
    key({ key: "Shift", code: "ShiftLeft", ctrlKey: true, shiftKey: true });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const afterModifiers = textOf("#gif-hotkey");
    key({ key: "Escape", code: "Escape" });
    await until(() => textOf("#gif-hotkey") !== "press the keys…");
    const afterEscape = textOf("#gif-hotkey");
    await click("#gif-hotkey");
    await recording();
    key({ key: "F5", code: "F5", ctrlKey: true, shiftKey: true });
    await until(() => textOf("#gif-hotkey") !== "press the keys…");
    const recorded = textOf("#gif-hotkey");
    await note("keys", { afterModifiers, afterEscape, recorded });
    await click("#gif-save");
    await until(() => textOf("#gif-save-outcome") && !$("#gif-manualTriggers-row-new"));
    await note("added", await stored());
    $("#gif-size").value = "160";
    $("#gif-size").dispatchEvent(new Event("input", { bubbles: true }));
    $("#gif-editor").scrollIntoView();
    await note("saved", textOf("#gif-save-outcome"));
)JS",
               json::object()))
        GTEST_SKIP() << "no X server";

    // One count for each of the three lists, taken while the new record's form was open and not
    // yet saved.
    EXPECT_EQ(note("unsaved"), json({0, 0, 0})) << "adding alone stores no blank record";
    const json keys = note("keys");
    EXPECT_EQ(keys["afterModifiers"], "press the keys…") << "a modifier alone records nothing";
    // Escape has to end the recording, as the script waits for the prompt to go, and must not
    // become the hotkey itself.
    EXPECT_EQ(keys["afterEscape"], "none") << "Escape ends without a change";
    EXPECT_EQ(keys["recorded"], "Control+Shift+F5");
    // The last note of the script. It comes after the three saves, so the settings file can be
    // read from here on. The script typed 160 into #gif-size after the last save, and that value
    // is not expected on disk.
    ASSERT_EQ(note("saved"), "Saved.");
    ASSERT_TRUE(note("added").is_object());
    // What a new record picks from. Commands start with a search, both kinds of trigger with a
    // collection, and the remaining keys are the same, hence the copy with one key changed.
    const json pick_search = {{"kind", "search"}, {"groupId", ""}, {"terms", json::array()}, {"ratingCap", "pg-13"},
                              {"topN", 10}, {"bannedTerms", json::array()}};
    json pick_collection = pick_search;
    pick_collection["kind"] = "collection";
    // One block for the three kinds of record. A default that changes for just one of them needs
    // its own copy here.
    const json visual = {{"placement", {{"anchor", "top-right"}, {"order", 0}, {"dx", 0}, {"dy", 0}, {"random", false}}},
                         {"sizePct", 100},
                         {"opacity", 100},
                         {"filters",
                          {{"grayscale", false}, {"blur", 0}, {"hueRotate", 0}, {"invert", false}, {"rounded", 8},
                           {"borderGlow", false}, {"glowBright", 1}, {"glowColor", "#16f2b3"}}},
                         {"sound", {{"enabled", true}, {"volume", 70}}},
                         {"durationMs", 5000}};
    // Each record as stored: the id by its pattern, every other key as made.
    const auto stored_record = [&](const char* list, const char* pattern) {
        // Returns the list's single record without its id, which is new in each run. The remainder
        // is compared as a whole, so an extra key fails as surely as a wrong value.
        const json disk = on_disk()["streamingConfig"]["giphy"][list];
        // An ASSERT cannot be used in a function that returns a value, so a wrong size is reported
        // and the lambda goes on. The next line puts an empty object in place of a record that is
        // not there.
        EXPECT_EQ(disk.size(), 1u) << list;
        json r = disk.empty() ? json::object() : disk[0];
        // regex_match takes the whole id: "gif_0a1b2c" fits the first pattern, while a longer or
        // upper-case one does not.
        EXPECT_TRUE(std::regex_match(r.value("id", ""), std::regex(pattern))) << r.dump();
        r.erase("id");
        return r;
    };
    EXPECT_EQ(stored_record("commands", "gif_[0-9a-f]{6}"),
              json({{"enabled", true}, {"trigger", ""}, {"permission", "everyone"}, {"price", 1}, {"cooldownSeconds", 5},
                    {"userCooldownSeconds", 5}, {"spendReplyTemplate", nullptr}, {"pick", pick_search}, {"visual", visual}}));
    // "ace" is the event the script chose before it pressed "Add". The other values are defaults.
    EXPECT_EQ(stored_record("cs2Triggers", "gcs2_[0-9a-f]{6}"),
              json({{"enabled", true}, {"event", "ace"}, {"conditions", json::array()}, {"cooldownSeconds", 30},
                    {"pick", pick_collection}, {"visual", visual}}));
    // The hotkey is the one recorded above, so this also shows that the recorded text reaches the
    // file unchanged. The schedule starts switched off but already holds its interval.
    EXPECT_EQ(stored_record("manualTriggers", "gman_[0-9a-f]{6}"),
              json({{"enabled", true}, {"name", ""}, {"hotkey", "Control+Shift+F5"}, {"schedule", {{"mode", "off"}, {"intervalMinutes", 10}}},
                    {"cooldownSeconds", 0}, {"pick", pick_collection}, {"visual", visual}}));

    // The script scrolled the editor into view just before its last note, so the page is in place
    // for the picture.
    screenshot("alerts-gif-editor.png");

    // The saved trigger's hotkey is taken on the desktop, and a press fires it.
    ASSERT_TRUE(qivo_->wait_for_stderr("[shell] shortcut Control+Shift+F5 registered", 60s)) << qivo_->err();
    // A client of the X server presses the keys here, where the script's events stayed inside the
    // page. This way the shortcut is tested from the desktop down to the call it makes.
    testing::XClient client(x_.display());
    bool fired = false;
    // The chord is repeated until the call shows in the log, at most 60 times with a wait of 500
    // ms, about half a minute. The trigger was stored with a cooldown of 0, so pressing again is
    // not held back by an earlier press.
    for (int attempt = 0; attempt < 60 && !fired; ++attempt) {
        ASSERT_TRUE(client.press_chord({testing::kControlL, 0xffe1, 0xffc2}));  // Shift_L, F5
        fired = qivo_->wait_for_stderr("[shell] invoke streaming_giphy_fire_manual from main", 500ms);
    }
    EXPECT_TRUE(fired) << qivo_->err();
}

// Discord: a stored webhook shows only by its label, a text that is no
// webhook address gets the validation text, and the test post reaches the
// webhook with its body. Telegram: pairing against the relay shows its
// code and completes.
TEST_F(StreamToolsFront, DiscordTestAndValidationAndTelegramPairing) {
    testing::ScriptedService discord;
    testing::ScriptedService relay;
    // A long run of one letter is easy to find again: the test later searches the page and the
    // settings file for it.
    const std::string token(40, 't');
    // 204 with no content is how Discord acknowledges a webhook post.
    discord.on("POST", "/api/webhooks/123456789/" + token, testing::reply(204, ""));
    relay.on("POST", "/tg/pair/new", json_reply(200, json{{"code", "QV7K2P"}, {"botUsername", "qivo_bot"}, {"expiresIn", 600}}));
    // Set by the test while the relay may be answering a status request, hence atomic.
    std::atomic<bool> paired{false};
    relay.on("POST", "/tg/pair/status", [&](const testing::SeenRequest&) {
        // The program keeps asking for the status and hears "pending", without a title, until the
        // flag is set. From then on it gets "paired" and the chat's title, which the page repeats.
        return json_reply(200, paired ? json{{"status", "paired"}, {"title", "Stream chat"}}
                                      : json{{"status", "pending"}, {"title", nullptr}});
    });
    relay.on("POST", "/tg/post/message", json_reply(200, json::object()));
    // The stored webhook leads to the loopback fake, with the same path as the route above. Its id
    // ends in 6789, and those four digits are the label the page may show.
    json stored{{"streaming", {{"discordWebhook", discord.base() + "/api/webhooks/123456789/" + token}}}};
    testing::EnvChange extra;
    extra.set["QIVO_PROBE_TELEGRAM_RELAY"] = relay.base();
    // The script saves a text that is no webhook, and then sends a test post without entering
    // another address. That order makes the post evidence of which webhook is still stored. For
    // Telegram it notes the code first and then waits up to 90 s for the pairing, which the test
    // completes after it has read that note.
    if (!start(R"JS(
    await until(() => $('nav button[data-area="alerts"]'));
    await openArea("alerts");
    await click('.tabs button[data-view="posts"]');
    await until(() => textOf("#discord-state").startsWith("Webhook"));
    await note("label", { state: textOf("#discord-state"), page: document.body.innerText });
    await type("#discord-url", "https://example.test/not-a-webhook");
    await click("#discord-save");
    await until(() => textOf("#discord-outcome"));
    await note("refused", textOf("#discord-outcome"));
    await click("#discord-test");
    await until(() => textOf("#discord-outcome").startsWith("Test sent"));
    await note("tested", true);
    await click("#telegram-pair");
    await until(() => $("#telegram-code"));
    await note("code", { code: textOf("#telegram-code"), text: textOf("#telegram-pairing") });
    await until(() => textOf("#telegram-pair-state").startsWith("Paired"), 90000);
    await until(() => textOf("#telegram-state").startsWith("Paired"));
    await note("paired", { outcome: textOf("#telegram-pair-state"), state: textOf("#telegram-state") });
    await click("#telegram-test");
    await until(() => textOf("#telegram-outcome").startsWith("Test sent"));
    await note("telegram_tested", true);
)JS",
               stored, extra))
        GTEST_SKIP() << "no X server";

    const json label = note("label");
    EXPECT_EQ(label["state"], "Webhook …6789");
    EXPECT_EQ(label["page"].get<std::string>().find(token), std::string::npos) << "the secret never shows";
    EXPECT_EQ(note("refused"),
              "That doesn't look like a Discord webhook URL (Server Settings → Integrations → Webhooks → Copy URL)");
    // The page reports "Test sent" before this note is written, so the fake's requests can be read
    // without another wait.
    ASSERT_FALSE(note("tested").is_null());
    const auto posts = discord.bodies("POST", "/api/webhooks/123456789/" + token);
    // Exactly one post, checked before the first is taken by index.
    ASSERT_EQ(posts.size(), 1u);
    const json embed = posts[0]["embeds"][0];
    EXPECT_EQ(embed["title"], "Qivo connected ✓");
    EXPECT_EQ(embed["description"], "Match results, clips and milestones will land here.");
    // JSON has no hexadecimal form, so the body carries this as the number 3794912.
    EXPECT_EQ(embed["color"], 0x39E7E0);
    // The refused text changed nothing: the test went to the stored webhook.

    const json code = note("code");
    EXPECT_EQ(code["code"], "QV7K2P");
    EXPECT_NE(code["text"].get<std::string>().find("@qivo_bot"), std::string::npos);
    // Set after the code was read, so the page must have shown it while the relay still answered
    // "pending".
    paired = true;
    const json done = note("paired");
    // The name in the text is the title from the status answer, not something the test typed.
    EXPECT_EQ(done["outcome"], "Paired with Stream chat.");
    ASSERT_FALSE(note("telegram_tested").is_null());
    const auto messages = relay.bodies("POST", "/tg/post/message");
    ASSERT_EQ(messages.size(), 1u);
    // The start alone is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(messages[0]["text"].get<std::string>().starts_with("✅ <b>Qivo connected</b>"));
    // The program chooses its installation id and secret itself, so the test takes both from the
    // one pairing request and uses them as the expected values below.
    const auto pairs = relay.bodies("POST", "/tg/pair/new");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(messages[0]["installId"], pairs[0]["installId"]) << "the posts use the paired installation";
    // Once the pairing is stored, the settings file holds no secret in the clear.
    const std::string account = on_disk()["streaming"].dump();
    // The account part is searched as one text, so the token would be found under whichever key it
    // stood. The same goes for the pairing secret on the next line.
    EXPECT_EQ(account.find(token), std::string::npos);
    EXPECT_EQ(account.find(pairs[0]["secret"].get<std::string>()), std::string::npos);
}

// The hub link: with the hub on and the streamer signed in, the program
// registers with the loopback hub. The hub refuses the first registration
// with its own reason: the view says the link waits to try again, when, and
// the failure in words (its raw text behind "details"). At its next try the
// link connects by itself, and the view shows it connected and the
// statistics the hub sent.
TEST_F(StreamToolsFront, HubViewSaysTheLinksStateAndLastFailureThenShowsItConnected) {
    // The peer is given the one message that the statistics below come from, 12 viewers on the
    // page and 3 linked wallets.
    testing::PythonHubPeer hub({{R"({"payload":{"viewersOnPage":12,"walletsLinked":3},"type":"stats"})"}});
    if (!hub.ready()) GTEST_SKIP() << "the hub peer could not start: " << hub.log();
    // Counts the registrations. The handler raises it while the program runs and the test reads it
    // at the end.
    std::atomic<int> asked{0};
    testing::LoopbackHttpServer registration([&](const testing::SeenRequest&) {
        // The increment comes before the comparison, so the first request sees 1 and is refused
        // with 403, and later ones are accepted. The accepted answer carries the address of the
        // socket peer, which makes registration the way to the link.
        if (++asked == 1) return json_reply(403, json{{"ok", false}, {"error", "This channel is not on the hub yet"}});
        return json_reply(200, json{{"ok", true}, {"wsUrl", hub.url("/")}});
    });
    // The link needs both parts: the hub switched on and a streamer signed in.
    json stored{{"streaming", signed_in()}, {"streamingConfig", {{"hub", {{"enabled", true}}}}}};
    testing::EnvChange extra;
    extra.set["QIVO_PROBE_HUB_BASE"] = registration.url("");
    // The script clicks nothing that would reconnect. It reads the failure, opens its details and
    // then waits for "Connected", so the second registration has to come from the program's own
    // retry. It then waits for the statistics and the settings form, so that the last note
    // describes a page that is complete.
    if (!start(R"JS(
    await until(() => $('nav button[data-area="hub"]'));
    await openArea("hub");
    await until(() => $("#hub-error"), 90000);
    const down = { state: textOf("#hub-state"), link: textOf("#hub-link-state"), error: textOf("#hub-error .failure-sentence") };
    await click("#hub-error .details-toggle");
    down.details = textOf("#hub-error .failure-details");
    await note("down", down);
    await until(() => textOf("#hub-state") === "Connected", 90000);
    await until(() => $('#hub-stats [data-key="viewersOnPage"]'), 90000);
    await until(() => $("#hub-settings-form-enabled:checked"));
    await note("hub", { state: textOf("#hub-state"), link: textOf("#hub-link-state"), error: !!$("#hub-error"),
      viewers: textOf('#hub-stats [data-key="viewersOnPage"]'),
      wallets: textOf('#hub-stats [data-key="walletsLinked"]'), settings: !!$("#hub-settings-form-enabled:checked") });
)JS",
               stored, extra))
        GTEST_SKIP() << "no X server";
    const json down = note("down");
    ASSERT_TRUE(down.is_object()) << qivo_->err();
    EXPECT_EQ(down["state"], "Not connected") << down;
    // The time of the next try differs from run to run, so the pattern asks for some text there
    // and fixes the words around it.
    EXPECT_TRUE(std::regex_match(down["link"].get<std::string>(), std::regex("Not connected\\. Qivo tries again at .+\\.")))
        << down;
    EXPECT_EQ(down["error"], "Last failure: The hub refused the link: \u201cThis channel is not on the hub yet\u201d. Qivo tries again "
                             "by itself.")
        << down;
    // The sentence above wraps the hub's reason in the program's own words. The details hold that
    // reason exactly as the hub sent it.
    EXPECT_EQ(down["details"], "This channel is not on the hub yet") << down;
    // Waits longer than for the other notes, because the program's pause before its second try
    // falls into this time.
    const json shown = note("hub", 120s);
    ASSERT_TRUE(shown.is_object()) << qivo_->err();
    EXPECT_EQ(shown["state"], "Connected");
    EXPECT_EQ(shown["link"], "Connected: your viewers' hub page is up.") << shown;
    EXPECT_EQ(shown["error"], false) << "the last failure goes once the link is up";
    EXPECT_EQ(shown["viewers"], "12");
    EXPECT_EQ(shown["wallets"], "3");
    EXPECT_EQ(shown["settings"], true) << "the hub settings read";
    // One refused registration and one accepted. A higher count would mean that the program went
    // on registering although its link was up.
    EXPECT_EQ(asked.load(), 2);
}

// Channel-point rewards beside the effects: the streamer picks one of the
// channel's rewards as Twitch lists them and an effect, saves, and a
// redemption is heard on the connection that was already open (its
// subscription made when the mapping was saved). A command whose effect
// id is mistyped is marked in the list and in its form, offers no price
// and picks an effect that exists.
TEST_F(StreamToolsFront, RewardsAndCommandsPickEffectsThatExistAndAMappedRewardIsHeardAtOnce) {
    script_twitch();
    // One of the two rewards is switched off on Twitch. It must still be offered, marked as
    // paused, as the list of options below expects.
    twitch_.on("GET", "/helix/channel_points/custom_rewards",
               json_reply(200, json{{"data", {{{"id", "rw-1"}, {"title", "Confetti time"}, {"cost", 500}, {"is_enabled", true}},
                                              {{"id", "rw-2"}, {"title", "Hydrate"}, {"cost", 100}, {"is_enabled", false}}}}}));
    testing::EventSubPeer eventsub;
    // The shared account lacks the scope for redemptions, so this test adds it to its copy.
    json account = signed_in();
    account["twitchStreamer"]["scopes"].push_back("channel:read:redemptions");
    // The action names an effect that does not exist. The price of 25 matters later: it has to be
    // hidden while the effect is gone and to return unchanged once a real one is picked.
    const json sparkle = {{"id", "sparkle"}, {"name", "sparkle"}, {"responseTemplate", "Sparkles!"}, {"action", "fx_sparkle"},
                          {"price", 25}, {"permission", "everyone"}, {"enabled", true}};
    json stored{{"streaming", account},
                {"streamingConfig",
                 {{"automationEnabled", true},
                  {"effects", {{"enabled", true}}},
                  {"commands", {{"enabled", true}, {"list", {sparkle}}}},
                  {"tickets", {{"enabled", true}, {"currencyName", "gems"}}}}}};
    testing::EnvChange extra;
    extra.set["QIVO_PROBE_TWITCH_EVENTSUB_BASE"] = eventsub.url();
    // Lets the test hold the script at its step() call until release() is called, here until the
    // redemption has been sent.
    testing::ProbeSteps steps;
    // The first half maps a reward to an effect and notes the result, then stops at step(). After
    // the release it waits for the feed's first row and turns to the command with the mistyped
    // effect. choose lets a frame pass after a pick, so that the page is drawn again before the
    // next one, as happens between two picks by hand.
    if (!start(steps.script() + R"JS(
    // A pick in a list, then the page drawn again, as between a user's two picks.
    const choose = async (selector, value) => {
      $(selector).value = value;
      $(selector).dispatchEvent(new Event("change", { bubbles: true }));
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    };
    await until(() => $('nav button[data-area="streaming"]'));
    await openArea("streaming");
    await click('.streaming-area .tabs button[data-view="activity"]');
    await until(() => textOf("#rewards-count"), 60000);
    const tab = textOf('.streaming-area .tabs button[data-view="tickets"]');
    await click("#rewards-add");
    await until(() => $('#rewards-new[data-ready="1"]') && $("#rewards-new-rewardId"));
    const rewards = $$("#rewards-new-rewardId option").map((o) => o.textContent);
    const effects = $$("#rewards-new-action option").map((o) => o.textContent);
    await choose("#rewards-new-rewardId", "rw-1");
    await choose("#rewards-new-action", "fx_confetti");
    await click("#rewards-new-save");
    await until(() => $$("#rewards .entry-name").some((e) => e.textContent.includes("Confetti time")));
    await note("rewards", { tab, count: textOf("#rewards-count"), rewards, effects, rows: $$("#rewards .entry-row").map((r) => r.textContent.trim()),
      stored: (await q.invoke("streaming_get_config")).tickets.channelPointTriggers });
    await step();
    await until(() => $$("#activity-feed tbody tr").length >= 1, 60000);
    const feed = $$("#activity-feed tbody tr").map((r) => r.querySelector(".user").textContent + " | " + r.querySelector(".effect").textContent);

    await click('.streaming-area .tabs button[data-view="commands"]');
    await until(() => $("#commands-row-sparkle"));
    const row = textOf("#commands-row-sparkle");
    await click("#commands-row-sparkle-open");
    await until(() => $('#commands-sparkle[data-ready="1"]') && $("#commands-sparkle-action"));
    const form = { value: $("#commands-sparkle-action").value, shown: $("#commands-sparkle-action").selectedOptions[0].textContent,
      gone: textOf("#commands-sparkle-action-gone"), price: !!$("#commands-sparkle-price"),
      options: $$("#commands-sparkle-action option").map((o) => o.value) };
    await choose("#commands-sparkle-action", "fx_confetti");
    await until(() => $("#commands-sparkle-price"));
    await click("#commands-sparkle-save");
    await until(() => textOf("#commands-sparkle-outcome").startsWith("Saved"));
    await until(() => textOf("#commands-row-sparkle").includes("25 gems"));
    await note("commands", { feed, row, form, rowAfter: textOf("#commands-row-sparkle"),
      action: (await q.invoke("streaming_get_config")).commands.list.find((c) => c.id === "sparkle").action });
)JS",
               stored, extra))
        GTEST_SKIP() << "no X server";
    const json rewards = note("rewards");
    ASSERT_TRUE(rewards.is_object()) << qivo_->err();
    EXPECT_EQ(rewards["tab"], "Gems & raffles") << "the currency's tab is named by the currency";
    EXPECT_EQ(rewards["count"], "Twitch lists 2 rewards.") << rewards;
    // The placeholder comes first, then the rewards in the order of Twitch's answer. "paused on
    // Twitch" stems from is_enabled being false.
    EXPECT_EQ(rewards["rewards"], json::array({"Pick a reward", "Confetti time \u00b7 500 points", "Hydrate \u00b7 100 points \u00b7 paused on Twitch"}))
        << rewards;
    EXPECT_EQ(rewards["effects"][0], "Pick an effect") << rewards;
    // The list offers effects by name, while the mapping stores the id: "Confetti burst" is what
    // the viewer of the page reads for fx_confetti.
    EXPECT_NE(std::find(rewards["effects"].begin(), rewards["effects"].end(), json("Confetti burst")), rewards["effects"].end()) << rewards;
    // Compared as a whole list, so a second mapping or a further key would fail.
    EXPECT_EQ(rewards["stored"], json::parse(R"([{"rewardId":"rw-1","action":"fx_confetti"}])")) << rewards;

    // The redemption subscription is made on the open connection.
    const std::string redemption = "channel.channel_points_custom_reward_redemption.add";
    // The program was running before the mapping existed, so this subscription can come just from
    // the save. The redemption waits for it, as Twitch would send none to a client that has not
    // subscribed.
    ASSERT_TRUE(testing::eventually([&] {
        for (const auto& b : twitch_.bodies("POST", "/helix/eventsub/subscriptions"))
            if (b.value("type", "") == redemption) return true;
        return false;
    }, 60s)) << qivo_->err();
    // The reward's id, rw-1, is what ties this event to the mapping saved above.
    eventsub.send(testing::eventsub_notification(
        "n-redeem", redemption, {{"broadcaster_user_id", "1001"}, {"user_name", "viewer_one"}, {"reward", {{"id", "rw-1"}, {"title", "Confetti time"}}}}));
    // Released after the event went out, so the script's wait for a row in the feed has something
    // to wait for.
    steps.release(1);

    const json commands = note("commands");
    ASSERT_TRUE(commands.is_object()) << qivo_->err();
    // The row gives the viewer with the platform and the effect's name. Comparing the whole list
    // also shows that one redemption made one entry.
    EXPECT_EQ(commands["feed"], json::array({"viewer_one twitch | redeemed Confetti burst"})) << commands;
    const std::string row = commands["row"];
    EXPECT_NE(row.find("\u26a0 its effect \u201cfx_sparkle\u201d is gone"), std::string::npos) << row;
    EXPECT_EQ(row.find("25 gems"), std::string::npos) << "no price listed for a command that plays nothing: " << row;
    // The form keeps the unknown id selected and labels it as such. Falling back to another entry
    // would let a save change the command without the streamer having picked anything.
    EXPECT_EQ(commands["form"]["value"], "fx_sparkle") << commands;
    EXPECT_EQ(commands["form"]["shown"], "\u201cfx_sparkle\u201d (no such effect)") << commands;
    EXPECT_EQ(commands["form"]["gone"],
              "There is no effect \u201cfx_sparkle\u201d: this command plays nothing and charges nothing. Pick one of your effects, "
              "or \u201cNone\u201d.")
        << commands;
    EXPECT_EQ(commands["form"]["price"], false) << "no price offered while the effect is gone";
    // The price was not typed again in the script. That the row shows 25 gems once more means the
    // form kept it while the field was hidden.
    EXPECT_EQ(commands["action"], "fx_confetti");
    EXPECT_NE(commands["rowAfter"].get<std::string>().find("25 gems"), std::string::npos) << commands;
}

// A section form saves its part of the streaming settings with the whole
// document: a number out of range is shown at its field and nothing is
// saved; a good one lands in the settings file, the rest of the document
// kept.
TEST_F(StreamToolsFront, SectionFormsShowAWrongNumberAtItsFieldAndSaveTheirPart) {
    // The multiplier is left out, so its default of 200 applies. The cooldown of 7 belongs to
    // another section and serves as a marker: it would be lost if a save wrote its own part alone.
    json stored{{"streamingConfig", {{"betting", {{"enabled", true}}}, {"giphy", {{"globalCooldownSeconds", 7}}}}}};
    // 100 lies below the lowest multiplier allowed, 110, and 250 is accepted. After the refusal
    // the script reads the stored value through the program, so the check does not rest on what
    // the form shows.
    if (!start(R"JS(
    await until(() => $('nav button[data-area="betting"]'));
    await openArea("betting");
    await click('.tabs button[data-view="settings"]');
    await until(() => $('#betting-round-form[data-ready="1"]'));
    await type("#betting-round-form-round-multiplier", "100");
    await click("#betting-round-form-save");
    await until(() => $("#betting-round-form-round-multiplier-error"));
    await note("refused", { error: textOf("#betting-round-form-round-multiplier-error"), stored: (await q.invoke("streaming_get_config")).betting.round.multiplier });
    await type("#betting-round-form-round-multiplier", "250");
    await click("#betting-round-form-save");
    await until(() => textOf("#betting-round-form-outcome").startsWith("Saved"));
    await note("saved", !$("#betting-round-form-round-multiplier-error"));
)JS",
               stored))
        GTEST_SKIP() << "no X server";
    const json refused = note("refused");
    EXPECT_EQ(refused["error"], "At least 110.");
    EXPECT_EQ(refused["stored"], 200) << "nothing saved";
    // True when the message at the field is gone, so the good value also cleared the earlier
    // refusal.
    EXPECT_EQ(note("saved"), true);
    // Read after the "saved" note, by which time the form has reported its save.
    const json doc = on_disk()["streamingConfig"];
    EXPECT_EQ(doc["betting"]["round"]["multiplier"], 250);
    EXPECT_EQ(doc["betting"]["enabled"], true);
    EXPECT_EQ(doc["giphy"]["globalCooldownSeconds"], 7) << "the rest of the document kept";
}

// Two forms over the same part of the settings: a save of one neither
// undoes nor takes the other's unsaved value, and the other's later save
// keeps the first one's change.
TEST_F(StreamToolsFront, FormsOverOnePartKeepEachOthersChanges) {
    // Betting starts enabled, so the change made in the general form is to switch it off, and the
    // multiplier starts from its default.
    json stored{{"streamingConfig", {{"betting", {{"enabled", true}}}}}};
    // The round form gets 250 and is left unsaved while the general form is changed and saved. The
    // script then looks at both sides, the value still in the round form's field and the stored
    // one, before it saves the round form as well. Reversing the two saves would no longer test an
    // unsaved value that has to outlive another form's save.
    if (!start(R"JS(
    await until(() => $('nav button[data-area="betting"]'));
    await openArea("betting");
    await click('.tabs button[data-view="settings"]');
    await until(() => $('#betting-round-form[data-ready="1"]') && $('#betting-general[data-ready="1"]'));
    await type("#betting-round-form-round-multiplier", "250");
    await click("#betting-general-enabled");
    await click("#betting-general-save");
    await until(() => textOf("#betting-general-outcome").startsWith("Saved"));
    await note("general", { round: $("#betting-round-form-round-multiplier").value,
      stored: (await q.invoke("streaming_get_config")).betting.round.multiplier });
    await click("#betting-round-form-save");
    await until(() => textOf("#betting-round-form-outcome").startsWith("Saved"));
    await note("round", $("#betting-general-enabled").checked);
)JS",
               stored))
        GTEST_SKIP() << "no X server";
    const json general = note("general");
    EXPECT_EQ(general["round"], "250") << "the value typed in the other form stays";
    // Still the default. 250 here would mean that the general form had written its neighbour's
    // unsaved input.
    EXPECT_EQ(general["stored"], 200) << "and is not saved with this one";
    // The checkbox after the second save: the round form must not bring back the "enabled" it was
    // loaded with.
    EXPECT_EQ(note("round"), false);
    // Both changes have to stand together in the file. Had the later save written the part as it
    // was when the page opened, "enabled" would be true again.
    const json betting = on_disk()["streamingConfig"]["betting"];
    EXPECT_EQ(betting["round"]["multiplier"], 250);
    EXPECT_EQ(betting["enabled"], false) << "the first form's save kept";
}

}  // namespace
}  // namespace qivo
