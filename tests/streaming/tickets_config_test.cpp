// The tickets section of the streaming configuration: defaults, the clean-up
// with its raffle-moment upgrade, the flash trigger list, the reader's
// failure texts and the written forms.
#include "streaming/config/tickets_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "platform/settings_store.hpp"
#include "streaming/config/streaming_config.hpp"
#include "support/temp_dir.hpp"

namespace qivo::streaming::betting {
namespace {

// Reads without the clean-up, so a test can look at the values as they were given, or at the
// reader's error text.
Result<TicketsConfig> read_tickets(const json& value) { return read_json<TicketsConfig>(JsonView(value)); }

// Reads and then cleans up, the two steps most tests here need together. When the read fails, the
// check reports the error and a default section is returned, so the caller goes on without
// touching a value that is not there.
TicketsConfig cleaned(const json& value) {
    auto t = read_tickets(value);
    EXPECT_TRUE(t) << value.dump() << ": " << t.error();
    if (!t) return {};
    normalize_tickets_config(*t);
    return *t;
}

// Gives "event=keyword" in list order, so one comparison checks the moments, their keywords and
// their order.
std::vector<std::string> keywords(const TicketsConfig& t) {
    std::vector<std::string> out;
    for (const FlashTrigger& f : t.flash_raffles.triggers) out.push_back(f.event + "=" + f.keyword);
    return out;
}

std::vector<std::string> enabled_events(const TicketsConfig& t) {
    std::vector<std::string> out;
    for (const FlashTrigger& f : t.flash_raffles.triggers)
        if (f.enabled) out.push_back(f.event);
    return out;
}

TEST(TicketsDefaults, AbsentAndEmptyReadAlikeAndTheFirstCleanUpAppliesTheUpgrade) {
    // The lengths are bytes, not characters: the ticket sign with its variation selector alone
    // takes seven. A change to one of these texts, even an invisible one, shows up here as another
    // length.
    for (const auto& [text, bytes] : std::vector<std::pair<std::string_view, std::size_t>>{
             {kEarnReplyText, 76},
             {kSpendReplyText, 74},
             {kInsufficientText, 70},
             {kRaffleAnnounceText, 82},
             {kFormerRaffleAnnounceText, 81},
             {kPokeText, 76},
             {kFlashOpenText, 89},
             {kFlashWinText, 79},
         })
        EXPECT_EQ(text.size(), bytes) << text;
    // Written as bytes because the variation selector (EF B8 8F) cannot be seen in an editor;
    // without it the text would look the same here and still differ.
    EXPECT_TRUE(kEarnReplyText.starts_with("\xF0\x9F\x8E\x9F\xEF\xB8\x8F @{user}"));
    EXPECT_TRUE(kPokeText.ends_with("!tickethelp \xF0\x9F\x8E\x9F\xEF\xB8\x8F"));

    // A section can be read from an object by key or from an array by position, so an absent
    // section, an empty object and an empty array all have to end at the same defaults.
    auto absent = config::streaming_config_from_json_value(json::object());
    auto empty = config::streaming_config_from_json_value(json{{"tickets", json::object()}});
    auto empty_array = read_tickets(json::array());
    ASSERT_TRUE(absent && empty && empty_array);
    EXPECT_EQ(absent->tickets, default_tickets_config());
    EXPECT_EQ(empty->tickets, default_tickets_config());
    EXPECT_EQ(*empty_array, default_tickets_config());
    const TicketsConfig d = default_tickets_config();
    EXPECT_EQ(d.currency_name, "coins");
    EXPECT_EQ(d.raffle_excluded, (std::vector<std::string>{"StreamElements", "KickBot", "Kicklet", "BotRix"}));
    // Reading alone neither builds the trigger list nor raises the version. Both stay at their
    // defaults until normalize_tickets_config runs, so code that needs the eight triggers must
    // clean up first.
    EXPECT_TRUE(d.flash_raffles.triggers.empty());
    EXPECT_EQ(d.raffle_moments_v, 0u);

    // Version 0 sets off the upgrade: the eight moments are filled in with their own keywords, ace
    // and quad_kill are switched on together with the raffle, the wheel and the flash raffles, and
    // the version becomes 2. The poke and the section's main switch are not touched.
    const TicketsConfig t = cleaned(json::object());
    EXPECT_EQ(keywords(t), (std::vector<std::string>{"ace=ace", "quad_kill=quad", "triple_kill=triple",
                                                      "comeback=gg", "flawless=ez", "mvp=mvp",
                                                      "bomb_defused=ninja", "round_win=wp"}));
    EXPECT_EQ(enabled_events(t), (std::vector<std::string>{"ace", "quad_kill"}));
    for (const FlashTrigger& f : t.flash_raffles.triggers) {
        // The same numbers hold for each filled-in trigger, the disabled ones included: a 60
        // second window, 5 as the amount and a 300 second cooldown.
        EXPECT_EQ(std::tie(f.window_secs, f.amount, f.cooldown_secs), std::make_tuple(60u, 5u, 300u)) << f.event;
        EXPECT_EQ(f.open_template, kFlashOpenText);
        EXPECT_EQ(f.win_template, kFlashWinText);
    }
    EXPECT_TRUE(t.raffle.enabled && t.raffle_draw.enabled && t.flash_raffles.enabled);
    EXPECT_FALSE(t.poke.enabled || t.enabled);
    EXPECT_EQ(t.raffle_moments_v, 2u);

    // Once upgraded, the streamer's choices stay: a disabled ace, a keyword
    // "in", the raffle and the wheel off.
    const json stored = json::parse(R"({"raffleMomentsV":2,"flashRaffles":{"triggers":[
        {"event":"ace","enabled":false},{"event":"mvp","enabled":true,"keyword":"in"}]}})");
    const TicketsConfig kept = cleaned(stored);
    EXPECT_EQ(enabled_events(kept), std::vector<std::string>{"mvp"});
    // Index 5 is mvp, although it was stored second: the clean-up puts the moments into its fixed
    // order, so a stored position means nothing afterwards.
    EXPECT_EQ(kept.flash_raffles.triggers[5].keyword, "in");
    // The stored section does not name these switches, and they read as off. At version 2 the
    // clean-up leaves them so, where a section without the version would get them switched on.
    EXPECT_FALSE(kept.raffle.enabled || kept.raffle_draw.enabled || kept.flash_raffles.enabled);

    // The same triggers without the version are upgraded.
    json old = stored;
    old.erase("raffleMomentsV");
    const TicketsConfig upgraded = cleaned(old);
    // The upgrade overrules the stored "enabled": false of ace and adds quad_kill, but leaves mvp
    // on, as it was stored.
    EXPECT_EQ(enabled_events(upgraded), (std::vector<std::string>{"ace", "quad_kill", "mvp"}));
    // The generic "in" gives way to the moment's own keyword during the upgrade; at version 2 the
    // same "in" is taken as a choice and kept, as checked above.
    EXPECT_EQ(upgraded.flash_raffles.triggers[5].keyword, "mvp");
}

