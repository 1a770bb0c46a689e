// Reading a lens page's catalogue message: parse_page_msg of a 3 MB
// "catalog" text against a plain strict parse of the same text in the same
// run. The ratio is reported as the counter "page_msg_to_strict" (the aim is
// at most 1.5); nothing fails on timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "lens/lens_page.hpp"

namespace {

// About 3 MB: lens entries with realistic ids, names and addresses.
std::string catalog_message() {
    std::string text = R"({"t":"catalog","payload":{"entries":[)";
    for (int i = 0; text.size() < 3'000'000; ++i) {
        if (i) text += ',';
        const std::string n = std::to_string(i);
        text += R"({"id":"lens-)" + n + R"(-a1b2c3d4e5f6","groupId":"group-)" + std::to_string(i % 40) +
                R"(","name":"Lens number )" + n + R"( \u00e9t\u00e9","iconUrl":"https://cdn.example.invalid/icons/)" + n +
                R"(.png","previewImageUrl":"https://cdn.example.invalid/previews/)" + n + R"(/large.webp"})";
    }
    text += "]}}";
    return text;
}

void BM_CatalogPageMsgAgainstStrictParse(benchmark::State& st) {
    const std::string text = catalog_message();
    using Clock = std::chrono::steady_clock;
    double page_s = 0, strict_s = 0;
    for (auto _ : st) {
        auto a = Clock::now();
        auto msg = qivo::lens::parse_page_msg(text);
        benchmark::DoNotOptimize(msg);
        auto b = Clock::now();
        auto plain = qivo::parse_json_strict(text);
        benchmark::DoNotOptimize(plain);
        auto c = Clock::now();
        if (!msg || !plain) st.SkipWithError("the catalogue message did not read");
        page_s += std::chrono::duration<double>(b - a).count();
        strict_s += std::chrono::duration<double>(c - b).count();
    }
    st.counters["bytes"] = static_cast<double>(text.size());
    st.counters["page_msg_ms"] = page_s * 1000 / static_cast<double>(st.iterations());
    st.counters["strict_ms"] = strict_s * 1000 / static_cast<double>(st.iterations());
    st.counters["page_msg_to_strict"] = strict_s > 0 ? page_s / strict_s : 0;
}
BENCHMARK(BM_CatalogPageMsgAgainstStrictParse)->Unit(benchmark::kMillisecond);

}  // namespace
