#include "core/jpeg.hpp"

#include <turbojpeg.h>

#include <cstddef>
#include <limits>
#include <memory>

namespace qivo {

std::optional<std::string> encode_jpeg_bgrx(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height, int quality) {
    if (width <= 0 || height <= 0 || width > std::numeric_limits<std::int32_t>::max() / 4) return std::nullopt;
    if (pixels.size() / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) return std::nullopt;
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    if (!encoder) return std::nullopt;
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    const int rc = tjCompress2(encoder.get(), pixels.data(), width, width * 4, height, TJPF_BGRX, &jpeg, &jpeg_size,
                               TJSAMP_420, quality, 0);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, tjFree);
    if (rc != 0 || !jpeg || jpeg_size == 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(jpeg), jpeg_size);
}

}  // namespace qivo