// Cleans the section up and gives the value at `pointer` of its value form.
json cleaned_at(const json& section, const std::string& pointer) {
    return to_json_value(cleaned(section)).at(json::json_pointer(pointer));
}

TEST(TicketsCleanUp, NamesTextsAndNumbersAreBroughtIntoRange) {
    const std::string former(kFormerRaffleAnnounceText);
    const std::string current(kRaffleAnnounceText);
    // The ticket sign and its variation selector count as two characters in seven bytes. With 28
    // letters the name has 30 characters, and the limit of 24 leaves the two plus 22 letters.
    std::string ticket_name = "\U0001F39F\uFE0F";  // two characters
    const std::string letters28(28, 'a');
    struct Row {
        std::string pointer;
        json given;
        json want;
    };
    // Limits differ between fields that look alike. The raffle amount may be 0 while its interval
    // may not, and /poke/idleMinutes keeps 0 while the cooldown beside it is raised to 1. The
    // former announce text is replaced when it matches after trimming, so the tab and spaces
    // around it do not matter, but one added "!" makes it the streamer's own text. Excluded names
    // lose their spaces and leading @ before they are compared; the comparison ignores case for
    // ASCII letters alone, so "été" and "ÉTÉ" both stay. Reward ids are trimmed too, but compared
    // with case, and the first of two equal ones wins. An empty id does not count as a duplicate,
    // yet an entry with neither id nor action is dropped.
    const std::vector<Row> rows = {
        {"/currencyName", "  ", "coins"},
        {"/currencyName", " gems ", "gems"},
        {"/currencyName", ticket_name + letters28, ticket_name + std::string(22, 'a')},
        {"/raffle/announceTemplate", former, current},
        {"/raffle/announceTemplate", "\t" + former + "  ", current},
        {"/raffle/announceTemplate", former + "!", former + "!"},
        {"/raffle/announceTemplate", "   ", ""},
        {"/raffle/intervalMinutes", 0, 1},
        {"/raffle/windowMinutes", 2000, 1440},
        {"/raffle/amount", 0, 0},
        {"/raffle/amount", 2000000, 1000000},
        {"/raffle/winCooldownRaffles", 5000, 1000},
        {"/raffle/minChatters", 0, 1},
        {"/poke/perUserCooldownMinutes", 0, 1},
        {"/poke/idleMinutes", 0, 0},
        {"/poke/idleMinutes", 5000, 1440},
        {"/poke/minBalance", 4294967295u, 4294967295u},
        {"/poke/messageTemplate", std::string(300, 'p'), std::string(240, 'p')},
        {"/earn/kickSub", 150000, 100000},
        {"/earn/kickKicksPer100", 100000, 100000},
        {"/spendReplyTemplate", " ", ""},
        {"/raffleDraw/spinMs", 0, 3000},
        {"/raffleDraw/spinMs", 6000, 6000},
        {"/raffleDraw/spinMs", 20000, 10000},
        {"/flashRaffles/maxPerMatch", 0, 1},
        {"/flashRaffles/maxPerMatch", 25, 20},
        {"/flashRaffles/minEntrants", 5000, 1000},
        {"/flashRaffles/noWinnerTemplate", "  none  ", "none"},
        {"/raffleExcluded", json::array({"@StreamElements", "streamelements", "  "}), json::array({"StreamElements"})},
        {"/raffleExcluded", json::array({" @@ Nightbot ", "NIGHTBOT", "été", "ÉTÉ", std::string(41, 'n')}),
         json::array({"Nightbot", "été", "ÉTÉ", std::string(40, 'n')})},
        {"/channelPointTriggers",
         json::parse(R"([{"rewardId":" r1 ","action":"fx_confetti"},{"rewardId":"r1","action":"fx_fake_flash"},{}])"),
         json::parse(R"([{"rewardId":"r1","action":"fx_confetti"}])")},
        {"/channelPointTriggers",
         json::parse(R"([{"rewardId":"R1","action":"a"},{"rewardId":"r1","action":"b"},["","c"],["","d"]])"),
         json::parse(R"([{"rewardId":"R1","action":"a"},{"rewardId":"r1","action":"b"},)"
                     R"({"rewardId":"","action":"c"},{"rewardId":"","action":"d"}])")},
    };
    for (const Row& row : rows) {
        json section = json::object();
        // Assigning through the pointer creates the objects on the way, so "/raffle/amount" gives
        // {"raffle":{"amount":...}}. No row sets raffleMomentsV, which means the upgrade runs in
        // each of them along with the clean-up of the value under test.
        section[json::json_pointer(row.pointer)] = row.given;
        EXPECT_EQ(cleaned_at(section, row.pointer), row.want) << row.pointer << " = " << row.given.dump();
    }

    // The list keeps its first 100 names and drops the rest, so viewer99 is the last one left of
    // viewer0 to viewer149.
    json many = json::array();
    for (int i = 0; i < 150; ++i) many.push_back("viewer" + std::to_string(i));
    const TicketsConfig t = cleaned(json{{"raffleExcluded", many}});
    ASSERT_EQ(t.raffle_excluded.size(), 100u);
    EXPECT_EQ(t.raffle_excluded.back(), "viewer99");
}

