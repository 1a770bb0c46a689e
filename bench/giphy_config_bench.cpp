// The GIF settings normalised as each load and save of the streaming
// document does: 1,000 library items in 50 groups (each item in three
// groups, some named twice or unknown, texts with blanks around them) and
// 200 commands with their picks and visuals, plus a few triggers.
// Target: under 2 ms per normalisation.
#include <benchmark/benchmark.h>

#include <string>

#include "streaming/config/giphy_config.hpp"

namespace qivo::streaming::alerts {
namespace {

// Builds input that leaves the normaliser real work: padded ids and titles, empty and blank terms,
// repeated and unknown groups. Tidying these values would make the benchmark measure an easier
// case.
GiphyConfig large_config() {
    GiphyConfig c;
    c.enabled = true;
    c.global_banned_terms = {" gore ", "", "nsfw", "  "};
    c.global_cooldown_seconds = 900;
    // The ids here have blanks around them while the items below name the groups without, so the
    // two are equal only once the blanks are removed.
    for (int g = 0; g < 50; ++g)
        c.groups.push_back({" group-" + std::to_string(g) + " ", " Group " + std::to_string(g)});
    for (int i = 0; i < 1000; ++i) {
        GiphyMediaItem item;
        item.id = " item-" + std::to_string(i) + " ";
        item.media = i % 7 == 0 ? GiphyItemMedia::clip : GiphyItemMedia::gif;
        item.url = " https://media.example/" + std::to_string(i) + ".gif ";
        item.giphy_id = "gid" + std::to_string(i);
        item.thumb_url = "https://media.example/" + std::to_string(i) + "_s.gif";
        item.title = " Item " + std::to_string(i) + " ";
        // The first group is named twice, the next lies seven further on, wrapping at 50, and the
        // last does not exist. Item 45 names group-45 twice, then group-2, then unknown.
        item.group_ids = {"group-" + std::to_string(i % 50), "group-" + std::to_string(i % 50),
                          "group-" + std::to_string((i + 7) % 50), "unknown"};
        item.added_at = 1'700'000'000'000 + i;
        c.library.push_back(std::move(item));
    }
    for (int i = 0; i < 200; ++i) {
        GiphyCommand cmd;
        cmd.id = " gif_" + std::to_string(i) + " ";
        cmd.enabled = true;
        cmd.trigger = "!Hype-" + std::to_string(i);
        cmd.price = 10;
        cmd.cooldown_seconds = 900;
        // Odd commands search and even ones use the term pool, so each kind gets 100 of the 200.
        // The terms are filled in for both.
        cmd.pick.kind = i % 2 ? GiphyPickKind::search : GiphyPickKind::term_pool;
        cmd.pick.terms = {" cat ", "", " dog "};
        cmd.pick.banned_terms = {" x "};
        cmd.pick.top_n = 80;
        cmd.visual.filters.hue_rotate = -30;
        cmd.visual.filters.glow_color = "  #ff00ff ";
        cmd.visual.duration_ms = 100;
        c.commands.push_back(std::move(cmd));
    }
    // Each pass adds one trigger of either type, giving 20 of each with their own id prefixes.
    for (int i = 0; i < 20; ++i) {
        GiphyCs2Trigger t;
        t.id = "gcs2_" + std::to_string(i);
        t.cooldown_seconds = 5000;
        c.cs2_triggers.push_back(t);
        GiphyManualTrigger m;
        m.id = "gman_" + std::to_string(i);
        m.name = " Manual ";
        m.schedule = {GiphyScheduleMode::daily, 0};
        c.manual_triggers.push_back(m);
    }
    return c;
}

// Normalising edits the config in place, so each iteration starts from a new copy of the untouched
// source; reusing one object would time input that was already normalised from the second pass on.
// The copying is kept out of the measured time by the pause.
void BM_NormalizeGiphyConfig(benchmark::State& state) {
    const GiphyConfig source = large_config();
    for (auto _ : state) {
        state.PauseTiming();
        GiphyConfig c = source;
        state.ResumeTiming();
        normalize_giphy_config(c);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_NormalizeGiphyConfig)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qivo::streaming::alerts
