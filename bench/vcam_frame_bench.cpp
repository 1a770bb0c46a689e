// The camera frame path on the real virtual-camera library: a page frame
// pushed into the engine's slot, taken, decoded (JPEG to RGB), turned into
// BGR and sent with fgSendFrame, next to the bare turbojpeg decode of the
// same frame (the path should stay within 1.6x of it), at 1280x720 and
// 1920x1080. The path allocates nothing at steady state: the counter
// "allocs_per_frame" counts this program's operator new calls.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "lens/vcam_camera.hpp"
#include "lens/vcam_engine.hpp"
#include "support/build_paths.hpp"

// The replaced operator new takes its memory from malloc and the replaced
// deletes give it back with free: a matched pair GCC cannot see once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace qivo;

// A picture with gradients and fine detail, as a camera page sends it.
std::string make_jpeg(int w, int h) {
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / w);
            p[1] = static_cast<unsigned char>(y * 255 / h);
            p[2] = static_cast<unsigned char>((x * 7) ^ (y * 13));
        }
    tjhandle c = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(c, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(c);
    return jpeg;
}

void BM_PushDecodeSend(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    auto camera = lens::open_vcam_camera(QIVO_FRAMEGATE_DLL, w, h);
    if (!camera) {
        state.SkipWithError(camera.error().c_str());
        return;
    }
    lens::VcamEngine engine;
    engine.frame_size = {w, h};
    lens::VcamFrameDecoder decoder;
    std::string frame = make_jpeg(static_cast<int>(w), static_cast<int>(h));
    auto once = [&] {
        lens::push_vcam_frame(engine, std::move(frame));
        auto taken = lens::take_vcam_frame(engine, 0);
        auto sent = decoder.send(*camera, {reinterpret_cast<const std::uint8_t*>(taken->data()), taken->size()});
        frame = std::move(*taken);  // the page's next message, without a copy
        return sent.has_value();
    };
    if (!once()) {
        state.SkipWithError("the frame was not sent");
        return;
    }
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(once());
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PushDecodeSend)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_BareDecode(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const std::string jpeg = make_jpeg(w, h);
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    tjhandle d = tjInitDecompress();
    for (auto _ : state)
        benchmark::DoNotOptimize(tjDecompress2(d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                                               rgb.data(), w, 0, h, TJPF_RGB, 0));
    tjDestroy(d);
}
BENCHMARK(BM_BareDecode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
