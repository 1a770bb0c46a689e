#include <gtest/gtest.h>

#include "streaming/config/list_normalizers.hpp"

namespace qivo::streaming::config {
namespace {

using Texts = std::vector<std::string>;

TEST(CollectChoiceTexts, TrimsCutsSkipsBlanksAndStopsAtTheLimit) {
    const Texts choices = {"  Stomp  ", "", "   ", "Close win", "Loss", "Throw", "A", "B"};
    EXPECT_EQ(collect_choice_texts(choices, 5), (Texts{"Stomp", "Close win", "Loss", "Throw", "A"}));
    EXPECT_EQ(collect_choice_texts(choices, 10), (Texts{"Stomp", "Close win", "Loss", "Throw", "A", "B"}));
    EXPECT_EQ(collect_choice_texts(choices, 0), Texts{});
    EXPECT_EQ(choices.size(), 8u);  // the input stays as it was

    // A cut counts characters and keeps a space it ends on.
    const std::string long_choice = std::string(24, 'x') + " tail";
    EXPECT_EQ(collect_choice_texts({long_choice}, 5), Texts{std::string(24, 'x') + " "});
    std::string accents;
    for (int i = 0; i < 30; ++i) accents += "\xc3\xa9";
    EXPECT_EQ(collect_choice_texts({accents}, 5), Texts{accents.substr(0, 50)});
}

TEST(MakeUniqueName, AppendsTheFirstFreeNumberEvenAfterDigits) {
    EXPECT_EQ(make_unique_name("rank", {}), "rank");
    EXPECT_EQ(make_unique_name("rank", {"rank"}), "rank2");
    EXPECT_EQ(make_unique_name("rank", {"rank", "rank2", "rank3"}), "rank4");
    EXPECT_EQ(make_unique_name("rank2", {"rank", "rank2"}), "rank22");
    EXPECT_EQ(make_unique_name("wallet", {"Wallet"}), "wallet");  // byte for byte
}

TEST(ShadowedCommands, GifCommandsGoAndLensTriggersAreReleasedOnExactNames) {
    std::vector<alerts::GiphyCommand> gifs(3);
    gifs[0].id = "a", gifs[0].trigger = "hype";
    gifs[1].id = "b", gifs[1].trigger = "Hype";
    gifs[2].id = "c";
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
    release_shadowed_lens_triggers(lenses, names);
    ASSERT_EQ(lenses.size(), 3u);
    EXPECT_EQ(lenses[0].id, "builtin");
    EXPECT_EQ(lenses[0].trigger, "");
    EXPECT_EQ(lenses[1].id, "free");
    EXPECT_EQ(lenses[1].trigger, "face");
    EXPECT_EQ(lenses[2].id, "empty");
}

TEST(ReactionEmotes, KeepsKnownNamesOnceInTheirOrder) {
    Texts emotes = {"fire", "Fire", "fire", "skull", "rocket", " heart", "heart"};
    filter_reaction_emotes(emotes);
    EXPECT_EQ(emotes, (Texts{"fire", "skull", "heart"}));
    Texts none = {"rocket"};
    filter_reaction_emotes(none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace qivo::streaming::config
