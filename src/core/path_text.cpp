#include "core/path_text.hpp"

namespace qivo {

namespace {

struct Scan {
    std::size_t length;  // bytes taken
    bool valid;          // a whole scalar value; else a maximal ill-formed part
};

// The UTF-8 sequence at s[i]: a well-formed scalar value, or the longest
// prefix of one (at least one byte), which is replaced as a whole.
Scan scan(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {1, true};
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return {k, false};
        const unsigned char b = byte(i + k);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return {k, false};
    }
    return {len, true};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        Scan s = scan(bytes, i);
        if (s.valid)
            out.append(bytes.substr(i, s.length));
        else
            out += "\xEF\xBF\xBD";
        i += s.length;
    }
    return out;
}

}  // namespace qivo
