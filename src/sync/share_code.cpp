#include "sync/share_code.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/utf8_scan.hpp"

namespace qivo::sync {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNOPQRSTUVWXYZabcdefhijkmnopqrstuvwxyz23456789";
static_assert(kAlphabet.size() == 57);

constexpr std::string_view kPrefix = "CSGO";
constexpr std::size_t kSymbols = 25;
constexpr std::size_t kBytes = 18;  // the code's number is held in 144 bits

// The characters of a text: each well-formed UTF-8 sequence is one, and so is
// each byte that starts none.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8_sequence_length(text, i);
        out.push_back(text.substr(i, len == 0 ? 1 : len));
        i += len == 0 ? 1 : len;
    }
    return out;
}

// The character as the error names it; a byte that is not UTF-8 shows as
// the replacement character, so the text stays valid.
std::string shown(std::string_view ch) {
    return utf8_valid(ch) ? std::string(ch) : std::string("\xEF\xBF\xBD");
}

template <class T>
T little_endian(const std::array<std::uint8_t, kBytes>& bytes, std::size_t first, std::size_t count) {
    T value = 0;
    for (std::size_t i = count; i-- > 0;) value = static_cast<T>((value << 8) | bytes[first + i]);
    return value;
}

}  // namespace

std::string ShareCodeParts::text() const { return fmt::format("{}-{}-{}", match_id, outcome_id, token); }

Result<ShareCodeParts> decode_share_code(std::string_view code) {
    std::string plain;
    plain.reserve(code.size());
    for (char c : code)
        if (c != '-') plain += c;
    if (!plain.starts_with(kPrefix)) return fail("share code must start with CSGO");
    const auto symbols = characters(std::string_view(plain).substr(kPrefix.size()));
    if (symbols.size() != kSymbols)
        return fail(fmt::format("share code must have 25 characters, got {}", symbols.size()));

    // N = N × 57 + value, from the last symbol to the first, modulo 2^144;
    // bytes[0] is the most significant.
    std::array<std::uint8_t, kBytes> number{};
    for (std::size_t s = kSymbols; s-- > 0;) {
        const std::string_view ch = symbols[s];
        const std::size_t value = ch.size() == 1 ? kAlphabet.find(ch[0]) : std::string_view::npos;
        if (value == std::string_view::npos) return fail("invalid share-code character: " + shown(ch));
        std::uint32_t carry = static_cast<std::uint32_t>(value);
        for (std::size_t b = kBytes; b-- > 0;) {
            const std::uint32_t v = number[b] * 57u + carry;
            number[b] = static_cast<std::uint8_t>(v & 0xFF);
            carry = v >> 8;
        }
    }
    return ShareCodeParts{little_endian<std::uint64_t>(number, 0, 8), little_endian<std::uint64_t>(number, 8, 8),
                          little_endian<std::uint16_t>(number, 16, 2)};
}

}  // namespace qivo::sync
