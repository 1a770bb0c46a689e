// The settings that are lists, in the real program's main window: each entry
// a compact row (its name, its switch, who may use it, its cooldowns), the
// switch saving at once into the settings file, the search and the sort, an
// entry's form opened from its row; leaving a form with unsaved changes
// (another row, another tab, another area) asks in the in-app dialog, and
// both answers do what they say; the clip settings edited in one place that
// the streaming rules lead to; the GIF command editor's fields each under
// its own label, none cut.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "probed_program.hpp"

namespace qivo {
namespace {

using nlohmann::json;

// Drives the real program with one long page script per test and judges it afterwards from the C++
// side. Each test hands `start_probe` a script and the shared starting settings. The script clicks
// and types its way through the window and reports what it saw through `note(name, value)`, which
// the test reads back by the same name as JSON. The steps of a script build on each other, so a
// later note depends on what earlier steps saved. Claims about saving are checked against the
// program's own answer to `streaming_get_config` or the settings file, not only against the page.
class EntryListsFront : public testing::ProbedProgram {};

// Two scheduled messages and one GIF command, as a streamer would have them.
json entry_lists_settings() {
    // The ids matter beyond this function: the scripts build element ids from them, such as
    // `#scheduled-row-msg-b-on`, so a renamed id has to be renamed there too. One message is on
    // and one off so that both states of a row are seen, and the two cooldowns differ so that a
    // swapped pair would show. Rules, lens triggers and clips are left out: the first test waits
    // for `#rules-empty` and expects no lens trigger before it saves one.
    return json::parse(R"({"streamingConfig": {
      "scheduledMessages": [
        {"id": "msg-a", "message": "Follow the channel!", "intervalMinutes": 15, "enabled": true},
        {"id": "msg-b", "message": "Join the Discord", "intervalMinutes": 30, "enabled": false}],
      "giphy": {"commands": [{"id": "gif_abc123", "enabled": true, "trigger": "dance", "permission": "subscriber",
                              "cooldownSeconds": 20, "userCooldownSeconds": 60}]}}})");
}

