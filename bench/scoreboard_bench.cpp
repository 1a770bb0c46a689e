// Scoreboard reading hot paths: the panel search on full-size pictures, the
// name assignment of a full roster against a busy picture, the vacant rows
// and the frame of a scan step, and one whole scan attempt.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_temp_dir.hpp"
#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/headless/headless_text_recognizer.hpp"
#include "scout/name_match.hpp"
#include "scout/panel_detect.hpp"
#include "scout/roster_scan.hpp"
#include "scout/scoreboard_frame.hpp"
#include "support/published_roster.hpp"

namespace {

using namespace qivo::scout;

// A bright picture with a dark panel over the middle 40 %.
BgraImage scoreboard_picture(std::int32_t w, std::int32_t h) {
    BgraImage img;
    img.width = w;
    img.height = h;
    // Each byte starts at 255, so the loop below only darkens three of a panel pixel's four bytes
    // and the fourth keeps 255.
    img.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 255);
    // The dark band covers the full height and its right bound is exclusive: at a width of 1920 it
    // runs from column 576 to column 1343, 768 columns in all.
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = w * 30 / 100; x < w * 70 / 100; ++x) {
            auto* p = img.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                           static_cast<std::size_t>(x)) * 4;
            p[0] = 20, p[1] = 20, p[2] = 20;
        }
    return img;
}

