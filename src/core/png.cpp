#include "core/png.hpp"

#include <png.h>

#include <cstring>

namespace qivo {

bool looks_like_png(std::string_view file) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return file.size() >= sizeof kSignature && std::memcmp(file.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<RgbImage> decode_png_rgb(std::string_view file) {
    if (!looks_like_png(file)) return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads the header only.
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
    struct Free {
        png_image* image;
        ~Free() { png_image_free(image); }
    } free_image{&image};
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide)
        return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    RgbImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    const png_color black{0, 0, 0};
    png_color background = black;
    if (!png_image_finish_read(&image, &background, out.rgb.data(), 0, nullptr)) return std::nullopt;
    return out;
}

}  // namespace qivo
