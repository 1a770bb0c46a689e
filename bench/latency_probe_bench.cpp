// The latency test's frame-code reader on a 960x540 screenshot, PNG and
// JPEG, beside the image decoding alone: the code's cells add little to
// the decoding.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/jpeg.hpp"
#include "core/png.hpp"
#include "streaming/engine/latency_probe.hpp"
#include "support/frame_code_painter.hpp"
#include "support/png_writer.hpp"

namespace {

// Times the reading of a frame code against the bare decoding of the same image bytes, for PNG and
// for JPEG. The picture and its two encodings are function-local statics: each is built on its
// first call and then handed out by reference. Both files come from the one painted picture, so
// the formats are compared on equal content.
const qivo::RgbImage& painted() {
    static const qivo::RgbImage image = qivo::testing::paint_frame_code(960, 540, 74565);
    return image;
}
const std::string& png_file() {
    static const std::string file = qivo::testing::encode_png_rgb(painted());
    return file;
}
const std::string& jpeg_file() {
    static const std::string file = [] {
        std::vector<std::uint8_t> bgrx;
        // Three source bytes become four with blue first: a pixel 10, 20, 30 is appended as 30,
        // 20, 10, 0.
        for (std::size_t i = 0; i < painted().rgb.size(); i += 3)
            bgrx.insert(bgrx.end(), {painted().rgb[i + 2], painted().rgb[i + 1], painted().rgb[i], 0});
        // The buffer has no dimensions of its own, so 960 and 540 must stay equal to the size used
        // in painted().
        return qivo::encode_jpeg_bgrx(bgrx, 960, 540, 92).value_or("");
    }();
    return file;
}

void BM_DecodePng(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qivo::decode_png_rgb(png_file()));
}
void BM_LatencyCodePng(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qivo::streaming::engine::decode_latency_code(png_file()));
}
void BM_DecodeJpeg(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qivo::decode_jpeg_rgb(jpeg_file()));
}
void BM_LatencyCodeJpeg(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qivo::streaming::engine::decode_latency_code(jpeg_file()));
}

}  // namespace

BENCHMARK(BM_DecodePng)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatencyCodePng)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatencyCodeJpeg)->Unit(benchmark::kMicrosecond);
