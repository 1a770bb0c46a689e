// The Game Coordinator match list as the sync reads it after a helper run:
// 8 matches of 30 round entries for 10 players, and the stored scoreboard of
// one such match read and written again.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "support/proto_writer.hpp"
#include "sync/gc_match_list.hpp"

namespace {

using qivo::testing::ProtoWriter;

constexpr int kMatches = 8;
constexpr int kRounds = 30;
constexpr int kPlayers = 10;

// Builds running totals that grow with the round, using integer division. In round 30 the player
// at index 4 has 30 * 1 / 2 = 15 kills, 30 * 2 / 3 = 20 deaths, 30 / 4 = 7 assists and a score of
// 64. The lists are parallel: index p means the same player in each, so they must stay equally
// long.
ProtoWriter round_entry(int round) {
    std::vector<std::int32_t> ids, kills, deaths, assists, scores, headshots, mvps;
    for (int p = 0; p < kPlayers; ++p) {
        ids.push_back(100000 + p);
        kills.push_back(round * (p % 3) / 2);
        deaths.push_back(round * (3 - p % 3) / 3);
        assists.push_back(round / 4);
        scores.push_back(round * 2 + p);
        headshots.push_back(round * (p % 3) / 4);
        mvps.push_back(round / 6);
    }
    ProtoWriter e;
    e.message(2, ProtoWriter().packed(1, ids).uint(2, 1700000000).bytes(3, "server-reservation-padding"));
    e.bytes(3, "http://replay.example/730/003650000000000000000_0123456789.dem.bz2");
    e.int32(4, round).packed(5, kills).packed(6, assists).packed(7, deaths).packed(8, scores);
    // Field 11 is 1 only in the last round's entry. The two numbers in field 12 always add up to
    // the round, as the second takes the remainder: round 7 gives 3 and 4.
    e.int32(10, 1).int32(11, round == kRounds ? 1 : 0).packed(12, {round / 2, round - round / 2});
    e.int32(15, 60 * round).packed(16, kills).packed(17, headshots).packed(21, mvps);
    return e;
}

// Encodes the entire list once, so the benchmarks measure no writing of it. Match ids are
// consecutive and start times lie 3600 apart, which keeps the matches distinct.
std::string match_list() {
    ProtoWriter list;
    for (int m = 0; m < kMatches; ++m) {
        ProtoWriter match;
        match.uint(1, 3230642215713767580ull + static_cast<unsigned>(m)).uint(2, 1700000000 + 3600 * m);
        match.message(3, ProtoWriter().uint(8, 8).bytes(10, "de_mirage").uint(12, 5).uint(13, 987654321));
        // Counts from 1 through kRounds inclusive, because round_entry marks the final entry by
        // comparing with kRounds.
        for (int r = 1; r <= kRounds; ++r) match.message(5, round_entry(r));
        list.message(4, match);
    }
    return list.str();
}

void BM_DecodeGcMatchList(benchmark::State& state) {
    const std::string bytes = match_list();
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
    for (auto _ : state) {
        auto list = qivo::sync::decode_gc_match_list(bytes);
        // The null check comes first, so the size is read only from a list that decoded.
        if (!list || list->size() != kMatches) state.SkipWithError("match list does not decode");
        benchmark::DoNotOptimize(list);
        // Freeing the records is the caller's work after converting them,
        // not the decoding's: it runs outside the measured time.
        state.PauseTiming();
        { const auto dropped = std::move(list); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DecodeGcMatchList)->Unit(benchmark::kMicrosecond);

// Decoding happens once, before the loop. One iteration converts all eight matches, so the time is
// per list, not per match. The id 100004 belongs to the player at index 4 of each entry.
void BM_ConvertGcMatchList(benchmark::State& state) {
    const auto list = qivo::sync::decode_gc_match_list(match_list()).value();
    for (auto _ : state) {
        for (const auto& record : list) benchmark::DoNotOptimize(qivo::sync::convert_gc_match(record, 100004));
    }
}
BENCHMARK(BM_ConvertGcMatchList)->Unit(benchmark::kMicrosecond);

void BM_ScoreboardReadAndWrite(benchmark::State& state) {
    const auto list = qivo::sync::decode_gc_match_list(match_list()).value();
    // The stored text comes from the same writer that the loop exercises, so the reader is given
    // exactly the form the program writes.
    const std::string stored = qivo::stats::scoreboard_to_json(qivo::sync::convert_gc_match(list[0], 100004)->scoreboard);
    state.SetLabel(std::to_string(stored.size()) + " bytes");
    for (auto _ : state) {
        auto lines = qivo::stats::parse_scoreboard(stored);
        if (!lines) state.SkipWithError("scoreboard does not read");
        benchmark::DoNotOptimize(qivo::stats::scoreboard_to_json(*lines));
    }
}
BENCHMARK(BM_ScoreboardReadAndWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
