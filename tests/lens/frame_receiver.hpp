#pragma once
// A receiver of the virtual camera's frame buffer inside the test process:
// what a camera application would read now, as BGR rows top first.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "frame_buffer.hpp"

namespace qivo::testing {

// The image the receiver holds now, top row first, and its frame counter;
// nothing (counter 0) when no camera is there.
inline std::pair<std::vector<std::uint8_t>, std::uint64_t> received(std::uint32_t w, std::uint32_t h) {
    framegate::FrameBuffer receiver = framegate::FrameBuffer::open();
    if (!receiver.valid()) return {};
    const std::size_t row = std::size_t{w} * 3, stride = (row + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> dib(stride * h);
    std::uint64_t counter = 0;
    receiver.transferToDIB(dib.data(), &counter);
    std::vector<std::uint8_t> image(row * h);
    for (std::size_t i = 0; i < h; ++i)
        std::copy_n(dib.begin() + static_cast<std::ptrdiff_t>((h - 1 - i) * stride), row,
                    image.begin() + static_cast<std::ptrdiff_t>(i * row));
    return {image, counter};
}

}  // namespace qivo::testing