// The order of the script is part of the test. The notes for the rows come before any click, the
// sort is put back to "listed" before an entry is added, and the GIF command is switched off
// before the configuration is copied into `kept`. That copy is saved back after the command was
// removed for a moment, which is why the file still holds the command at the end. Each `until`
// waits for a visible or stored result before the next step relies on it.
TEST_F(EntryListsFront, RowsSwitchSearchSortAndOpenOneEntrysForm) {
    if (!start_probe(R"JS(
    const tab = async (area, id) => click("." + area + '-area .tabs button[data-view="' + id + '"]');
    const stored = async () => (await q.invoke("streaming_get_config")).scheduledMessages;
    const shown = () => $$("#scheduled-rows > li").map((li) => li.dataset.key);
    await openArea("streaming");
    await tab("streaming", "messages");
    await until(() => $("#scheduled-row-msg-b"));
    const row = (key) => ({ text: textOf("#scheduled-row-" + key + "-open"), on: $("#scheduled-row-" + key + "-on").checked,
      form: !!$("#scheduled-" + key) });
    await note("rows", { a: row("msg-a"), b: row("msg-b"), keys: shown() });

    // The switch saves at once and says so at its row.
    await click("#scheduled-row-msg-b-on");
    await until(async () => (await stored()).find((m) => m.id === "msg-b").enabled === true);
    await until(() => textOf("#scheduled-row-msg-b-outcome"));
    await note("switched", { outcome: textOf("#scheduled-row-msg-b-outcome"), on: $("#scheduled-row-msg-b-on").checked,
      a: (await stored()).find((m) => m.id === "msg-a").enabled });

    // The search and the sort.
    await type("#scheduled-search", "discord");
    await until(() => shown().length === 1);
    const found = shown();
    await type("#scheduled-search", "nothing like it");
    await until(() => $("#scheduled-none-found"));
    const none = textOf("#scheduled-none-found");
    await type("#scheduled-search", "");
    await type("#scheduled-sort", "name");
    await until(() => shown()[0] === "msg-a");
    const byName = shown();
    await type("#scheduled-sort", "listed");
    await note("search", { found, none, byName, labels: $$("#scheduled-list .entry-tools label").map((l) => l.firstChild.textContent.trim()) });

    // A row opens its entry's form, and only that one.
    await click("#scheduled-row-msg-a-open");
    await until(() => $("#scheduled-msg-a-message"));
    await note("opened", { message: $("#scheduled-msg-a-message").value, other: !!$("#scheduled-msg-b"),
      expanded: $("#scheduled-row-msg-a-open").getAttribute("aria-expanded") });

    // A new entry is saved from its form and becomes a row like the others, its form still open.
    await click("#scheduled-add");
    await type("#scheduled-new-message", "Clips go to the Discord");
    await click("#scheduled-new-save");
    await until(() => !$("#scheduled-new") && shown().length === 3);
    const made = (await stored()).find((m) => m.message === "Clips go to the Discord");
    await until(() => textOf("#scheduled-" + made.id + "-outcome"));
    const added = { rows: shown(), newRows: $$("#scheduled-rows > li.new").length, name: textOf("#scheduled-row-" + made.id + "-open"),
      outcome: textOf("#scheduled-" + made.id + "-outcome"), open: !!$("#scheduled-" + made.id + "-message"), id: made.id };
    // The same in a list that had no entry.
    await tab("streaming", "rules");
    await until(() => $("#rules-empty"));
    await click("#rules-add");
    await type("#rules-new-messageTemplate", "Three down on {map}");
    await click("#rules-new-save");
    await until(() => !$("#rules-new") && $$("#rules-rows > li").length === 1);
    await new Promise((r) => setTimeout(r, 300));
    added.firstRule = { rows: $$("#rules-rows > li").length, newRows: $$("#rules-rows > li.new").length, name: textOf("#rules-rows > li .entry-name"),
      open: $$("#rules-rows > li .entry-form").length };
    await note("added", added);

    // The GIF commands are the same kind of list: who may use it and the cooldowns in the row.
    await openArea("alerts");
    await until(() => $("#gif-commands-row-gif_abc123"));
    const gifRow = textOf("#gif-commands-row-gif_abc123-open");
    await click("#gif-commands-row-gif_abc123-on");
    await until(async () => (await q.invoke("streaming_get_config")).giphy.commands[0].enabled === false);
    await click("#gif-commands-row-gif_abc123-open");
    await until(() => $("#gif-editor #gif-trigger"));
    // Every input under its own label, no two cells over each other, the source's words not cut.
    const cells = $$("#gif-editor .gif-fields > .gif-cell").filter((c) => c.offsetParent);
    const boxes = cells.map((c) => c.getBoundingClientRect());
    let overlaps = 0;
    boxes.forEach((a, i) => boxes.slice(i + 1).forEach((b) => {
      if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) overlaps++;
    }));
    const misplaced = cells.filter((c) => {
      const input = c.querySelector("input, select, button");
      const label = c.querySelector("span");
      if (!input || !label || c.classList.contains("check")) return false;
      return input.getBoundingClientRect().top < label.getBoundingClientRect().bottom - 1;
    }).map((c) => c.textContent);
    const source = $("#gif-pick-kind");
    const measure = document.createElement("canvas").getContext("2d");
    measure.font = getComputedStyle(source).font;
    const words = Math.max(...Array.from(source.options).map((o) => measure.measureText(o.text).width));
    const gif = { row: gifRow, cells: cells.length, overlaps, misplaced, words, width: source.clientWidth,
      triggerLabel: $("#gif-trigger").closest("label").firstChild.textContent };
    // The command open in the editor is removed meanwhile (another window, a
    // restore): its search preview says so, not that Qivo is out of date.
    const kept = await q.invoke("streaming_get_config");
    const without = structuredClone(kept);
    without.giphy.commands = [];
    await q.invoke("streaming_save_config", { args: { config: without } });
    gif.removed = await (async () => {
      await type("#gif-test-term", "dog");
      await click("#gif-search");
      await until(() => textOf("#gif-editor .failure-sentence") !== "", 20000);
      return textOf("#gif-editor .failure-sentence");
    })().catch((e) => "not shown: " + String(e));
    await q.invoke("streaming_save_config", { args: { config: kept } });
    await note("gif", gif);

    // The lens triggers too: "Add a trigger" opens a new one's form and
    // stores nothing; saved, it is a row whose switch saves.
    await openArea("lenses");
    await click("#lens-trigger-settings-add");
    await until(() => $("#lens-trigger-settings-row-new") && $("#lens-trigger-settings-new-save"));
    const unsaved = (await q.invoke("streaming_get_config")).lenses.manualTriggers.length;
    await type("#lens-trigger-settings-new-name", "Hat on the hour");
    await click("#lens-trigger-settings-new-save");
    await until(() => !$("#lens-trigger-settings-row-new") && $$("#lens-trigger-settings-rows > li").length === 1);
    const lensKey = $("#lens-trigger-settings-rows > li").dataset.key;
    await click("#lens-trigger-settings-row-" + lensKey + "-on");
    await until(async () => (await q.invoke("streaming_get_config")).lenses.manualTriggers[0].enabled === false);
    await note("lens", { unsaved, row: textOf("#lens-trigger-settings-row-" + lensKey + "-open"), form: !!$("#lens-trigger-settings-" + lensKey + "-name"),
      stored: (await q.invoke("streaming_get_config")).lenses.manualTriggers.map((t) => t.enabled) });
)JS",
                     entry_lists_settings()))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    // The note is checked to be an object first, because a missing one would otherwise turn up
    // further down as an exception from `get<std::string>()` on a null value. The same guard
    // stands before each group below.
    json rows = note("rows");
    ASSERT_TRUE(rows.is_object());
    // JSON arrays compare in order, so this also says that the rows start in the order of the
    // settings file.
    EXPECT_EQ(rows["keys"], json::array({"msg-a", "msg-b"}));
    EXPECT_EQ(rows["a"]["on"], true);
    EXPECT_EQ(rows["b"]["on"], false);
    // A row's text holds its name and its details together, so the parts are looked for as
    // substrings.
    EXPECT_NE(rows["a"]["text"].get<std::string>().find("Follow the channel!"), std::string::npos) << rows;
    EXPECT_NE(rows["a"]["text"].get<std::string>().find("every 15 min"), std::string::npos) << rows;
    // Neither "Join the Discord" nor an interval of 30 minutes contains "off", so the word has to
    // come from the row's own state.
    EXPECT_NE(rows["b"]["text"].get<std::string>().find("off"), std::string::npos) << rows;
    EXPECT_EQ(rows["a"]["form"], false) << "no form is open until a row is clicked";

    // Taken only after the program's configuration had msg-b enabled and the row had an outcome
    // text, so it describes a finished save.
    json switched = note("switched");
    ASSERT_TRUE(switched.is_object());
    EXPECT_EQ(switched["outcome"], "Join the Discord is on.");
    EXPECT_EQ(switched["on"], true);
    // Read from the program's configuration, not from the page's checkbox, so a save that
    // disturbed the neighbouring record would be caught.
    EXPECT_EQ(switched["a"], true) << "the other entry is left as it was";

    json search = note("search");
    ASSERT_TRUE(search.is_object());
    // The script typed "discord" in lower case and the message has "Discord", so the search must
    // ignore case. The script waited only for one row to be left; this says which one.
    EXPECT_EQ(search["found"], json::array({"msg-b"}));
    EXPECT_EQ(search["none"], "No message matches “nothing like it”.");
    // The search was cleared before sorting, so both rows are back, and "Follow" comes before
    // "Join".
    EXPECT_EQ(search["byName"], json::array({"msg-a", "msg-b"}));
    // Only the first text node of each label is read, which keeps the choices of the sort's select
    // out of the compared text.
    EXPECT_EQ(search["labels"], json::array({"Search", "Sort by"}));

    json opened = note("opened");
    ASSERT_TRUE(opened.is_object());
    EXPECT_EQ(opened["message"], "Follow the channel!");
    EXPECT_EQ(opened["other"], false);
    // This is the text of the `aria-expanded` attribute, so it is the string "true" and not a JSON
    // boolean; a missing attribute would arrive as null.
    EXPECT_EQ(opened["expanded"], "true");

    json added = note("added");
    ASSERT_TRUE(added.is_object());
    // The test cannot know the new entry's id beforehand, so the script finds the stored record by
    // its message and notes its id. With the sort on "listed" the new entry comes last.
    EXPECT_EQ(added["rows"], json::array({"msg-a", "msg-b", added["id"]}));
    // The class `new` marks a row that is not saved yet. None may be left, or the entry would be
    // listed both as a draft and as a saved row.
    EXPECT_EQ(added["newRows"], 0);
    EXPECT_NE(added["name"].get<std::string>().find("Clips go to the Discord"), std::string::npos) << added;
    EXPECT_EQ(added["outcome"], "Saved.");
    EXPECT_EQ(added["open"], true);
    // The whole object is compared: one row, no draft, one open form. The script pauses 300 ms
    // before counting, so a second row or a form closing shortly after the save would still be
    // seen. The `{map}` in the name must appear as typed, not filled in.
    EXPECT_EQ(added["firstRule"], json({{"rows", 1}, {"newRows", 0}, {"name", "Three down on {map}"}, {"open", 1}}));

    json gif = note("gif");
    ASSERT_TRUE(gif.is_object());
    const std::string gif_row = gif["row"];
    // The stored trigger is "dance"; the exclamation mark is added for display. In the same way
    // "subscriber" is shown as "Subscribers", and the cooldowns 20 and 60 become "20 s, 60 s a
    // viewer".
    EXPECT_NE(gif_row.find("!dance"), std::string::npos) << gif_row;
    EXPECT_NE(gif_row.find("Subscribers"), std::string::npos) << gif_row;
    EXPECT_NE(gif_row.find("20 s, 60 s a viewer"), std::string::npos) << gif_row;
    // Guards the two layout checks below: if no visible cells were found, there would be no
    // overlaps and no misplaced inputs either, and both checks would pass without testing
    // anything. Hidden cells are not counted.
    EXPECT_GT(gif["cells"].get<int>(), 10);
    // Each pair of cells is compared once, with a pixel of tolerance for fractional edges. A cell
    // ending at 100 and its neighbour starting at 99.5 do not overlap, since 99.5 is not below 99;
    // a neighbour starting at 98 does, if they also share height.
    EXPECT_EQ(gif["overlaps"], 0);
    // Lists the text of each cell whose input starts above the bottom of its label, again with one
    // pixel allowed: for a label ending at 40, an input at 39 passes and one at 38 is listed.
    // Cells of class `check` are left out, as are cells without an input or a label.
    EXPECT_TRUE(gif["misplaced"].empty()) << gif["misplaced"];
    // `rfind` with position 0 matches only at the start, so this is a prefix test. If the sentence
    // never came, the script stores "not shown: " and the error instead, which fails here with its
    // cause printed.
    EXPECT_EQ(gif.value("removed", "").rfind("Qivo has no saved GIF command by this name", 0), 0u) << gif;
    // Both numbers are pixels. The script measures every choice in the select's own font and keeps
    // the widest, so the check follows the font in use. A widest choice of 150 needs an inner
    // width above 170.
    EXPECT_LT(gif["words"].get<double>() + 20, gif["width"].get<double>()) << "the source's longest choice fits its select";
    EXPECT_EQ(gif["triggerLabel"], "Command word, without the !");
    // Reading the file here is late enough, because the note "gif" was sent only after the saved
    // copy was put back.
    json disk = on_disk()["streamingConfig"];
    EXPECT_EQ(disk["giphy"]["commands"][0]["enabled"], false);
    EXPECT_EQ(disk["giphy"]["commands"][0]["trigger"], "dance") << "the rest of the record kept";

    // The script finds the new trigger's key from the only row in the list, so the settings must
    // start without lens triggers.
    json lens = note("lens");
    ASSERT_TRUE(lens.is_object());
    EXPECT_EQ(lens["unsaved"], 0) << "adding alone stores no blank trigger";
    EXPECT_NE(lens["row"].get<std::string>().find("Hat on the hour"), std::string::npos) << lens;
    EXPECT_EQ(lens["form"], true) << "the new trigger's form opens";
    // Holds one value per stored trigger, so it checks two things at once: exactly one trigger was
    // saved, and a single click on its row's switch turned it off.
    EXPECT_EQ(lens["stored"], json::array({false}));
}