TEST(FlashRaffles, TheTriggerListIsRebuiltAsOneCleanTriggerPerMoment) {
    // With the version at 2 the rebuild alone shows: no upgrade switches.
    const json section = json::parse(R"({"raffleMomentsV":2,"flashRaffles":{"triggers":[
        {"event":"match_win","enabled":true,"keyword":"win"},
        {"event":"ace","keyword":"first","windowSecs":5,"cooldownSecs":100000,"amount":0},
        {"event":"ace","keyword":"second"},
        {"event":"Ace","keyword":"capital"},
        {"event":"quad_kill","keyword":"  !!Quad Kill  ","windowSecs":301,"amount":2000000,"cooldownSecs":0},
        ["triple_kill",true,"é!",10,1,86400,"   ","x"],
        {"event":"flawless","keyword":"abcdefghijklmnopqrstuvwxyzABCD"},
        {"event":"mvp"}]}})");
    // match_win and "Ace" are dropped, since neither is exactly one of the eight moments, and the
    // first of the two ace entries wins. Keywords are reduced to lower-case ASCII letters and
    // digits and cut at 24 characters: "  !!Quad Kill  " becomes "quadkill", and the 30 letters
    // given for flawless end at x. "é!" leaves nothing, so triple_kill falls back to its own
    // keyword. mvp gave no keyword and so reads as the generic "in", which is a usable keyword and
    // therefore stays; moments missing from the list get their own one instead.
    const TicketsConfig t = cleaned(section);
    const auto& triggers = t.flash_raffles.triggers;
    EXPECT_EQ(keywords(t), (std::vector<std::string>{"ace=first", "quad_kill=quadkill", "triple_kill=triple",
                                                      "comeback=gg", "flawless=abcdefghijklmnopqrstuvwx",
                                                      "mvp=in", "bomb_defused=ninja", "round_win=wp"}));
    // match_win was enabled as well but has gone with its entry. An entry without "enabled" reads
    // as off, and a moment filled in at version 2 is off too.
    EXPECT_EQ(enabled_events(t), std::vector<std::string>{"triple_kill"});
    EXPECT_FALSE(t.flash_raffles.enabled);
    // The window is held to 10 to 300 seconds, the cooldown to 0 to 86400 and the amount to 1 to
    // 1000000. ace was given 5, 100000 and 0, each beyond one end; quad_kill was given 301 and
    // 2000000, beyond the upper ends, and a cooldown of 0, which is allowed.
    EXPECT_EQ(std::tie(triggers[0].window_secs, triggers[0].cooldown_secs, triggers[0].amount),
              std::make_tuple(10u, 86400u, 1u));
    EXPECT_EQ(std::tie(triggers[1].window_secs, triggers[1].cooldown_secs, triggers[1].amount),
              std::make_tuple(300u, 0u, 1000000u));
    // This trigger came as an array, read by position: event, enabled, keyword, window, amount,
    // cooldown and the two texts. Its 10 sits exactly on the lower limit and is kept.
    EXPECT_EQ(triggers[2].window_secs, 10u);
    EXPECT_EQ(triggers[2].open_template, "");  // a blank text stays blank, not the default
    EXPECT_EQ(triggers[2].win_template, "x");
    // mvp names no opening text at all, and there the default does apply; compare the blank text
    // above, which counts as given.
    EXPECT_EQ(triggers[5].open_template, kFlashOpenText);

    // The test command's event text reads as given; the moment keyword of
    // any other event is the generic one.
    EXPECT_EQ(raffle_moment_keyword("bomb_defused"), "ninja");
    // The lookup is exact, so a capital letter is enough to lose the moment's own keyword.
    EXPECT_EQ(raffle_moment_keyword("Ace"), "in");
    EXPECT_EQ(raffle_moment_keyword("match_win"), "in");
}

