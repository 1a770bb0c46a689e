// The clean-up of a large lens configuration: 200 commands, 1000 overrides
// over 40 price groups, 100 folders of 300 lens ids, 200 game-event and 200
// manual triggers, texts with blanks to trim and repeats to drop.
// Target: one pass under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "streaming/config/lenses_normalize.hpp"

namespace qivo::lens {
namespace {

// Builds one large, deliberately untidy configuration and times normalize_lenses_config on copies
// of it. Indexes taken modulo a smaller number produce the repeated ids, and blanks are put around
// many of the texts. The source is built once and stays const, so every iteration starts from the
// same untidy state.
LensesConfig large_config() {
    LensesConfig c;
    for (int i = 0; i < 40; ++i)
        c.categories.push_back({.group_id = " group-" + std::to_string(i) + " ", .name = "Group " + std::to_string(i),
                                .default_price = 5000000});
    // Entries 900 to 999 repeat the lens ids of 0 to 99. Their group ids have no blanks while
    // those of the categories do, so the two match only after trimming. Every third entry has no
    // display name.
    for (int i = 0; i < 1000; ++i)
        c.overrides.push_back({.lens_id = " lens-" + std::to_string(i % 900) + " ",
                               .group_id = "group-" + std::to_string(i % 40),
                               .price = 25,
                               .display_name = i % 3 ? std::optional<std::string>(" Lens " + std::to_string(i))
                                                     : std::nullopt});
    for (int i = 0; i < 100; ++i) {
        LensFolder f{.id = " fld_" + std::to_string(i % 90), .name = " Folder " + std::to_string(i)};
        // 300 ids modulo 280 give each folder 20 repeats: j = 280 yields the same id as j = 0.
        for (int j = 0; j < 300; ++j) f.lens_ids.push_back(" lens-" + std::to_string((i * 37 + j) % 280) + " ");
        c.folders.push_back(std::move(f));
    }
    for (int i = 0; i < 200; ++i) {
        LensCommand cmd;
        cmd.id = " cmd-" + std::to_string(i);
        cmd.trigger = "!Lens-Word-" + std::to_string(i % 150);
        // Only the last command is built in, and its trigger repeats an earlier one: 199 % 150 =
        // 49, the word of command 49.
        cmd.builtin = i == 199;
        cmd.duration_ms = 9999999;
        // Folder ids stop at fld_89, so a remainder from 90 to 119 points at a folder that is not
        // in the list.
        cmd.pick = {.kind = LensPickKind::random_category, .lens_id = " lens-1 ",
                    .group_id = "fld_" + std::to_string(i % 120)};
        c.commands.push_back(std::move(cmd));
    }
    for (int i = 0; i < 200; ++i) {
        c.cs2_triggers.push_back({.id = " cs2-" + std::to_string(i), .cooldown_seconds = 100000,
                                  .pick = {.group_id = " fld_" + std::to_string(i % 120)}});
        c.manual_triggers.push_back({.id = "manual-" + std::to_string(i), .name = " Manual ", .hotkey = " Ctrl+K ",
                                     .pick = {.group_id = "fld_favorites"}});
    }
    return c;
}

void BM_NormalizeLargeConfig(benchmark::State& state) {
    const LensesConfig source = large_config();
    for (auto _ : state) {
        state.PauseTiming();
        // The clean-up works in place, so a reused object would already be clean on the second
        // pass. The copy is made while the clock is paused.
        LensesConfig c = source;
        state.ResumeTiming();
        normalize_lenses_config(c);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_NormalizeLargeConfig)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qivo::lens
