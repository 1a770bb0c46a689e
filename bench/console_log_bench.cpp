// The console-log block parser on a 50 MB log: splitting the text into
// lines, finding the newest `status` block and reading its rows, as a
// reader that parsed the whole text on every tick would; and the reader's
// own tick on that log growing by 10 KB a tick, which reads only what was
// appended.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/console_log.hpp"
#include "game/text_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLogBytes = 50u * 1024 * 1024;

std::string status_block(int round) {
    std::string text =
        "[Console] ----- Status -----\n"
        "[Console] loaded spawngroup(  1)  : SV:  [1: de_mirage | main lump | mapload]\n"
        "[Console] source   : listen, slot 2\n"
        "[Console] players  : 10 humans, 0 bots (0 max) (not hibernating) (unreserved)\n"
        "[Console] ---------players--------\n"
        "[Console]   id     time ping loss      state   rate adr name\n"
        "[Console] 65535 [NoChan]    0    0 challenging      0unknown ''\n";
    for (int p = 0; p < 10; ++p)
        text += "[Console]    " + std::to_string(p + 2) + "    " + std::to_string(10 + round % 50) + ":" +
                std::to_string(10 + p) + "   32    0     active 786432 10.0.0." + std::to_string(p) +
                ":27005 'Player " + std::to_string(p) + " of round " + std::to_string(round) + "'\n";
    return text + "[Console] #end\n";
}

// The log is written to a temp folder once, then read back as the reader
// reads it; the folder is removed at exit.
const std::string& fifty_megabyte_log() {
    static const std::string text = [] {
        fs::path dir = fs::temp_directory_path() / ("qivo-console-log-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::path file = dir / "console.log";
        {
            std::ofstream out(file, std::ios::binary);
            std::size_t written = 0;
            for (int i = 0; written < kLogBytes; ++i) {
                std::string chunk;
                for (int k = 0; k < 200; ++k)
                    chunk += "[Client] CCSGO_HudChat: [" + std::to_string(i) + "] noise line " + std::to_string(k) +
                             " with some words in it and a number " + std::to_string(i * k) + "\n";
                if (i % 25 == 0) chunk += status_block(i);
                out << chunk;
                written += chunk.size();
            }
        }
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        fs::remove_all(dir);
        return ss.str();
    }();
    return text;
}

void BM_NewestStatusBlock(benchmark::State& state) {
    const std::string& log = fifty_megabyte_log();
    for (auto _ : state) {
        auto status = qivo::game::parse_console_status(log);
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_NewestStatusBlock)->Unit(benchmark::kMillisecond);

// The reader's whole text step: the UTF-8 check (and repair) before parsing.
void BM_ReaderTickTextStep(benchmark::State& state) {
    const std::string& log = fifty_megabyte_log();
    for (auto _ : state) {
        std::string text = qivo::game::is_valid_utf8(log) ? log : qivo::game::lossy_utf8(log);
        auto status = qivo::game::parse_console_status(text);
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_ReaderTickTextStep)->Unit(benchmark::kMillisecond);

// The reader's tick on the 50 MB log in a temp folder, after 10 KB more of
// chat noise (and now and then a `status` block) was appended.
void BM_ReaderTickOnAGrowingLog(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / ("qivo-console-log-tick-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "console.log";
    std::ofstream(file, std::ios::binary) << fifty_megabyte_log();
    qivo::game::ConsoleLogTail tail;
    if (!tail.tick(file, 0)) state.SkipWithError("the log did not read");
    std::string growth;
    for (int k = 0; growth.size() < 10 * 1024; ++k)
        growth += "[Client] CCSGO_HudChat: noise line " + std::to_string(k) + " with some words in it\n";
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << growth;
            if (++round % 10 == 0) out << status_block(round);
        }
        state.ResumeTiming();
        auto status = tail.tick(file, 0);
        if (!status || status->rows.empty()) state.SkipWithError("no status block");
        benchmark::DoNotOptimize(status);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ReaderTickOnAGrowingLog)->Unit(benchmark::kMicrosecond);

}  // namespace
