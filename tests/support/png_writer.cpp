/*
 * Encodes packed RGB bytes as a PNG in memory through libpng's simplified API, calling the writer
 * twice: first to learn the size, then to fill the string.
 */
#include "support/png_writer.hpp"

#include <png.h>

#include <cstring>

namespace qivo::testing {

std::string encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
    // Dividing the buffer size avoids the overflow that width × height × 3 could hit.
    if (width == 0 || height == 0 || rgb.size() / 3 / width < height) return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace qivo::testing
