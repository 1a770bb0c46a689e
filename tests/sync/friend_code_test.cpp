/*
 * Checks friend code encoding against three fixed pairs, then the shape of codes sampled across
 * the 32-bit id range.
 */
#include "sync/friend_code.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qivo::sync {
namespace {

TEST(FriendCode, KnownAccounts) {
    EXPECT_EQ(encode_friend_code(0), "AEJJS-ABCA");
    EXPECT_EQ(encode_friend_code(1), "AJJJS-ABAA");
    EXPECT_EQ(encode_friend_code(4294967295u), "S9ZZR-999P");
}

TEST(FriendCode, AlwaysTenCharactersFromTheAlphabet) {
    // The counter has 64 bits so that it can pass 0xFFFFFFFF and end the loop; 32 bits would wrap.
    for (std::uint64_t id = 0; id <= 0xFFFFFFFFull; id += 0x01000193ull) {
        const std::string code = encode_friend_code(static_cast<std::uint32_t>(id));
        ASSERT_EQ(code.size(), 10u) << id;
        EXPECT_EQ(code[5], '-') << id;
        EXPECT_EQ(code.find_first_of("IO01"), std::string::npos) << id << " " << code;
    }
}

}  // namespace
}  // namespace qivo::sync
