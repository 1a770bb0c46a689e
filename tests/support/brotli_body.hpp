#pragma once
// Text compressed with brotli, as a web service sends a body with
// "Content-Encoding: br".
#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qivo::testing {

inline std::string brotli_compress(std::string_view text, int quality = 5) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

}  // namespace qivo::testing
