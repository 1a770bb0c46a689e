#pragma once
// Damaged copies of a valid input for decoders of outside data: every
// truncation and every single-bit flip. Each copy sits in a buffer of its
// exact size, so a read past its end shows in the sanitizer build.
#include <cstddef>
#include <string_view>
#include <vector>

namespace qivo::testing {

template <class Fn>
void for_each_damaged(std::string_view valid, Fn&& decode) {
    for (std::size_t len = 0; len < valid.size(); ++len) {
        const std::vector<char> cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(len));
        decode(std::string_view(cut.data(), cut.size()));
    }
    std::vector<char> flipped(valid.begin(), valid.end());
    for (std::size_t bit = 0; bit < valid.size() * 8; ++bit) {
        flipped[bit / 8] = static_cast<char>(valid[bit / 8] ^ (1 << (bit % 8)));
        decode(std::string_view(flipped.data(), flipped.size()));
        flipped[bit / 8] = valid[bit / 8];
    }
}

}  // namespace qivo::testing
