// The streaming texts' editor in the real program's main window: every
// template field marks the placeholders its text is not given, before the
// save, and its preview fills what it is given (the viewer, the amounts, the
// streamer's currency, the session's figures); the currency's own name runs
// through the labels; a bet that cannot start says which switches are off,
// leads to them, and is not kept among the saved bets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "probed_program.hpp"

namespace qivo {
namespace {

using nlohmann::json;

// A single page script drives the program's window from start to end and hands over what it read
// as named notes; the C++ half then takes each note back as JSON and checks it. The script's steps
// build on each other: the currency name "gems", saved in the tickets view, is what the flash
// raffles, the switch labels and the betting link are matched against later. The class adds
// nothing to ProbedProgram and only gives the test its suite name.
class TemplateEditorFront : public testing::ProbedProgram {};

// The script's one press of a Save button is for the currency name. The rule's message, the
// changed earn reply and the flash raffle's figures are only typed, so their previews are checked
// from the form's own state.
TEST_F(TemplateEditorFront, FieldsMarkUnknownPlaceholdersAndPreviewsFillTheirOwn) {
    if (!start_probe(R"JS(
    const view = async (area, id) => {
      await openArea(area);
      await click("." + area + '-area .tabs button[data-view="' + id + '"]');
    };
    const settled = (id) => until(() => textOf(id) && !textOf(id).includes("{"));
    // A rule's message with two names the triple kill does not give.
    await view("streaming", "rules");
    await click("#rules-add");
    await type("#rules-new-messageTemplate", "Triple kill by {player} on {map}! {foo}");
    await until(() => textOf("#rules-new-messageTemplate-preview-unknown").includes("{foo}")
      && textOf("#rules-new-messageTemplate-preview").includes("de_mirage"));
    const rule = {
      unknown: textOf("#rules-new-messageTemplate-preview-unknown"),
      preview: textOf("#rules-new-messageTemplate-preview"),
      given: $$("#rules-new-messageTemplate-preview-placeholders code").map((c) => c.textContent),
    };
    await type("#rules-new-messageTemplate", "Triple kill on {map}!");
    await until(() => !$("#rules-new-messageTemplate-preview-unknown")
      && textOf("#rules-new-messageTemplate-preview") === "Triple kill on de_mirage!");
    rule.fixed = textOf("#rules-new-messageTemplate-preview");
    await note("rule", rule);

    // The currency named by the streamer, then the tickets' replies.
    await view("streaming", "tickets");
    await type("#tickets-currencyName", "gems");
    // The replies' previews take the name as it is typed, before the save.
    await until(() => textOf("#tickets-insufficientTemplate-preview").includes("gems"));
    const typed = textOf("#tickets-insufficientTemplate-preview");
    await click("#tickets-save");
    await until(async () => (await q.invoke("streaming_get_config")).tickets.currencyName === "gems");
    await until(() => textOf("#tickets-earnReplyTemplate-preview").includes("gems"));
    await settled("#tickets-earnReplyTemplate-preview");
    await settled("#tickets-insufficientTemplate-preview");
    const tickets = {
      earn: textOf("#tickets-earnReplyTemplate-preview"),
      insufficient: textOf("#tickets-insufficientTemplate-preview"),
      prize: textOf("#raffle-section"), typed,
    };
    await type("#tickets-earnReplyTemplate", "@{user} got {amount} {currency} on {map}");
    await until(() => textOf("#tickets-earnReplyTemplate-preview-unknown").includes("{map}"));
    tickets.unknown = textOf("#tickets-earnReplyTemplate-preview-unknown");
    await note("tickets", tickets);

    // Each flash-raffle moment's opening previews that moment's own word,
    // window and prize.
    await until(() => $$("#flash-triggers > .record").length === 8);
    await type("#flash-triggers-1-windowSecs", "25");
    await type("#flash-triggers-1-amount", "9");
    await until(() => textOf("#flash-triggers-1-openTemplate-preview").includes("25s to win 9 "));
    await note("flash", $$("#flash-triggers > .record").map((_, i) => textOf("#flash-triggers-" + i + "-openTemplate-preview")));

    // The built-in replies and the stream title: nothing left unfilled.
    // Each built-in command's form, opened from its row in turn.
    await view("streaming", "commands");
    await until(() => $$("#builtins-rows > li").length > 0);
    const builtins = [], marked = [];
    for (const key of $$("#builtins-rows > li").map((li) => li.dataset.key)) {
      await click("#builtins-row-" + key + "-open");
      const preview = "#builtins-" + key + "-responseTemplate-preview";
      await until(() => textOf(preview) !== "");
      await until(() => !textOf(preview).includes("{"), 20000).catch(() => undefined);
      builtins.push(textOf(preview));
      marked.push(...$$("#builtins-" + key + " [id$='-preview-unknown']").map((p) => p.textContent));
      const netListed = $$(preview + "-placeholders li").map((li) => li.textContent).find((t) => t.startsWith("{sessionNet}"));
      if (netListed) var net = { preview: textOf(preview), listed: netListed };
    }
    await view("streaming", "messages");
    await settled("#channel-titleTemplate-preview");
    const title = textOf("#channel-titleTemplate-preview");
    await view("streaming", "features");
    await note("filled", { builtins, marked, title, features: textOf("#tickets-switch-section"), net });

    // Betting with its switches off: the manual bet says which, and leads there.
    await q.invoke("streaming_save_config", { args: { config: Object.assign(await q.invoke("streaming_get_config"),
      { automationEnabled: true }) } });
    await view("betting", "bets");
    await until(() => textOf("#bets-off").includes("Viewers earn and spend gems"));
    const off = textOf("#bets-off");
    await type("#manual-question", "Will I clutch?");
    await type("#manual-option-a", "Yes");
    await type("#manual-option-b", "No");
    await click("#manual-start-button");
    await until(() => textOf("#manual-start-outcome"));
    const refused = textOf("#manual-start-outcome");
    const saved = ((await q.invoke("streaming_get_config")).betting.manual || []).map((b) => b.question);
    const link = $$("#bets-off button").find((b) => b.textContent.includes("gems"));
    link.click();
    await until(() => document.activeElement && document.activeElement.id === "tickets-switch-enabled");
    await note("betting", { off, refused, saved, focused: document.activeElement.id, hash: location.hash });
)JS"))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    json rule = note("rule");
    // Stops the test when the note is no object: a missing member reads as null, and turning null
    // into a std::string throws instead of failing with a message.
    ASSERT_TRUE(rule.is_object());
    const std::string unknown = rule["unknown"];
    EXPECT_NE(unknown.find("{player}"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("{foo}"), std::string::npos) << unknown;
    // The typed text holds all three names, so this shows that marking goes name by name: {map} is
    // given to a triple kill and must stay out of the list.
    EXPECT_EQ(unknown.find("{map}"), std::string::npos) << unknown;
    // Only a given name is replaced, here {map} by its sample de_mirage; {player} and {foo} stay
    // in the preview letter for letter.
    EXPECT_EQ(rule["preview"], "Triple kill by {player} on de_mirage! {foo}");
    // Each entry is the whole text of one listed placeholder, so the name must match exactly,
    // braces included.
    EXPECT_NE(std::find(rule["given"].begin(), rule["given"].end(), "{map}"), rule["given"].end()) << rule["given"];
    EXPECT_EQ(std::find(rule["given"].begin(), rule["given"].end(), "{player}"), rule["given"].end()) << rule["given"];
    // The script reads this after the mark has left the page, so correcting the text both clears
    // the mark and fills the preview.
    EXPECT_EQ(rule["fixed"], "Triple kill on de_mirage!");

    json tickets = note("tickets");
    ASSERT_TRUE(tickets.is_object());
    const std::string earn = tickets["earn"];
    EXPECT_NE(earn.find("@viewer42"), std::string::npos) << earn;
    EXPECT_NE(earn.find("gems"), std::string::npos) << earn;
    // Looking for the bare brace catches a leftover placeholder of any name, not just the ones
    // this test knows.
    EXPECT_EQ(earn.find('{'), std::string::npos) << earn;
    EXPECT_EQ(std::string(tickets["insufficient"]).find('{'), std::string::npos) << tickets["insufficient"];
    // Read before Save is pressed, so the name can only have come from the field as typed; the
    // earn reply above was read after the save.
    EXPECT_NE(std::string(tickets["typed"]).find("gems"), std::string::npos) << tickets["typed"];
    // The earn reply is given no game value: {map} reaches chat as written.
    EXPECT_NE(std::string(tickets["unknown"]).find("{map}"), std::string::npos) << tickets["unknown"];
    EXPECT_NE(std::string(tickets["prize"]).find("Prize (gems)"), std::string::npos) << tickets["prize"];

    json flash = note("flash");
    // The size is checked before the loop indexes the rows, and it has to equal the number of
    // pairs in the table below.
    ASSERT_TRUE(flash.is_array() && flash.size() == 8u) << flash;
    // The pairs stand in the order of the page's rows, since row i is compared with pair i. The
    // space that ends each command makes it match as a whole word: "!gg " would not be found in
    // "!ggs ".
    const std::pair<const char*, const char*> moments[] = {{"ACE", "!ace "},     {"QUAD KILL", "!quad "}, {"TRIPLE KILL", "!triple "},
                                                           {"COMEBACK", "!gg "}, {"FLAWLESS", "!ez "},    {"MVP", "!mvp "},
                                                           {"DEFUSE", "!ninja "}, {"ROUND WIN", "!wp "}};
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string text = flash[i];
        EXPECT_NE(text.find(std::string(moments[i].first) + " RAFFLE!"), std::string::npos) << text;
        EXPECT_NE(text.find(moments[i].second), std::string::npos) << text;
    }
    // Row 1 is the quad kill, the row where the script typed 25 and 9. The script waits only for
    // "25s to win 9 ", so the currency's name after the amount is checked here alone.
    EXPECT_NE(std::string(flash[1]).find("in the next 25s to win 9 gems"), std::string::npos) << flash[1];

    json filled = note("filled");
    ASSERT_TRUE(filled.is_object());
    // Without this, an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(filled["builtins"].empty());
    // The script swallows the timeout when a preview keeps a brace and notes the text anyway, so
    // the failure shows up here with the reply that caused it.
    for (const auto& text : filled["builtins"]) EXPECT_EQ(std::string(text).find('{'), std::string::npos) << text;
    // Gathered from the forms of all listed built-in commands: none of their replies may use a
    // name it is not given.
    EXPECT_TRUE(filled["marked"].empty()) << filled["marked"];
    // !rank's line says the session's wins and losses as such; its
    // {sessionNet} is wins minus losses: a sample of that, and said so.
    ASSERT_TRUE(filled["net"].is_object()) << filled;
    // The sample session has 3 wins and 1 loss, so the net listed below is 3 - 1 = +2.
    EXPECT_NE(std::string(filled["net"]["preview"]).find("(3W-1L today)"), std::string::npos) << filled["net"];
    EXPECT_EQ(filled["net"]["listed"], "{sessionNet} +2 (wins minus losses this session)") << filled["net"];
    const std::string title = filled["title"];
    // The sample form agrees with the sample session above: WWLW is three wins and one loss.
    EXPECT_NE(title.find("WWLW"), std::string::npos) << title;
    EXPECT_NE(std::string(filled["features"]).find("Viewers earn and spend gems"), std::string::npos) << filled["features"];

    json betting = note("betting");
    ASSERT_TRUE(betting.is_object());
    // The script turns automationEnabled on beforehand, which leaves these two switches to be
    // named as the ones still off.
    const std::string off = betting["off"];
    EXPECT_NE(off.find("Betting on"), std::string::npos) << off;
    EXPECT_NE(off.find("Viewers earn and spend gems"), std::string::npos) << off;
    // The question and both options were filled in before the start was pressed, so the refusal is
    // about the switches and not about an empty field.
    EXPECT_EQ(betting["refused"], "Turn betting (and the wallet) on first");
    // The example bet the program seeds stays; the one that could not start is not kept.
    EXPECT_EQ(std::find(betting["saved"].begin(), betting["saved"].end(), "Will I clutch?"), betting["saved"].end())
        << betting["saved"];
    // The script finds the button by the currency's name in its text, clicks it and waits for the
    // focus to reach the switch itself, not merely its view.
    EXPECT_EQ(betting["focused"], "tickets-switch-enabled");
    // The hash is the area and then the view, so the link has left betting for the streaming
    // area's features.
    EXPECT_EQ(betting["hash"], "#streaming/features");
}

}  // namespace
}  // namespace qivo
