/*
 * Wraps libjpeg-turbo's handle calls so that a failure comes back as an empty optional. Sizes are
 * checked before pixels are read or written, and unique_ptrs release the library's handles and
 * output buffer on every return.
 */
#include "core/jpeg.hpp"

#include <turbojpeg.h>

#include <cstddef>
#include <limits>
#include <memory>

namespace qivo {

std::optional<std::string> encode_jpeg_bgrx(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height, int quality) {
    // The row length passed below is width * 4 as an int, which overflows above a width of
    // 536870911.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<std::int32_t>::max() / 4) return std::nullopt;
    // Dividing avoids an overflowing product: 4000 bytes at width 10 hold 100 rows, so height 101
    // is refused.
    if (pixels.size() / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) return std::nullopt;
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    if (!encoder) return std::nullopt;
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    const int rc = tjCompress2(encoder.get(), pixels.data(), width, width * 4, height, TJPF_BGRX, &jpeg, &jpeg_size,
                               TJSAMP_420, quality, 0);
    // Owned before rc is looked at, so a buffer left by a failed call is freed too.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, tjFree);
    if (rc != 0 || !jpeg || jpeg_size == 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(jpeg), jpeg_size);
}

bool looks_like_jpeg(std::string_view file) {
    // Plain char may be signed, where 0xFF would read as -1 and never match without the cast.
    return file.size() >= 3 && static_cast<unsigned char>(file[0]) == 0xFF &&
           static_cast<unsigned char>(file[1]) == 0xD8 && static_cast<unsigned char>(file[2]) == 0xFF;
}

std::optional<RgbImage> decode_jpeg_rgb(std::string_view file) {
    if (!looks_like_jpeg(file) || file.size() > std::numeric_limits<unsigned long>::max()) return std::nullopt;
    std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    if (!decoder) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const auto size = static_cast<unsigned long>(file.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes, size, &width, &height, &subsamp, &colorspace) != 0) return std::nullopt;
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > kMaxImageSide ||
        static_cast<std::uint32_t>(height) > kMaxImageSide)
        return std::nullopt;
    RgbImage out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // A pitch of 0 means rows packed at width * 3 bytes, matching the resize above.
    if (tjDecompress2(decoder.get(), bytes, size, out.rgb.data(), width, 0, height, TJPF_RGB, 0) != 0)
        return std::nullopt;
    return out;
}

}  // namespace qivo
