// Reading and writing a nested record of a few hundred values: from a parsed
// value, straight from text, and both written forms.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/json_parse.hpp"
#include "core/json_record.hpp"

namespace qivo::bench {

// Builds one fixed document of forty rules and times five conversions of it between struct, json
// value and text. The json_record and json_enum_names overloads leave their parameter unnamed: its
// type alone selects the description, so a null pointer would serve. The benchmarks prepare their
// input ahead of the loop, so that setup stays out of the measured time.
enum class Op { gt, gte, lt, lte, eq, neq };
// The names carry no enumerator values, so position is the sole link: index 1 is "gte" for
// Op::gte. A change to one list needs the same change at the same place in the other.
constexpr auto json_enum_names(Op) {
    return std::to_array<std::string_view>({"gt", "gte", "lt", "lte", "eq", "neq"});
}

struct Check {
    std::string field;
    Op op{};
    std::string value;
};
constexpr auto json_record(const Check*) {
    using R = Check;
    return record("Check",
        required("field", &R::field),
        required("op", &R::op),
        required("value", &R::value));
}

struct Rule {
    std::string id;
    std::string message;
    std::vector<std::string> variants;
    bool enabled = false;
    std::int64_t cooldown = 0;
    std::vector<Check> checks;
};
constexpr auto json_record(const Rule*) {
    using R = Rule;
    return record("Rule",
        required("id", &R::id),
        required("message", &R::message),
        field("variants", &R::variants),
        required("enabled", &R::enabled),
        field("cooldown", &R::cooldown),
        field("checks", &R::checks));
}

struct Doc {
    std::vector<Rule> rules;
    std::int64_t max_posts = 10;
    bool automation = true;
};
// The key is spelled apart from the member: max_posts is stored under "maxPosts", so renaming the
// member leaves the text form alone.
constexpr auto json_record(const Doc*) {
    using R = Doc;
    return record("Doc",
        field("rules", &R::rules),
        field("maxPosts", &R::max_posts),
        field("automation", &R::automation));
}

// Nothing here is random, so every benchmark gets equal data. A rule holds 12 plain values (id,
// message, two variants, enabled, cooldown, two checks of three), which makes 40 * 12 + 2 = 482 in
// the document.
Doc sample() {
    Doc d;
    for (int i = 0; i < 40; ++i) {
        Rule r;
        r.id = "rule-" + std::to_string(i);
        r.message = "GG {player}, that was round {round}!";
        r.variants = {"nice one", "again?"};
        r.enabled = i % 2 == 0;
        r.cooldown = 30 * i;
        r.checks = {Check{"kills", Op::gte, "3"}, Check{"map", Op::eq, "de_inferno"}};
        d.rules.push_back(std::move(r));
    }
    return d;
}

void BM_ReadFromValue(benchmark::State& state) {
    const json value = to_json_value(sample());
    // The result is a temporary destroyed within the iteration, so freeing it is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(read_json<Doc>(value));
}
BENCHMARK(BM_ReadFromValue);

void BM_ReadFromText(benchmark::State& state) {
    const std::string text = write_json_text(sample());
    for (auto _ : state) benchmark::DoNotOptimize(read_json_text<Doc>(text));
}
BENCHMARK(BM_ReadFromText);

void BM_ParseValue(benchmark::State& state) {
    const std::string text = write_json_text(sample());
    for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
}
BENCHMARK(BM_ParseValue);

void BM_WriteText(benchmark::State& state) {
    const Doc d = sample();
    for (auto _ : state) benchmark::DoNotOptimize(write_json_text(d));
}
BENCHMARK(BM_WriteText);

void BM_WriteValue(benchmark::State& state) {
    const Doc d = sample();
    for (auto _ : state) benchmark::DoNotOptimize(to_json_value(d));
}
BENCHMARK(BM_WriteValue);

}  // namespace qivo::bench
