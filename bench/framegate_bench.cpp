// The virtual camera's frame path at 720p and 1080p.
// Targets: FrameBuffer::write within 1.2x and transferToDIB within 1.3x of a
// memcpy of the same bytes in the same run (the counter x_memcpy);
// send_rgb_frame and send_rgba_frame under 2 ms at 1080p; from a write to a
// receiver in another process picking the frame up, median under 2 ms over
// 1000 frames (the counter median_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "frame_buffer.hpp"
#include "framegate/receiver_process.hpp"
#include "lens/vcam_camera.hpp"
#include "os.hpp"
#include "support/build_paths.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
    return v;
}

// Runs `op` timed by hand, each time followed by a memcpy of the same `n`
// bytes, and reports the ratio of the two totals (x_memcpy).
template <class Op>
void against_memcpy(benchmark::State& state, std::size_t n, Op op) {
    auto src = bytes(n);
    std::vector<std::uint8_t> dst(n);
    double op_total = 0, copy_total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        op();
        const auto t1 = Clock::now();
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        op_total += s;
        copy_total += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["x_memcpy"] = op_total / copy_total;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_FrameBufferWrite(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    framegate::FrameBuffer sender = framegate::FrameBuffer::create(w, h, 0.0f);
    if (!sender.valid()) {
        state.SkipWithError("the frame buffer exists already");
        return;
    }
    auto image = bytes(std::size_t(w) * h * 3);
    against_memcpy(state, image.size(), [&] { sender.write(image.data()); });
}
BENCHMARK(BM_FrameBufferWrite)->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TransferToDIB(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    framegate::FrameBuffer sender = framegate::FrameBuffer::create(w, h, 0.0f);
    framegate::FrameBuffer receiver = framegate::FrameBuffer::open();
    if (!receiver.valid()) {
        state.SkipWithError("no frame buffer");
        return;
    }
    sender.write(bytes(std::size_t(w) * h * 3).data());
    std::vector<std::uint8_t> dib(((std::size_t(w) * 3 + 3) & ~std::size_t{3}) * h);
    std::uint64_t counter = 0;
    against_memcpy(state, std::size_t(w) * h * 3, [&] {
        receiver.transferToDIB(dib.data(), dib.size(), &counter);
        benchmark::DoNotOptimize(dib.data());
    });
}
BENCHMARK(BM_TransferToDIB)->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMicrosecond);

template <int Channels>
void BM_SendFrame(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
    auto camera = qivo::lens::open_vcam_camera(QIVO_FRAMEGATE_DLL, w, h);
    if (!camera) {
        state.SkipWithError(camera.error().c_str());
        return;
    }
    auto frame = bytes(std::size_t(w) * h * Channels);
    for (auto _ : state) {
        auto sent = Channels == 3 ? qivo::lens::send_rgb_frame(*camera, frame, w, h)
                                  : qivo::lens::send_rgba_frame(*camera, frame, w, h);
        if (!sent) state.SkipWithError(sent.error().c_str());
    }
}
BENCHMARK(BM_SendFrame<3>)->Name("BM_SendRgbFrame")->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendFrame<4>)->Name("BM_SendRgbaFrame")->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// 1000 frames, 4 ms apart, to a receiver in another process that notes when
// it picked each one up (the counter is the system's monotonic clock, shared
// by both processes).
void BM_WriteToPickup(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    constexpr int kFrames = 1000;
    for (auto _ : state) {
        framegate::FrameBuffer sender = framegate::FrameBuffer::create(w, h, 0.0f);
        framegate::testing::ReceiverProcess receiver;
        if (!sender.valid() || receiver.ask("open") != "attached") {
            state.SkipWithError("no receiver");
            return;
        }
        receiver.send("stamps " + std::to_string(kFrames));
        auto image = bytes(std::size_t(w) * h * 3);
        std::vector<std::int64_t> written;
        for (int i = 0; i < kFrames; ++i) {
            written.push_back(framegate::os::systemTime().counter());
            sender.write(image.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        auto line = receiver.readLine();
        std::istringstream in(line.value_or(""));
        std::string word;
        in >> word;
        std::vector<double> latency_ms;
        std::uint64_t counter = 0;
        std::int64_t at = 0;
        while (in >> word && word != "frequency") {
            counter = std::stoull(word);
            in >> at;
            if (counter >= 1 && counter <= written.size())
                latency_ms.push_back(static_cast<double>(at - written[counter - 1]) / 1e6);
        }
        if (latency_ms.empty()) {
            state.SkipWithError("the receiver picked nothing up");
            return;
        }
        std::sort(latency_ms.begin(), latency_ms.end());
        state.counters["median_ms"] = latency_ms[latency_ms.size() / 2];
        state.counters["p99_ms"] = latency_ms[latency_ms.size() * 99 / 100];
        state.counters["picked_up"] = static_cast<double>(latency_ms.size());
    }
}
BENCHMARK(BM_WriteToPickup)->Args({1280, 720})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
