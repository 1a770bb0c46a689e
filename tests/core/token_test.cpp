/*
 * Checks that new_random_token gives 32 lower-case hex digits without a repeat in 64 calls, and
 * that token_matches wants an equal, non-empty token.
 */
#include "core/token.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qivo {
namespace {

TEST(Token, IsThirtyTwoLowerCaseHexDigitsAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto t = new_random_token();
        ASSERT_TRUE(t.has_value()) << t.error();
        ASSERT_EQ(t->size(), 32u);
        for (char c : *t) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *t;
        // insert reports false for a value already in the set, which is how a repeat shows.
        EXPECT_TRUE(seen.insert(*t).second) << "repeated token " << *t;
    }
}

TEST(Token, MatchingRules) {
    struct Case {
        const char* stored;
        const char* presented;
        bool accepted;
    } cases[] = {
        {"abc123", "abc123", true},
        {"abc123", "abc124", false},
        {"abc123", "abc12", false},
        {"abc123", "", false},
        {"", "", false},  // an empty stored token accepts nothing
        {"", "x", false},
    };
    // A prefix is not enough: abc12 is refused against abc123.
    for (const auto& c : cases)
        EXPECT_EQ(token_matches(c.stored, c.presented), c.accepted) << c.stored << " vs " << c.presented;
}

}  // namespace
}  // namespace qivo
