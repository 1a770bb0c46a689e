#pragma once
// Inside the library: the frame buffer of the process's current camera (not
// exported; the tests read the region's size through it).
#include "frame_buffer.hpp"

namespace framegate {

// The current camera's frame buffer when `handle` is that camera; else null.
const FrameBuffer* cameraBuffer(const void* handle);

}  // namespace framegate
