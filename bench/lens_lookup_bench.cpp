// The lens look-ups on a full catalogue (512 resolvable lenses with
// 40-character names): a typed name of 40 characters and one of 500 that
// neither matches exactly nor prefixes (the scored pass over every lens), and
// the two hub lists.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "streaming/engine/lens_lookup.hpp"

namespace {

using namespace qivo::lens;

// 40 characters from a counter, so that no two names share a prefix.
std::string name_of(int i) {
    std::string name = "lens " + std::to_string(i) + " ";
    while (name.size() < 40) name += static_cast<char>('a' + (name.size() * 7 + static_cast<std::size_t>(i)) % 26);
    return name;
}

struct Fixture {
    LensesConfig config;
    std::vector<LensCatalogEntry> catalog;
    Fixture() {
        config.categories = {{"g", "Group", 10, false, false}};
        for (int i = 0; i < 512; ++i)
            catalog.push_back({"id" + std::to_string(i), "g", name_of(i), "", "https://p/" + std::to_string(i)});
    }
};

void BM_MatchLensByName(benchmark::State& st) {
    const Fixture f;
    std::string typed;
    while (typed.size() < static_cast<std::size_t>(st.range(0))) typed += "zq xw ";
    typed.resize(static_cast<std::size_t>(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(match_lens_by_name(f.config, f.catalog, typed));
}
BENCHMARK(BM_MatchLensByName)->Arg(40)->Arg(500)->Unit(benchmark::kMicrosecond);

// A typed name one edit away from a lens near the end: found by distance.
void BM_MatchLensByNameNearMiss(benchmark::State& st) {
    const Fixture f;
    std::string typed = name_of(500);
    typed[20] = typed[20] == 'x' ? 'y' : 'x';
    for (auto _ : st) benchmark::DoNotOptimize(match_lens_by_name(f.config, f.catalog, typed));
}
BENCHMARK(BM_MatchLensByNameNearMiss)->Unit(benchmark::kMicrosecond);

void BM_HubLensLists(benchmark::State& st) {
    const Fixture f;
    for (auto _ : st) {
        benchmark::DoNotOptimize(hub_lens_catalog_entries(f.config, f.catalog));
        benchmark::DoNotOptimize(hub_lens_command_entries(f.config, f.catalog));
    }
}
BENCHMARK(BM_HubLensLists)->Unit(benchmark::kMicrosecond);

}  // namespace
