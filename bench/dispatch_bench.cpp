// The dispatcher's name match: every command name, and names that are not
// commands (wrong length, one byte off, other letter case, trailing space).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/command_table.hpp"

namespace {

using qivo::app::find_command;
using qivo::app::kCommandTable;

std::vector<std::string> all_names() {
    std::vector<std::string> out;
    for (const auto& c : kCommandTable) out.emplace_back(c.name);
    return out;
}

std::vector<std::string> misses() {
    std::vector<std::string> out = {"", "open_ur", "x", std::string(36, 'a'), std::string(200, 's')};
    for (const auto& c : kCommandTable) {
        std::string name(c.name);
        std::string last = name;
        last.back() ^= 0x20;  // differs in the last byte only
        out.push_back(last);
        std::string first = name;
        first.front() ^= 0x20;  // a capital letter
        out.push_back(first);
        out.push_back(name + " ");
    }
    return out;
}

void BM_MatchEveryName(benchmark::State& state) {
    const auto names = all_names();
    for (auto _ : state) {
        for (const auto& n : names) benchmark::DoNotOptimize(find_command(n));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_MatchEveryName);

void BM_MatchMisses(benchmark::State& state) {
    const auto names = misses();
    for (auto _ : state) {
        for (const auto& n : names) benchmark::DoNotOptimize(find_command(n));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_MatchMisses);

}  // namespace
