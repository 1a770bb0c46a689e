// The skin-price list as the inventory value gets it: 8 MB of JSON, 20,000
// items, sent brotli-compressed. One run times the whole reading (brotli
// decoding, the UTF-8 mend, parsing, the price map) against a plain parse of
// the same text; the reading should stay within 1.5 times the plain parse.
#include <benchmark/benchmark.h>

#include <brotli/decode.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "stats/inventory.hpp"
#include "support/brotli_body.hpp"

namespace {

using namespace qivo;

// Builds one synthetic price list and its brotli form, each once on first use, and times two ways
// of reading it. The plain parse gives the reference; the other run decompresses, then builds the
// price map with read_price_list. Both report throughput over the uncompressed size, so their
// figures compare directly. The item count also serves as the check on the finished map.
constexpr int kItems = 20'000;

// Items as the service lists them, padded to about 8 MB in all.
const std::string& price_text() {
    static const std::string text = [] {
        std::string out = "[";
        for (int i = 0; i < kItems; ++i) {
            if (i) out += ',';
            // The prices run from 0.03 to 1337.15 and repeat every 977 items.
            const double suggested = 0.03 + (i % 977) * 1.37;
            // Every ninth item, the first included, carries a bare JSON null in place of a
            // suggested price.
            std::string suggested_text = i % 9 == 0 ? "null" : fmt::format("{:.2f}", suggested);
            // The first raw string needs the x delimiter because its text contains a closing
            // parenthesis followed by a quote, after "Field-Tested". Doubled braces are literal
            // ones to fmt. The finish number is i itself, so no two names are equal, although the
            // weapon number repeats every 400 items.
            out += fmt::format(
                R"x({{"market_hash_name":"Weapon {0} | Finish {1} (Field-Tested)","currency":"USD",)x"
                R"("suggested_price":{2},"item_page":"https://skins.example/item/weapon-{0}-finish-{1}-field-tested",)"
                R"("market_page":"https://skins.example/market?item=Weapon%20{0}%20%7C%20Finish%20{1}",)"
                R"("min_price":{3:.2f},"max_price":{4:.2f},"mean_price":{5:.2f},"median_price":{5:.2f},)"
                R"("quantity":{6},"created_at":{7},"updated_at":{8}}})",
                i % 400, i, suggested_text, suggested * 0.9, suggested * 3.1, suggested * 1.2, i % 311, 1535988253 + i,
                1700000000 + i);
        }
        out += ']';
        return out;
    }();
    return text;
}

const std::string& compressed() {
    static const std::string body = qivo::testing::brotli_compress(price_text());
    return body;
}

void BM_PlainParse(benchmark::State& state) {
    const std::string& text = price_text();
    for (auto _ : state) {
        auto doc = parse_json(text);
        // A failed parse ends the run with its message, so that the time of an early error is not
        // taken for a fast parse.
        if (!doc) throw std::runtime_error(doc.error());
        benchmark::DoNotOptimize(doc->size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["mb"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

void BM_DecodeParseMap(benchmark::State& state) {
    // Fetching the body here does the compressing before the loop, outside the measured time.
    const std::string& body = compressed();
    const std::size_t size = price_text().size();
    std::string decoded;
    for (auto _ : state) {
        // The buffer goes back to the full size each round, because it is cut to the decoded
        // length below.
        decoded.resize(size);
        // On entry this is the room in the buffer, on return the number of bytes written. The
        // one-shot decoder fails if the room is too small, so the known text size is used.
        std::size_t out = size;
        if (BrotliDecoderDecompress(body.size(), reinterpret_cast<const std::uint8_t*>(body.data()), &out,
                                    reinterpret_cast<std::uint8_t*>(decoded.data())) != BROTLI_DECODER_RESULT_SUCCESS)
            throw std::runtime_error("brotli decoding failed");
        decoded.resize(out);
        auto prices = stats::read_price_list(decoded);
        // The names are all different, so the map must hold exactly 20,000 entries, those with a
        // null suggested price among them.
        if (!prices || prices->size() != kItems) throw std::runtime_error("price list not read");
        benchmark::DoNotOptimize(prices->size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["compressed_mb"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_DecodeParseMap)->Unit(benchmark::kMillisecond);

}  // namespace
