/*
 * Checks HMAC-SHA256, SHA-256 and MD5 against published results. Raw digests are turned into
 * lower-case hex before comparing, so a failure prints readable text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/digest.hpp"
#include "core/token.hpp"

namespace qivo {
namespace {

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Turns pairs of hex digits into bytes, so "0102" gives the bytes 1 and 2. An odd last digit is
// ignored, and a pair that does not start with a hex digit makes `stoi` throw.
std::string bytes_from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// The HMAC-SHA256 vectors of RFC 4231 (test case 5 checks a truncated
// output and is left out).
TEST(HmacSha256, Rfc4231Vectors) {
    struct Case {
        const char* name;
        // Keys range from 4 bytes to 131. Those longer than SHA-256's 64-byte block take another
        // path, as HMAC hashes them down first.
        std::string key;
        std::string data;
        const char* mac;
    } cases[] = {
        {"1", repeat('\x0b', 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", repeat('\xaa', 20), repeat('\xdd', 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", bytes_from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeat('\xcd', 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", repeat('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", repeat('\xaa', 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) EXPECT_EQ(digest_hex(hmac_sha256(c.key, c.data)), c.mac) << "case " << c.name;
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The test suite of RFC 1321.
TEST(Md5, Rfc1321Vectors) {
    const auto hex = [](std::string_view data) {
        // The digest needs a name because the view below points into it while it is being encoded.
        const Md5Digest d = md5(data);
        return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    };
    EXPECT_EQ(hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    // These 80 characters exceed MD5's 64-byte block, so state has to carry from one block to the
    // next; the shorter inputs above fit in one.
    EXPECT_EQ(hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
}

}  // namespace
}  // namespace qivo
