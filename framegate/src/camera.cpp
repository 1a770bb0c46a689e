// The exported C interface: the process's one camera in a slot changed only
// by compare-and-swap, frames paced on a schedule of reference points one
// period apart.
#include <atomic>
#include <memory>

#include "camera.hpp"
#include "frame_buffer.hpp"
#include "framegate/framegate.h"
#include "timer.hpp"

namespace framegate {
namespace {

struct Camera {
    FrameBuffer buffer;
    Timer timer;  // the pacing reference
};

std::atomic<Camera*> g_camera{nullptr};

Camera* current(void* handle) {
    Camera* camera = g_camera.load();
    return handle && handle == camera ? camera : nullptr;
}

// Frames leave no faster than the frame rate: one late by less than half a
// period keeps the schedule, a later one starts a new schedule from now.
void pace(Camera& camera) {
    const float rate = camera.buffer.framerate();
    if (!(rate > 0.0f)) return;
    if (camera.buffer.frameCounter() == 0) {
        camera.timer.reset();
        return;
    }
    const float period = 1.0f / rate;
    const float e = camera.timer.elapsed();
    if (e < period) Timer::sleep(period - e);
    if (e < 1.5f * period)
        camera.timer.advance(period);
    else
        camera.timer.reset();
}

}  // namespace

const FrameBuffer* cameraBuffer(const void* handle) {
    Camera* camera = g_camera.load();
    return handle && handle == camera ? &camera->buffer : nullptr;
}

}  // namespace framegate

using framegate::Camera;
using framegate::g_camera;

extern "C" FRAMEGATE_API void* fgCreateCamera(int32_t width, int32_t height, float framerate) {
    try {
        framegate::FrameBuffer buffer = framegate::FrameBuffer::create(width, height, framerate);
        if (!buffer.valid()) return nullptr;
        auto camera = std::make_unique<Camera>(Camera{buffer, framegate::Timer()});
        Camera* expected = nullptr;
        if (g_camera.compare_exchange_strong(expected, camera.get())) return camera.release();
        camera.reset();  // then the local buffer: its threads stop, its region closes
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

extern "C" FRAMEGATE_API void fgDeleteCamera(void* handle) {
    if (!handle) return;
    Camera* expected = static_cast<Camera*>(handle);
    if (!g_camera.compare_exchange_strong(expected, nullptr)) return;
    expected->buffer.deactivate();
    delete expected;
}

extern "C" FRAMEGATE_API void fgSendFrame(void* handle, const void* image) {
    Camera* camera = framegate::current(handle);
    if (!camera || !image) return;
    framegate::pace(*camera);
    camera->buffer.write(image);
}

extern "C" FRAMEGATE_API bool fgWaitForConnection(void* handle, float timeout) {
    Camera* camera = framegate::current(handle);
    if (!camera) return false;
    framegate::Timer timer;
    for (;;) {
        if (camera->buffer.connected()) return true;
        if (timeout > 0.0f && timer.elapsed() >= timeout) return false;
        framegate::Timer::sleep(0.001f);
    }
}

extern "C" FRAMEGATE_API bool fgIsConnected(void* handle) {
    Camera* camera = framegate::current(handle);
    return camera && camera->buffer.connected();
}