TEST(TicketsReader, ValuesThatDoNotReadFailWithTheirText) {
    // A negative or too large integer is an invalid value, while a number with a fraction or a
    // null is an invalid type; null is never taken as absent in these rows. An array may be
    // shorter than its type when the rest has defaults, but not longer. A trigger needs its event,
    // so [] fails for it, and so does an object without that key. The row with 14 elements is one
    // more than the 13 fields of the section.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"raffle":{"amount":-5}})", "invalid value: integer `-5`, expected u32"},
        {R"({"raffle":{"amount":2.5}})", "invalid type: floating point `2.5`, expected u32"},
        {R"({"raffle":{"amount":null}})", "invalid type: null, expected u32"},
        {R"({"raffleMomentsV":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"earn":[1,2,3,4,5,6]})", "invalid length 6, expected fewer elements in array"},
        {R"({"earn":null})", "invalid type: null, expected struct EarnRates"},
        {R"({"flashRaffles":{"triggers":[[]]}})", "invalid length 0, expected struct FlashTrigger with 8 elements"},
        {R"({"flashRaffles":{"triggers":[{"enabled":true}]}})", "missing field `event`"},
        {R"({"flashRaffles":{"triggers":[["ace",true,"k",1,2,3,"o","w",0]]}})",
         "invalid length 9, expected fewer elements in array"},
        {R"({"flashRaffles":[true,1,1,"",[],0]})", "invalid length 6, expected fewer elements in array"},
        {R"({"flashRaffles":{"triggers":[{"event":5}]}})", "invalid type: integer `5`, expected a string"},
        {R"({"channelPointTriggers":[5]})", "invalid type: integer `5`, expected struct ChannelPointTrigger"},
        {R"({"raffleExcluded":["a",null]})", "invalid type: null, expected a string"},
        {R"({"currencyName":null})", "invalid type: null, expected a string"},
        {R"({"poke":"x"})", R"(invalid type: string "x", expected struct PokeConfig)"},
        {R"({"raffleDraw":[true,1,2]})", "invalid length 3, expected fewer elements in array"},
        {R"([false,"coins",{},[],"","","",{},{},{},{},[],0,1])", "invalid length 14, expected fewer elements in array"},
        {"true", "invalid type: boolean `true`, expected struct TicketsConfig"},
    };
    for (const auto& [section, want] : rows) {
        // The section goes through the reader of the whole configuration, which shows that an
        // error inside tickets fails the entire document and that its text arrives without a path
        // in front.
        auto r = config::streaming_config_from_json_value(json::parse(R"({"tickets":)" + section + "}"));
        // A row that reads against expectation gives "read" and so fails the comparison, without
        // error() being asked of a result that holds a value.
        EXPECT_EQ(r ? std::string("read") : r.error(), want) << section;
    }

    // Two elements fill the first two fields, enabled and the interval, and the other fields keep
    // their defaults.
    auto raffle = read_json<RaffleConfig>(JsonView(json::parse(R"([true,30])")));
    ASSERT_TRUE(raffle);
    RaffleConfig want_raffle;
    want_raffle.enabled = true;
    want_raffle.interval_minutes = 30;
    EXPECT_EQ(*raffle, want_raffle);
    // A key the type does not know is passed over rather than refused, so the result equals an
    // untouched default.
    auto colored = read_json<RaffleConfig>(JsonView(json::parse(R"({"color":"red"})")));
    ASSERT_TRUE(colored);
    EXPECT_EQ(*colored, RaffleConfig{});
    auto trigger = read_json<FlashTrigger>(JsonView(json::parse(R"(["ace",true])")));
    ASSERT_TRUE(trigger);
    FlashTrigger want_trigger;
    want_trigger.event = "ace";
    want_trigger.enabled = true;
    EXPECT_EQ(*trigger, want_trigger);
    // "in" is the reader's default for every event, ace included; the moment's own keyword comes
    // from the clean-up, not from here.
    EXPECT_EQ(trigger->keyword, "in");
}

