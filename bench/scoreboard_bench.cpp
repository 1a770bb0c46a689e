// Scoreboard reading hot paths: the panel search on full-size pictures and
// the name assignment of a full roster against a busy picture.
#include <benchmark/benchmark.h>

#include <string>

#include "scout/name_match.hpp"
#include "scout/panel_detect.hpp"

namespace {

using namespace qivo::scout;

// A bright picture with a dark panel over the middle 40 %.
BgraImage scoreboard_picture(std::int32_t w, std::int32_t h) {
    BgraImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 255);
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
BENCHMARK(BM_FindPanelColumns)->Args({2560, 1440})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

void BM_MatchLinesToPersonas(benchmark::State& state) {
    const char* names[] = {"Alderwick", "Brimstone_x", "Calloway", "Dunmore", "Everglade",
                           "Fairhaven", "Glenrock",    "Hollister", "Ironside", "\uFF2A\uFF55\uFF4E\uFF49\uFF50\uFF45\uFF52"};
    std::vector<OcrPersona> personas;
    for (int i = 0; i < 10; ++i) personas.push_back(OcrPersona{std::to_string(76561198000000000LL + i), names[i], {}, i == 0});
    std::vector<OcrLine> lines;
    for (int i = 0; i < 80; ++i) {
        std::string text;
        if (i % 8 == 0) text = std::string("[TAG] ") + names[i / 8];
        else if (i % 8 == 1) text = std::to_string(10000 + i * 37);
        else text = "$" + std::to_string(800 + i * 50) + " k" + std::to_string(i);
        const float y = static_cast<float>(i / 8 < 5 ? 100 + 30 * (i / 8) : 500 + 30 * (i / 8 - 5));
        lines.push_back(OcrLine{text, y + static_cast<float>(i % 8), static_cast<float>(100 * (i % 8)), 14});
    }
    for (auto _ : state) benchmark::DoNotOptimize(match_lines_to_personas(lines, personas));
}
BENCHMARK(BM_MatchLinesToPersonas)->Unit(benchmark::kMicrosecond);

}  // namespace
