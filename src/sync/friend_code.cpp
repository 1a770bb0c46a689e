/*
 * Turns an account id into its short friend code by mixing the id's eight nibbles with eight bits
 * of an MD5 hash and writing the result in a 32-letter alphabet.
 */
#include "sync/friend_code.hpp"

#include <bit>
#include <string_view>

#include "core/digest.hpp"

namespace qivo::sync {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
static_assert(kAlphabet.size() == 32);

}  // namespace

std::string encode_friend_code(std::uint32_t account_id) {
    const std::uint64_t tagged = account_id + 0x4353474F00000000ull;  // "CSGO" above the id
    char bytes[8];
    for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<char>((tagged >> (8 * i)) & 0xFF);
    const Md5Digest digest = md5(std::string_view(bytes, sizeof bytes));
    const std::uint64_t hash = digest[0];  // only the lowest 8 bits of the first word are used

    std::uint64_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const std::uint64_t nibble = (static_cast<std::uint64_t>(account_id) >> (4 * i)) & 0xF;
        const std::uint64_t bit = (hash >> i) & 1;
        const std::uint64_t x = (r << 4) | nibble;
        r = ((r >> 28) << 32) | x;
        r = ((r >> 31) << 32) | (x << 1) | bit;
    }
    const std::uint64_t l = std::byteswap(r);

    std::string symbols;
    for (unsigned k = 0; k < 13; ++k) symbols += kAlphabet[(l >> (5 * k)) & 31];
    // After the swap the 40 mixed bits fill the top five bytes, so the lowest 20 bits are zero,
    // the first four symbols are always AAAA, and the code starts at symbol 4.
    return symbols.substr(4, 5) + "-" + symbols.substr(9, 4);
}

}  // namespace qivo::sync