TEST(TicketsForms, KeysAreWrittenInOrderAndACleanedSectionReadsBack) {
    // The quotes in the currency name have to be escaped by the writer, or the text would not
    // parse again below. The section has no version, so the upgrade switches are part of what is
    // written.
    TicketsConfig t = cleaned(json::parse(R"({"enabled":true,"currencyName":"gems \"x\"",
        "channelPointTriggers":[["r1","fx"]],"earn":[1,2,3,4,5],"raffleExcluded":["Nightbot"]})"));
    const std::string text = write_json_text(t);
    std::vector<std::string> keys;
    // ordered_json keeps the keys as they stand in the text. Plain nlohmann::json sorts them by
    // name and would hide a wrong order.
    const auto ordered = nlohmann::ordered_json::parse(text);
    for (const auto& [key, _] : ordered.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "currencyName", "earn", "channelPointTriggers",
                                              "earnReplyTemplate", "spendReplyTemplate", "insufficientTemplate",
                                              "raffle", "poke", "flashRaffles", "raffleDraw", "raffleExcluded",
                                              "raffleMomentsV"}));
    EXPECT_EQ(ordered["earn"].dump(),
              R"({"twitchSub":1,"twitchGiftSub":2,"kickSub":3,"kickGiftSub":4,"kickKicksPer100":5})");
    // The wheel is on through the upgrade, and the spin time is the default of 6000, already
    // within its range of 3000 to 10000.
    EXPECT_EQ(ordered["raffleDraw"].dump(), R"({"enabled":true,"spinMs":6000})");
    EXPECT_EQ(ordered["flashRaffles"]["triggers"][0].dump(),
              R"({"event":"ace","enabled":true,"keyword":"ace","windowSecs":60,"amount":5,"cooldownSecs":300,)"
              R"("openTemplate":")" + std::string(kFlashOpenText) + R"(","winTemplate":")" +
                  std::string(kFlashWinText) + R"("})");

    auto from_text = read_tickets(json::parse(text));
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, t);
    // A second clean-up must change nothing: the version is 2 by now, so the upgrade does not run
    // again, and the values are already within their limits. Code may therefore clean up a section
    // it has cleaned before.
    TicketsConfig again = t;
    normalize_tickets_config(again);
    EXPECT_EQ(again, t);

    // The whole cleaned document through a real settings file.
    config::StreamingConfig doc;
    doc.tickets = t;
    // The comparison at the end takes the whole document, so betting is brought into its cleaned
    // form as well, primed with the switch of the tickets section.
    prime_betting_config(doc.betting, doc.tickets.enabled);
    normalize_betting_config(doc.betting);
    testing::TempDir tmp;
    const auto path = tmp.path() / "qivo.json";
    {
        // The store lives in this inner block and is gone before the file is opened again, so the
        // value compared below comes from the disk and not from the memory of the store that wrote
        // it.
        auto store = platform::SettingsStore::load(path);
        store->set(config::kStreamingConfigKey, config::streaming_config_to_json_value(doc));
        ASSERT_TRUE(store->save());
    }
    auto stored = platform::SettingsStore::load(path)->get(config::kStreamingConfigKey);
    ASSERT_TRUE(stored);
    auto reloaded = config::streaming_config_from_json_value(*stored);
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ(*reloaded, doc);
}

}  // namespace
}  // namespace qivo::streaming::betting
