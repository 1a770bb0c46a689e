/*
 * Checks how lists from the streaming config are cleaned: choice texts, chat commands, GIF and
 * lens triggers, and reaction emotes. Chat commands pass through with a list of names already
 * kept; each final name is added to it, and that is what makes later names in the same pass
 * unique. The GIF and lens checks take a set of names instead and compare triggers with it
 * exactly. Most calls edit the list in place, so the tests look at what is left and in which
 * order.
 */
#include <gtest/gtest.h>

#include "streaming/config/list_normalizers.hpp"

namespace qivo::streaming::config {
namespace {

using Texts = std::vector<std::string>;

TEST(CollectChoiceTexts, TrimsCutsSkipsBlanksAndStopsAtTheLimit) {
    const Texts choices = {"  Stomp  ", "", "   ", "Close win", "Loss", "Throw", "A", "B"};
    // The limit counts kept texts, not inputs: the two blanks use up no place, so "A" is the fifth
    // and "B" falls off.
    EXPECT_EQ(collect_choice_texts(choices, 5), (Texts{"Stomp", "Close win", "Loss", "Throw", "A"}));
    EXPECT_EQ(collect_choice_texts(choices, 10), (Texts{"Stomp", "Close win", "Loss", "Throw", "A", "B"}));
    EXPECT_EQ(collect_choice_texts(choices, 0), Texts{});
    EXPECT_EQ(choices.size(), 8u);  // the input stays as it was

    // A cut counts characters and keeps a space it ends on.
    const std::string long_choice = std::string(24, 'x') + " tail";
    // Trimming comes before the cut, so the space at character 25 survives as the new end.
    EXPECT_EQ(collect_choice_texts({long_choice}, 5), Texts{std::string(24, 'x') + " "});
    std::string accents;
    for (int i = 0; i < 30; ++i) accents += "\xc3\xa9";
    // Each accented letter takes two bytes, so 25 characters are 50 bytes. Cutting by bytes could
    // split a letter.
    EXPECT_EQ(collect_choice_texts({accents}, 5), Texts{accents.substr(0, 50)});
}

ChatCommand named(std::string name, std::optional<std::string> builtin = std::nullopt) {
    ChatCommand c;
    c.name = std::move(name);
    c.builtin = std::move(builtin);
    return c;
}

TEST(NormalizeChatCommands, NamesAreCleanedMadeUniqueAndUnnamedCustomCommandsGo) {
    // Nine commands go in and seven come out. "café" loses its last letter and "Clip Now!" its
    // space and mark, while "!!!" and the emoji clean down to nothing and are dropped unless a
    // built-in key can stand in. "rank2" comes last because the second command already took that
    // name, so it ends as "rank22".
    std::vector<ChatCommand> list = {named("Rank"), named("!rank"), named("rank"),  named("café"),
                                     named("Clip Now!"), named("!!!"), named("!!!", "rank"),
                                     named("\xF0\x9F\x94\xA5"), named("rank2")};
    std::vector<std::string> kept;
    normalize_chat_commands(list, kept);
    const Texts expected = {"rank", "rank2", "rank3", "caf", "clipnow", "rank4", "rank22"};
    EXPECT_EQ(kept, expected);
    // Fatal on a mismatch, because the loop below indexes the expected names by the size of the
    // list.
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i]);
        EXPECT_EQ(list[i].id, expected[i]);  // empty ids take the final name
    }
    EXPECT_EQ(list[5].builtin, "rank");  // the built-in took its key back, then a suffix
}

