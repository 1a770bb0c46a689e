// The screen-freeze still: a 3840 × 2160 game window (a picture with
// gradients and edges, as a game scene has) brought down to 2560 × 1440 with
// the Lanczos filter, encoded as JPEG at quality 92 and written as a Base64
// data address, as each fired screen freeze does on its caller's thread.
// Target: under 250 ms per still.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/image_resample.hpp"
#include "streaming/engine/effects_player.hpp"

namespace qivo::streaming::engine {
namespace {

game::GameFrame game_frame(std::int32_t w, std::int32_t h) {
    game::GameFrame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4];
            const bool edge = ((x / 64) + (y / 64)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(edge ? 200 : 40 + ((noise >> 16) & 31));
            p[2] = static_cast<std::uint8_t>(y * 255 / h);
            p[3] = 255;
        }
    }
    return f;
}

void BM_ScreenFreezeDataUrl(benchmark::State& state) {
    const auto frame = game_frame(3840, 2160);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto url = screen_freeze_data_url(frame);
        bytes = url ? url->size() : 0;
        benchmark::DoNotOptimize(url);
    }
    state.counters["url_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenFreezeDataUrl)->Unit(benchmark::kMillisecond);

// The resampling step alone.
void BM_Lanczos3840To2560(benchmark::State& state) {
    const auto frame = game_frame(3840, 2160);
    for (auto _ : state) {
        auto out = resample_lanczos3(frame.pixels, 3840, 2160, 2560, 1440);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Lanczos3840To2560)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qivo::streaming::engine
