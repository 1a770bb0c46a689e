// The localconfig.vdf scanner over a 5 MB file shaped like Steam's: many
// apps with their own blocks, the game's entry near the end.
#include <benchmark/benchmark.h>

#include <string>

#include "game/steam_users.hpp"

namespace {

// Builds the text in memory: the blocks UserLocalConfigStore, Software, Valve, Steam and apps open
// here and close again at the end. The result is slightly larger than target_bytes, since the loop
// tests the size before it adds a block.
std::string big_localconfig(std::size_t target_bytes) {
    std::string text = "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
                       "\t\t\t\t\"apps\"\n\t\t\t\t{\n";
    for (unsigned app = 10; text.size() < target_bytes; app += 10) {
        text += "\t\t\t\t\t\"" + std::to_string(app) + "\"\n\t\t\t\t\t{\n";
        text += "\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n";
        text += "\t\t\t\t\t\t\"Playtime\"\t\t\"1234\"\n";
        // A plain key spelled like the game's id, one level below the app ids: matching on the
        // text alone, without the depth, would stop here.
        text += "\t\t\t\t\t\t\"730\"\t\t\"1\"\n";
        // The note holds braces and escaped quotes inside a quoted value. Counting them as
        // structure would throw off the nesting depth.
        text += "\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"last_sync_state\"\t\t\"synchronized\"\n"
                "\t\t\t\t\t\t\t\"note\"\t\t\"{ \\\"braces\\\" } in text\"\n\t\t\t\t\t\t}\n";
        text += "\t\t\t\t\t}\n";
    }
    text += "\t\t\t\t\t\"730\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n"
            "\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-novid +exec \\\"autoexec.cfg\\\" -console\"\n\t\t\t\t\t}\n";
    text += "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
    return text;
}

void BM_LaunchOptionsFromLocalConfig5MB(benchmark::State& state) {
    // 5 << 20 is 5,242,880 bytes, built outside the timed loop.
    const std::string text = big_localconfig(5u << 20);
    for (auto _ : state) {
        auto options = qivo::game::launch_options_from_localconfig(text);
        if (!options) state.SkipWithError("launch options not found");
        benchmark::DoNotOptimize(options);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LaunchOptionsFromLocalConfig5MB)->Unit(benchmark::kMillisecond);

}  // namespace