TEST(NormalizeChatCommands, RepliesLoseTheirCommandLeadAndCooldownsAreCapped) {
    ChatCommand c = named("hello");
    c.id = "keep-id";
    // The lead is a mixed run of spaces and exclamation marks, and all of it goes, not just the
    // first mark.
    c.response_template = " !! !hello";
    c.spend_reply_template = "\tpaid";
    // One value above the cap and one exactly on it: 86400 comes down to 3600, and 3600 stays.
    c.cooldown_seconds = 86400;
    c.user_cooldown_seconds = 3600;
    std::vector<std::string> kept;
    ASSERT_TRUE(normalize_chat_command(c, kept));
    EXPECT_EQ(c.id, "keep-id");
    EXPECT_EQ(c.response_template, "hello");
    EXPECT_EQ(c.spend_reply_template, "\tpaid");  // a tab is not a command lead
    EXPECT_EQ(c.cooldown_seconds, 3600u);
    EXPECT_EQ(c.user_cooldown_seconds, 3600u);

    ChatCommand longer = named("long");
    longer.response_template = std::string(600, 'r');
    // The same kept list is passed again, so it ends up holding both names in call order.
    ASSERT_TRUE(normalize_chat_command(longer, kept));
    EXPECT_EQ(longer.response_template, std::string(500, 'r'));
    EXPECT_FALSE(longer.spend_reply_template);  // absent stays absent
    EXPECT_EQ(kept, (Texts{"hello", "long"}));
    EXPECT_EQ(strip_reply_lead("!!!", 10), "");
}

TEST(MakeUniqueName, AppendsTheFirstFreeNumberEvenAfterDigits) {
    EXPECT_EQ(make_unique_name("rank", {}), "rank");
    EXPECT_EQ(make_unique_name("rank", {"rank"}), "rank2");
    EXPECT_EQ(make_unique_name("rank", {"rank", "rank2", "rank3"}), "rank4");
    // The number is appended to the whole name and does not count up its last digit: "rank2"
    // becomes "rank22", not "rank3".
    EXPECT_EQ(make_unique_name("rank2", {"rank", "rank2"}), "rank22");
    EXPECT_EQ(make_unique_name("wallet", {"Wallet"}), "wallet");  // byte for byte
}

TEST(ShadowedCommands, GifCommandsGoAndLensTriggersAreReleasedOnExactNames) {
    std::vector<alerts::GiphyCommand> gifs(3);
    gifs[0].id = "a", gifs[0].trigger = "hype";
    gifs[1].id = "b", gifs[1].trigger = "Hype";
    gifs[2].id = "c";
    // "hype" matches the first GIF trigger only; "Hype" differs in case, and an empty trigger
    // shadows nothing.
    const NameSet names{"hype", "lenses"};
    drop_shadowed_gif_commands(gifs, names);
    ASSERT_EQ(gifs.size(), 2u);
    EXPECT_EQ(gifs[0].id, "b");
    EXPECT_EQ(gifs[1].id, "c");

    std::vector<lens::LensCommand> lenses(4);
    lenses[0].id = "builtin", lenses[0].trigger = "lenses", lenses[0].builtin = true;
    lenses[1].id = "custom", lenses[1].trigger = "lenses";
    lenses[2].id = "free", lenses[2].trigger = "face";
    lenses[3].id = "empty";
    // A shadowed built-in lens stays in the list with its trigger emptied, while a shadowed custom
    // one is removed.
    release_shadowed_lens_triggers(lenses, names);
    ASSERT_EQ(lenses.size(), 3u);
    EXPECT_EQ(lenses[0].id, "builtin");
    EXPECT_EQ(lenses[0].trigger, "");
    EXPECT_EQ(lenses[1].id, "free");
    EXPECT_EQ(lenses[1].trigger, "face");
    EXPECT_EQ(lenses[2].id, "empty");
}

TEST(ReactionEmotes, KeepsKnownNamesOnceInTheirOrder) {
    // "Fire" and " heart" are not corrected to the known names, and the second "fire" is a
    // duplicate, so three of seven remain.
    Texts emotes = {"fire", "Fire", "fire", "skull", "rocket", " heart", "heart"};
    filter_reaction_emotes(emotes);
    EXPECT_EQ(emotes, (Texts{"fire", "skull", "heart"}));
    Texts none = {"rocket"};
    filter_reaction_emotes(none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace qivo::streaming::config
