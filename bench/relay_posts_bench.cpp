// The multipart body of a match post with a 2 MiB picture, against a plain
// copy of the picture in the same run. The body is built in one buffer of
// its exact size after one search of the values for the boundary: target
// within 3x the copy ("vs_copy" below 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "streaming/alerts/discord_posts.hpp"
#include "streaming/clients/discord_webhook.hpp"

namespace {

using namespace qivo::streaming::alerts;

const std::vector<std::uint8_t>& picture() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out(2 << 20);
        std::mt19937 rng(7);
        for (auto& b : out) b = static_cast<std::uint8_t>(rng());
        return out;
    }();
    return bytes;
}

MatchPost post() {
    MatchPost p;
    p.map = "de_mirage";
    p.result = "win";
    p.scoreSelf = 13;
    p.scoreEnemy = 9;
    p.kills = 21;
    p.deaths = 14;
    p.assists = 6;
    p.adr = 88.0;
    p.rating = 15230;
    p.ratingDelta = 25;
    p.sessionWins = 3;
    p.sessionLosses = 1;
    p.sessionForm = "WWLW";
    return p;
}

double seconds_of(const std::function<void()>& work, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PictureCopy(benchmark::State& st) {
    const auto& png = picture();
    for (auto _ : st) {
        std::string copy(png.begin(), png.end());
        benchmark::DoNotOptimize(copy.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * png.size()));
}
BENCHMARK(BM_PictureCopy)->Unit(benchmark::kMicrosecond);

void BM_MatchMultipartBody(benchmark::State& st) {
    const auto& png = picture();
    const auto payload = build_discord_match_embed(post(), kMatchCardFile);
    for (auto _ : st) {
        auto body = discord_multipart_body(payload, kMatchCardFile, png);
        benchmark::DoNotOptimize(body->bytes.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * png.size()));

    // Both in this run, alternated, so a loaded machine slows both alike.
    const auto& bytes = picture();
    double copy = 0, multipart = 0;
    for (int i = 0; i < 5; ++i) {
        copy += seconds_of([&] { std::string c(bytes.begin(), bytes.end()); benchmark::DoNotOptimize(c.data()); }, 10);
        multipart += seconds_of([&] { benchmark::DoNotOptimize(discord_multipart_body(payload, kMatchCardFile, bytes)); }, 10);
    }
    st.counters["vs_copy"] = multipart / copy;
}
BENCHMARK(BM_MatchMultipartBody)->Unit(benchmark::kMicrosecond);

}  // namespace
