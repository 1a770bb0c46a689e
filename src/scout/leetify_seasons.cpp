// Stand-in until the Leetify profile service is built.
#include "scout/leetify_seasons.hpp"

#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::scout {

namespace {

constexpr std::string_view kName = "fetch_leetify_premier_seasons";

}  // namespace

LeetifySeasonsOutcome fetch_leetify_premier_seasons(app::App& app, std::string_view steam_id64,
                                                    std::chrono::seconds timeout, std::size_t cap_bytes) {
    // Noted before the answer is asked for, so the call is on record even when the look-up then
    // throws or fails.
    app::note_stand_in(app, kName, [&] {
        return nlohmann::json::array({steam_id64, timeout.count(), cap_bytes}).dump();
    });
    auto answer = app::stand_in_answer(app, kName);
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    // Compared with its JSON quotes because the script is still unparsed here. When the time runs
    // out the answer is still "wait", which matches no case below and ends as the last failure.
    while (answer == "\"wait\"" && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        answer = app::stand_in_answer(app, kName);
    }
    if (!answer) return LeetifyFailure{"the profile service is not available"};
    // With exceptions off, malformed text gives a discarded value that also falls through to the
    // last return, as does a profile whose seasons can't be read.
    auto v = nlohmann::json::parse(*answer, nullptr, false);
    if (v == "none") return LeetifyNoProfile{};
    if (v == "throw") throw std::runtime_error("scripted look-up failure");
    if (v.is_object() && v.contains("profile")) {
        auto seasons = read_json<std::vector<stats::SeasonStat>>(JsonView(v["profile"]));
        if (seasons) return LeetifyProfile{std::move(*seasons)};
    }
    return LeetifyFailure{"the profile service failed"};
}

}  // namespace qivo::scout
