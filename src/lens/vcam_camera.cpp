/*
 * Turns frames into the BGR layout of the camera library and hands them over through function
 * pointers resolved at run time. Opening checks the size, loads the library, looks up its three
 * functions and creates the camera last; each send then checks the frame, converts it into a
 * reused buffer and passes that on. The pixel loops use SSSE3 where the processor has it and plain
 * loops otherwise. A binding owns both the camera handle and the library, and moving it passes
 * both on.
 */
#include "lens/vcam_camera.hpp"

#include <fmt/format.h>

#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qivo::lens {

namespace {

using CreateFn = void* (*)(std::int32_t, std::int32_t, float);

// Takes the signed value the library will receive, so an unsigned size too large for 32 signed
// bits arrives negative and fails the first test. 1280 and 1080 pass; 1366 leaves a remainder of 2
// and is refused.
bool valid_side(std::int32_t n) { return n >= 1 && n <= 16384 && n % 4 == 0; }

void rgb_to_bgr_plain(const std::uint8_t* in, std::uint8_t* out, std::uint64_t pixels) {
    for (std::uint64_t i = 0; i < pixels; ++i, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void rgba_to_bgr_plain(const std::uint8_t* in, std::uint8_t* out, std::uint64_t pixels) {
    for (std::uint64_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Byte shuffles of 16 bytes at a time: five RGB pixels (the 16th byte is
// carried over and rewritten by the next step), or four RGBA pixels into 12
// bytes. The tail goes through the plain loops.
__attribute__((target("ssse3"))) void rgb_to_bgr_ssse3(const std::uint8_t* in, std::uint8_t* out,
                                                       std::uint64_t pixels) {
    // Each group of three indices is reversed: 2, 1, 0 puts the blue byte of the first pixel first
    // and its red byte last.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::uint64_t i = 0;
    // A step converts 5 pixels (15 bytes) but loads and stores 16, so it needs a sixth pixel in
    // both buffers. With 10 pixels one step runs, then 5 + 6 exceeds 10 and the plain loop does
    // the last 5.
    for (; i + 6 <= pixels; i += 5, in += 15, out += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    rgb_to_bgr_plain(in, out, pixels - i);
}

__attribute__((target("ssse3"))) void rgba_to_bgr_ssse3(const std::uint8_t* in, std::uint8_t* out,
                                                        std::uint64_t pixels) {
    // Index 3 of every source pixel, the alpha, is not picked. A -1 index writes a zero byte, so
    // the last four bytes of the result are filler.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::uint64_t i = 0;
    // The load covers exactly 4 pixels, but the 16-byte store runs 4 bytes past the 12 useful
    // ones. Six remaining pixels guarantee 18 output bytes; a bound of 4 would write past the end
    // of the buffer on the last step. The filler is overwritten by the next step or the tail.
    for (; i + 6 <= pixels; i += 4, in += 16, out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    rgba_to_bgr_plain(in, out, pixels - i);
}

// Tested once at start-up. The SSSE3 functions are compiled for that instruction set individually,
// so they must not be called when this is false.
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

void rgb_to_bgr(const std::uint8_t* in, std::uint8_t* out, std::uint64_t pixels) {
    kHasSsse3 ? rgb_to_bgr_ssse3(in, out, pixels) : rgb_to_bgr_plain(in, out, pixels);
}
void rgba_to_bgr(const std::uint8_t* in, std::uint8_t* out, std::uint64_t pixels) {
    kHasSsse3 ? rgba_to_bgr_ssse3(in, out, pixels) : rgba_to_bgr_plain(in, out, pixels);
}
#else
void rgb_to_bgr(const std::uint8_t* in, std::uint8_t* out, std::uint64_t pixels) { rgb_to_bgr_plain(in, out, pixels); }
void rgba_to_bgr(const std::uint8_t* in, std::uint8_t* out, std::uint64_t pixels) {
    rgba_to_bgr_plain(in, out, pixels);
}
#endif

}  // namespace

// The handle is taken out of the source, so its destructor finds null and does not delete the
// camera the new object now owns.
VcamCamera::VcamCamera(VcamCamera&& other) noexcept
    : bgr_(std::move(other.bgr_)),
      send_(other.send_),
      delete_(other.delete_),
      library_(std::move(other.library_)),
      handle_(std::exchange(other.handle_, nullptr)),
      width_(other.width_),
      height_(other.height_) {}

// The camera already held is released before the new one moves in. Without the self-check,
// assigning an object to itself would delete its own camera.
VcamCamera& VcamCamera::operator=(VcamCamera&& other) noexcept {
    if (this != &other) {
        release();
        bgr_ = std::move(other.bgr_);
        send_ = other.send_;
        delete_ = other.delete_;
        library_ = std::move(other.library_);
        handle_ = std::exchange(other.handle_, nullptr);
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}

void VcamCamera::release() {
    // Must come before the library is closed, because delete_ points at code inside it.
    if (void* handle = std::exchange(handle_, nullptr); handle && delete_) delete_(handle);
    library_.close();
}

Result<VcamCamera> open_vcam_camera(const std::filesystem::path& dll, std::uint32_t width, std::uint32_t height) {
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);
    if (!valid_side(w) || !valid_side(h))
        return fail(fmt::format("virtual camera size {}x{}, must be positive multiples of 4 (max 16384)", w, h));
    auto library = platform::DynamicLibrary::open(dll);
    if (!library) return fail("couldn't load the Qivo VirtualCam driver: " + library.error());
    VcamCamera camera;
    camera.library_ = std::move(*library);  // unloaded with `camera` on every failure below
    auto create = camera.library_.function<CreateFn>("fgCreateCamera");
    if (!create) return fail("driver is missing fgCreateCamera");
    camera.send_ = camera.library_.function<VcamCamera::SendFn>("fgSendFrame");
    if (!camera.send_) return fail("driver is missing fgSendFrame");
    camera.delete_ = camera.library_.function<VcamCamera::DeleteFn>("fgDeleteCamera");
    if (!camera.delete_) return fail("driver is missing fgDeleteCamera");
    // Created only after all three functions are found, so no failure above leaves a camera behind
    // that could not be deleted.
    camera.handle_ = create(w, h, 0.0f);
    if (!camera.handle_) return fail(std::string(kVcamInUseText));
    camera.width_ = width;
    camera.height_ = height;
    // Room for one whole frame, 6,220,800 bytes at 1920x1080, so the resize for each frame does
    // not allocate.
    camera.bgr_.reserve(std::size_t{width} * height * 3);
    return camera;
}

// Checks the frame and sends it as BGR: `channels` bytes per source pixel,
// red first.
Status send_bgr(VcamCamera& camera, std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                int channels) {
    if (width != camera.width_ || height != camera.height_)
        return fail(fmt::format("frame is {}x{} but the virtual camera is {}x{}", width, height, camera.width_,
                                camera.height_));
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t expected = pixels * static_cast<std::uint64_t>(channels);
    // The length must match exactly: 1280x720 is 921,600 pixels, thus 2,764,800 bytes of RGB or
    // 3,686,400 of RGBA. The converters do no bounds checks of their own and rely on this.
    if (frame.size() != expected)
        return fail(fmt::format("frame is {} bytes, expected {} ({} {}x{})", frame.size(), expected,
                                channels == 3 ? "RGB" : "RGBA", width, height));
    // A released or moved-from binding keeps its width and height, so the size check alone would
    // let it through.
    if (!camera.handle_) return fail("the virtual camera is not open");
    camera.bgr_.resize(pixels * 3);
    if (channels == 3)
        rgb_to_bgr(frame.data(), camera.bgr_.data(), pixels);
    else
        rgba_to_bgr(frame.data(), camera.bgr_.data(), pixels);
    // The library function returns nothing, so success here means the frame was handed over, not
    // that it was shown.
    camera.send_(camera.handle_, camera.bgr_.data());
    return {};
}

Status send_rgb_frame(VcamCamera& camera, std::span<const std::uint8_t> frame, std::uint32_t width,
                      std::uint32_t height) {
    return send_bgr(camera, frame, width, height, 3);
}

Status send_rgba_frame(VcamCamera& camera, std::span<const std::uint8_t> frame, std::uint32_t width,
                       std::uint32_t height) {
    return send_bgr(camera, frame, width, height, 4);
}

}  // namespace qivo::lens