// The script sets `autoConfirm` to false and answers each question itself through `answer`, which
// throws with the name of the step if no dialog comes. All the "stay" answers come first, because
// the same unsaved text has to survive three attempts to leave; discarding it ends that form.
// After each stay the script pauses 300 ms before looking, so that a move made in spite of the
// answer has time to show.
TEST_F(EntryListsFront, LeavingUnsavedChangesAsksToDiscardOrStay) {
    if (!start_probe(R"JS(
    const tab = async (area, id) => click("." + area + '-area .tabs button[data-view="' + id + '"]');
    const stored = async () => (await q.invoke("streaming_get_config")).scheduledMessages;
    // The dialog's question and buttons, answered with `which`; `when` names the step if it never came.
    const answer = async (which, when) => {
      await until(() => $("#confirm-dialog"), 60000).catch(() => { throw new Error("no question on leaving " + when); });
      const question = textOf("#confirm-question");
      const buttons = $$("#confirm-dialog button").map((b) => b.textContent);
      $("#confirm-dialog button." + which).click();
      await until(() => !$("#confirm-dialog"));
      return { question, buttons };
    };
    autoConfirm = false;
    await openArea("streaming");
    await tab("streaming", "messages");
    await click("#scheduled-row-msg-a-open");
    await type("#scheduled-msg-a-message", "Follow and stay a while!");

    // Another row: stay keeps the form and what was typed.
    await click("#scheduled-row-msg-b-open");
    const row = await answer("cancel", "for another row");
    await new Promise((r) => setTimeout(r, 300));
    const stayedRow = { typed: $("#scheduled-msg-a-message") ? $("#scheduled-msg-a-message").value : null, other: !!$("#scheduled-msg-b") };
    // Another tab: stay keeps the tab.
    await click('.streaming-area .tabs button[data-view="rules"]');
    await answer("cancel", "for another tab");
    await new Promise((r) => setTimeout(r, 300));
    const stayedTab = { rules: !!$("#rules-event"), typed: $("#scheduled-msg-a-message") ? $("#scheduled-msg-a-message").value : null };
    // Another area: stay keeps the area.
    await openArea("alerts");
    await answer("cancel", "for another area");
    await new Promise((r) => setTimeout(r, 300));
    const stayedArea = { hash: location.hash, typed: $("#scheduled-msg-a-message") ? $("#scheduled-msg-a-message").value : null };
    await note("stayed", { row, stayedRow, stayedTab, stayedArea });

    // Discard: the other row opens and nothing typed was saved.
    await click("#scheduled-row-msg-b-open");
    await answer("confirm", "for another row, discarding");
    await until(() => $("#scheduled-msg-b-message"));
    const discarded = { open: !!$("#scheduled-msg-a"), saved: (await stored()).find((m) => m.id === "msg-a").message };
    // Discard on leaving for another area.
    await type("#scheduled-msg-b-message", "Join us");
    await openArea("alerts");
    await answer("confirm", "for another area, discarding");
    await until(() => $("#gif-general"));
    discarded.hash = location.hash;
    discarded.savedB = (await stored()).find((m) => m.id === "msg-b").message;
    // A saved form asks nothing.
    await openArea("streaming");
    await until(() => $("#scheduled-row-msg-a"));
    await click("#scheduled-row-msg-a-open");
    await type("#scheduled-msg-a-message", "Saved first");
    await click("#scheduled-msg-a-save");
    await until(async () => (await stored()).find((m) => m.id === "msg-a").message === "Saved first");
    // The file is written before the page hears the answer: the form is
    // saved once it says so.
    await until(() => textOf("#scheduled-msg-a-outcome") === "Saved.");
    await click("#scheduled-row-msg-b-open");
    await until(() => $("#scheduled-msg-b-message"));
    discarded.askedAfterSave = !!$("#confirm-dialog");
    await note("discarded", discarded);

    // The clip settings are edited in Alerts › Clips; the rules lead there.
    await tab("streaming", "rules");
    await until(() => $("#clips-moved"));
    const rules = { twitchForm: !!$("#clips-enabled"), kickForm: !!$("#kick-clips-enabled"), text: textOf("#clips-moved") };
    await click("#clips-go");
    await until(() => document.activeElement && document.activeElement.id === "clips-twitch-form-enabled");
    rules.hash = location.hash;
    rules.enabled = !$("#clips-twitch-form-enabled").checked;
    await click("#clips-twitch-form-enabled");
    await type("#clips-twitch-form-delaySeconds", "7");
    await click("#clips-twitch-form-save");
    await until(async () => (await q.invoke("streaming_get_config")).clips.delaySeconds === 7);
    rules.outcome = textOf("#clips-twitch-form-outcome");
    await note("clips", rules);
)JS",
                     entry_lists_settings()))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();

    json stayed = note("stayed");
    ASSERT_TRUE(stayed.is_object());
    // The question names the message by its stored text, although the field already holds "Follow
    // and stay a while!" by then.
    EXPECT_EQ(stayed["row"]["question"], "Your changes to the message “Follow the channel!” are not saved. Discard them?");
    // The script presses the buttons by their classes `cancel` and `confirm`, so their wording and
    // order are checked only here.
    EXPECT_EQ(stayed["row"]["buttons"], json::array({"Stay and keep editing", "Discard changes"}));
    // The script notes null when the field is gone, so a form that was closed fails this
    // comparison instead of stopping the script.
    EXPECT_EQ(stayed["stayedRow"]["typed"], "Follow and stay a while!");
    EXPECT_EQ(stayed["stayedRow"]["other"], false);
    EXPECT_EQ(stayed["stayedTab"]["rules"], false);
    EXPECT_EQ(stayed["stayedTab"]["typed"], "Follow and stay a while!");
    EXPECT_EQ(stayed["stayedArea"]["hash"], "#streaming/messages") << "the address keeps the area and its tab";
    EXPECT_EQ(stayed["stayedArea"]["typed"], "Follow and stay a while!");

    // Collected in one object over several steps: msg-a discarded for another row, msg-b discarded
    // for another area, then msg-a edited again and really saved. The values are copies taken at
    // each step, so the later save does not change `saved`.
    json discarded = note("discarded");
    ASSERT_TRUE(discarded.is_object());
    EXPECT_EQ(discarded["open"], false);
    EXPECT_EQ(discarded["saved"], "Follow the channel!") << "what was discarded is not saved";
    EXPECT_EQ(discarded["hash"], "#alerts");
    // "Join us" was typed before leaving for Alerts, so the stored text being unchanged shows that
    // discarding works on leaving an area as well as on changing rows.
    EXPECT_EQ(discarded["savedB"], "Join the Discord");
    // Looked up after the form of msg-b had opened, when a question about msg-a would already have
    // been in the way. The script first waits for "Saved." in the form: until the page has heard
    // the answer, the form still counts as changed.
    EXPECT_EQ(discarded["askedAfterSave"], false);

    json clips = note("clips");
    ASSERT_TRUE(clips.is_object());
    EXPECT_EQ(clips["twitchForm"], false) << "the rules no longer hold a second clip form";
    EXPECT_EQ(clips["kickForm"], false);
    EXPECT_NE(clips["text"].get<std::string>().find("Alerts › Clips"), std::string::npos) << clips;
    // By this point the link in the rules has also moved the focus: the script goes on only once
    // the Twitch form's enabled switch is the active element.
    EXPECT_EQ(clips["hash"], "#alerts/clips");
    EXPECT_EQ(clips["outcome"], "Saved.");
    json disk = on_disk()["streamingConfig"];
    // The script types the text "7", but JSON keeps strings and numbers apart, so this passes only
    // if the delay was stored as a number.
    EXPECT_EQ(disk["clips"]["delaySeconds"], 7);
    // The starting settings say nothing about clips. The script therefore notes the opposite of
    // what the checkbox showed before clicking it, and the file must match that, whichever state
    // was the default.
    EXPECT_EQ(disk["clips"]["enabled"], clips["enabled"]);
    // Index 0 is msg-a, as the order of the list does not change. Of the three texts typed into
    // messages in this test, this is the only one that was saved.
    EXPECT_EQ(disk["scheduledMessages"][0]["message"], "Saved first");
}

}  // namespace
}  // namespace qivo
