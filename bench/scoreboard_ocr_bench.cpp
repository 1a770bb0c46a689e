// The scoreboard reader on real parts: a painted 1920 x 1080 scoreboard in a
// window on a private X server, captured by the X11 capture and read by
// Tesseract. The scan crop and the whole frame are each read beside the
// capture of the same picture; a five-picture rating pass on the one engine
// is set against the engine start a new thread used to pay.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/tesseract_recognizer.hpp"
#include "platform/linux/x11_window_capture.hpp"
#include "scout/game_capture.hpp"
#include "scout/scoreboard_pass.hpp"
#include "support/published_roster.hpp"
#include "support/scoreboard_painter.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace qivo;

constexpr std::int32_t kW = 1920, kH = 1080;

// One X server with the painted board, for the whole program.
struct Desk {
    qivo::testing::Xvfb x{kW, kH};
    std::unique_ptr<qivo::testing::XClient> client;
    qivo::testing::PaintedBoard board = qivo::testing::paint_scoreboard({kW, kH, 17});
    std::unique_ptr<platform::X11WindowCapture> capture;

    Desk() {
        if (x.display().empty()) return;
        client = std::make_unique<qivo::testing::XClient>(x.display());
        auto game = client->picture_window(0, 0, board.image.pixels, kW, kH);
        client->set_title(game, "Counter-Strike 2");
        client->map(game);
        if (auto opened = platform::X11WindowCapture::open(x.display())) capture = std::move(*opened);
    }

    // The roster scan's crop of the picture: the panel with 8 pixels either
    // side, from 15 % to 92 % of the height.
    platform::BgraImage scan_crop(const platform::BgraImage& frame) const {
        platform::BgraImage crop;
        const std::int32_t x0 = board.panel_left - 8, y0 = kH * 15 / 100;
        crop.width = board.panel_right + 8 - x0;
        crop.height = kH * 92 / 100 - y0;
        crop.pixels = scout::crop_image(frame.pixels, frame.width, x0, y0, crop.width, crop.height);
        return crop;
    }
};

Desk* desk(benchmark::State& state) {
    static Desk d;
    if (!d.capture) {
        state.SkipWithError("Xvfb did not start or the capture could not connect");
        return nullptr;
    }
    return &d;
}

// The one engine, started before the first measured read.
platform::TesseractRecognizer& engine() {
    static platform::TesseractRecognizer r;
    return r;
}

void BM_CaptureFrame1080p(benchmark::State& state) {
    auto* d = desk(state);
    if (!d) return;
    for (auto _ : state) benchmark::DoNotOptimize(d->capture->capture_game_window());
}
BENCHMARK(BM_CaptureFrame1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureAndCropScan1080p(benchmark::State& state) {
    auto* d = desk(state);
    if (!d) return;
    for (auto _ : state) {
        auto frame = d->capture->capture_game_window();
        if (!frame) {
            state.SkipWithError("no picture");
            return;
        }
        benchmark::DoNotOptimize(d->scan_crop(*frame));
    }
}
BENCHMARK(BM_CaptureAndCropScan1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void recognize_bench(benchmark::State& state, bool crop) {
    auto* d = desk(state);
    if (!d) return;
    auto frame = d->capture->capture_game_window();
    if (!frame) {
        state.SkipWithError("no picture");
        return;
    }
    const platform::BgraImage picture = crop ? d->scan_crop(*frame) : static_cast<platform::BgraImage&>(*frame);
    (void)engine().recognize(picture);
    std::size_t lines = 0;
    for (auto _ : state) {
        auto read = scout::ocr_image(engine(), picture);
        if (!read) {
            state.SkipWithError(read.error().c_str());
            return;
        }
        lines = read->size();
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_RecognizeScanCrop1080p(benchmark::State& state) { recognize_bench(state, true); }
BENCHMARK(BM_RecognizeScanCrop1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecognizeFrame1080p(benchmark::State& state) { recognize_bench(state, false); }
BENCHMARK(BM_RecognizeFrame1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// What every new scan thread paid before the engine was shared: an engine
// start (and its first small read).
void BM_EngineStart(benchmark::State& state) {
    const qivo::testing::PaintedText word[] = {{10, 30, "Tamsin", 0x202020}};
    const auto picture = qivo::testing::paint_texts(160, 44, 0xFFFFFF, word, 17);
    for (auto _ : state) {
        platform::TesseractRecognizer fresh;
        benchmark::DoNotOptimize(fresh.recognize(picture));
    }
}
BENCHMARK(BM_EngineStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scoreboard rating pass over a burst of five pictures on the one engine.
void BM_RatingPassFivePictures(benchmark::State& state) {
    auto* d = desk(state);
    if (!d) return;
    qivo::testing::TempDir tmp;
    ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    platform::HeadlessShell shell("app.qivo", false, 0);
    app::App app(shell, web::AppContext{});
    auto gsi = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    *gsi->state = nlohmann::json::parse(R"({"map": {"name": "de_ancient", "round": 4},
                                           "player": {"name": "KorTanvil", "team": "CT"}})");
    app.states().put(gsi);
    app.states().put(std::shared_ptr<platform::TextRecognizer>(&engine(), [](platform::TextRecognizer*) {}));
    auto roster = nlohmann::json::array();
    for (const auto& p : qivo::testing::painted_players())
        roster.push_back({{"steamId64", p.steam_id64}, {"persona", p.name}, {"side", p.side}, {"isSelf", p.is_self}});
    qivo::testing::set_published_players(app, roster);

    std::vector<platform::BgraImage> burst;
    for (int i = 0; i < 5; ++i)
        if (auto frame = d->capture->capture_game_window()) burst.push_back(std::move(*frame));
    (void)engine().recognize(burst.front());
    scout::ScoreboardOcrDebug record;
    for (auto _ : state) record = scout::scoreboard_ocr_pass(app, burst, false, false);
    state.counters["ratings"] = static_cast<double>(record.rating_reads.size());
    if (record.rating_reads.size() < 9) {
        static std::string why;
        why = "the pass read fewer than nine ratings: " + record.note;
        state.SkipWithError(why.c_str());
    }
}
BENCHMARK(BM_RatingPassFivePictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
