#pragma once
// The program's side of the virtual camera's C interface: the binding loads
// the framegate library, resolves fgCreateCamera, fgSendFrame and
// fgDeleteCamera by name and creates the camera (unpaced); the two senders
// check a frame against the camera's size and turn it from RGB or RGBA into
// the BGR rows the library takes. One thread owns a binding.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "platform/dynamic_library.hpp"

namespace qivo::lens {

inline constexpr std::string_view kVcamInUseText =
    "The virtual camera is already in use \u2014 close other Qivo instances (or reboot) and try again.";

class VcamCamera {
public:
    using SendFn = void (*)(void*, const void*);
    using DeleteFn = void (*)(void*);

    VcamCamera(VcamCamera&& other) noexcept;
    VcamCamera& operator=(VcamCamera&& other) noexcept;
    VcamCamera(const VcamCamera&) = delete;
    VcamCamera& operator=(const VcamCamera&) = delete;
    ~VcamCamera() { release(); }

    // fgDeleteCamera once (a second release does nothing), then the library
    // is unloaded.
    void release();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    friend Result<VcamCamera> open_vcam_camera(const std::filesystem::path&, std::uint32_t, std::uint32_t);
    friend Status send_bgr(VcamCamera&, std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, int);
    VcamCamera() = default;

    std::vector<std::uint8_t> bgr_;  // reserved once, refilled for every frame
    SendFn send_ = nullptr;
    DeleteFn delete_ = nullptr;
    platform::DynamicLibrary library_;
    void* handle_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// Sizes 1..16384 that are multiples of 4 (checked before anything is loaded).
Result<VcamCamera> open_vcam_camera(const std::filesystem::path& dll, std::uint32_t width, std::uint32_t height);
// A frame of red, green, blue bytes (top row first) of the camera's size.
Status send_rgb_frame(VcamCamera& camera, std::span<const std::uint8_t> frame, std::uint32_t width,
                      std::uint32_t height);
// A frame of red, green, blue, alpha bytes; the alpha is dropped.
Status send_rgba_frame(VcamCamera& camera, std::span<const std::uint8_t> frame, std::uint32_t width,
                       std::uint32_t height);

}  // namespace qivo::lens