void BM_FindPanelColumns(benchmark::State& state) {
    const auto img = scoreboard_picture(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(find_panel_columns(img));
}
// The second size has 2.25 times the pixels of the first (8,294,400 against 3,686,400), so the two
// figures show how the search grows with the picture.
BENCHMARK(BM_FindPanelColumns)->Args({2560, 1440})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

void BM_MatchLinesToPersonas(benchmark::State& state) {
    // The last name is in full-width letters, so the matching also meets text outside ASCII. Both
    // loops below index this array, so it must keep ten entries.
    const char* names[] = {"Alderwick", "Brimstone_x", "Calloway", "Dunmore", "Everglade",
                           "Fairhaven", "Glenrock",    "Hollister", "Ironside", "\uFF2A\uFF55\uFF4E\uFF49\uFF50\uFF45\uFF52"};
    std::vector<OcrPersona> personas;
    for (int i = 0; i < 10; ++i) personas.push_back(OcrPersona{std::to_string(76561198000000000LL + i), names[i], {}, i == 0});
    std::vector<OcrLine> lines;
    // The remainder i % 8 is the column and i / 8 the row, so 80 lines make ten rows of eight.
    // Column 0 holds the name behind a tag, column 1 a bare number and the rest filler: i = 9
    // gives "10333" and i = 10 gives "$1300 k10".
    for (int i = 0; i < 80; ++i) {
        std::string text;
        if (i % 8 == 0) text = std::string("[TAG] ") + names[i / 8];
        else if (i % 8 == 1) text = std::to_string(10000 + i * 37);
        else text = "$" + std::to_string(800 + i * 50) + " k" + std::to_string(i);
        // Rows are 30 apart within a team, with row 4 at 220 and row 5 at 500. The column is added
        // below as a slant of at most 7, too little to reach the next row.
        const float y = static_cast<float>(i / 8 < 5 ? 100 + 30 * (i / 8) : 500 + 30 * (i / 8 - 5));
        lines.push_back(OcrLine{text, y + static_cast<float>(i % 8), static_cast<float>(100 * (i % 8)), 14});
    }
    for (auto _ : state) benchmark::DoNotOptimize(match_lines_to_personas(lines, personas));
}
BENCHMARK(BM_MatchLinesToPersonas)->Unit(benchmark::kMicrosecond);

// 80 panel lines of a full scoreboard (a name, rating, money and figures per
// row) with two rows unnamed, then the frame of the eight located rows.
void BM_VacantRowsAndFrame(benchmark::State& state) {
    std::vector<OcrLine> lines;
    std::vector<LocatedRow> rows;
    for (int r = 0; r < 10; ++r) {
        // The second half uses r itself, not r - 5, so row 5 lands at 640 while row 4 is at 360.
        const float y = static_cast<float>(r < 5 ? 200 + 40 * r : 440 + 40 * r);
        const char* cells[] = {"Player", "15320", "$4450", "21", "14", "6", "1.24", "87"};
        for (int c = 0; c < 8; ++c)
            lines.push_back(OcrLine{c == 0 ? std::string(cells[0]) + std::to_string(r) : cells[c],
                                    y + static_cast<float>(c % 3), static_cast<float>(100 * c), 16});
        // Skipped only after the row's eight lines were added: rows 3 and 7 have text in the panel
        // but no located row, which is what makes them vacant.
        if (r == 3 || r == 7) continue;
        // A located row lies 50 below its lines. The same 50 is passed to vacant_row_positions and
        // stands in the window rectangle, so the three must change together.
        rows.push_back(LocatedRow{std::to_string(r), "Player" + std::to_string(r), r < 5 ? "CT" : "T", y + 50, 16,
                                  600, 1300});
    }
    for (auto _ : state) {
        auto vacant = vacant_row_positions(lines, rows, 40, 50);
        benchmark::DoNotOptimize(build_scoreboard_frame(rows, vacant, "de_dust2", 4, 10, {0, 50, 1920, 1130}));
    }
}
BENCHMARK(BM_VacantRowsAndFrame)->Unit(benchmark::kMicrosecond);

// A capture that hands out the same picture every time.
class FixedCapture final : public qivo::platform::WindowCapture {
public:
    explicit FixedCapture(CapturedImage image) : image_(std::move(image)) {}
    // Returns a copy and keeps the original for the next scan, so the measured attempt includes
    // copying the whole picture, about 8.3 MB at 1920 x 1080.
    std::optional<CapturedImage> capture_game_window() override { return image_; }
    std::optional<qivo::platform::WindowRect> game_window_rect() override { return image_.window_rect; }

private:
    CapturedImage image_;
};

// One scan attempt on a 1920 x 1080 picture whose recognised lines name the
// whole roster: capture, panel, crop, lines, names, rows, frame.
void BM_ScanAttempt(benchmark::State& state) {
    // Declared first and so destroyed last: the directory outlives the shell and the app, and dir
    // points into this object.
    const qivo::bench::BenchTempDir temp(state, "bench");
    if (!temp) return;
    const char* dir = temp.c_str();
    ::setenv("XDG_RUNTIME_DIR", dir, 1);

    qivo::platform::HeadlessShell shell("app.qivo", false, 0);
    qivo::app::App app(shell, qivo::web::AppContext{});
    auto gsi = std::make_shared<qivo::game::GsiShared>("token", qivo::game::kPreferredGsiPort, false);
    *gsi->state = nlohmann::json::parse(R"({"map": {"name": "de_dust2", "round": 4}})");
    auto roster = nlohmann::json::array();
    std::vector<qivo::platform::RecognizedLine> recognized;
    // The same name goes into the roster and into a recognised line, from PlayerA to PlayerJ, so
    // each player has a line that spells the name exactly.
    for (int r = 0; r < 10; ++r) {
        const std::string name = "Player" + std::string(1, static_cast<char>('A' + r));
        roster.push_back({{"steamId64", std::to_string(r)}, {"persona", name}, {"side", r < 5 ? "CT" : "T"}});
        const float y = static_cast<float>(r < 5 ? 150 + 40 * r : 390 + 40 * r);
        recognized.push_back({name, {qivo::platform::WordBox{20, y, 90, 18}}});
        recognized.push_back({"15320", {qivo::platform::WordBox{400, y, 60, 18}}});
    }
    qivo::testing::set_published_players(app, roster);
    auto ocr = std::make_shared<qivo::platform::HeadlessTextRecognizer>();
    CapturedImage picture;
    // Assigns only the image part of the capture; the window rectangle is set separately, and both
    // must be in place before FixedCapture takes its copy below.
    static_cast<BgraImage&>(picture) = scoreboard_picture(1920, 1080);
    picture.window_rect = {0, 0, 1920, 1080};
    app.states().put(gsi);
    app.states().put(std::static_pointer_cast<qivo::platform::WindowCapture>(std::make_shared<FixedCapture>(picture)));
    // The app gets the recogniser through its interface, while ocr keeps the concrete type because
    // the loop still has to call script() on the same object.
    app.states().put(std::static_pointer_cast<qivo::platform::TextRecognizer>(ocr));

    // Each scan writes its summary line to standard error as well: kept out
    // of the report.
    const int saved_stderr = ::dup(2);
    if (const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null_fd >= 0) {
        ::dup2(null_fd, 2);
        ::close(null_fd);
    }
    // Starts false, so a run in which no frame is ever delivered also ends in the error below.
    bool complete = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration scripts its one read anew, with the clock paused so that copying the
        // lines is not counted.
        ocr->script({recognized});
        state.ResumeTiming();
        int attempts = 0;
        // The first callback answers true once (0 < 1) and false from then on (1 < 1), which
        // limits the scan to one attempt.
        live_scout_scan(
            app, std::nullopt, [&] { return attempts++ < 1; },
            [&](const ScoreboardFrame& f) {
                complete = f.complete;
                return true;
            });
    }
    // Standard error is restored before the result is judged, so the loop must not return early
    // past this point.
    if (saved_stderr >= 0) {
        ::dup2(saved_stderr, 2);
        ::close(saved_stderr);
    }
    if (!complete) state.SkipWithError("the scan built no complete frame");
}
BENCHMARK(BM_ScanAttempt)->Unit(benchmark::kMillisecond);

}  // namespace
