#include "sync/live_rank.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"
#include "core/clock.hpp"

namespace qivo::sync {

std::optional<LiveRank> live_rank_get(SqliteConnection& conn, std::int64_t now) {
    auto stmt = conn.prepare_cached("SELECT rating, map, captured_at FROM live_rank WHERE id = 1");
    if (!stmt) return std::nullopt;
    auto stepped = (*stmt)->step();
    if (!stepped || !*stepped) return std::nullopt;
    auto r = (*stmt)->row().read<std::int64_t, std::string, std::int64_t>();
    if (!r) return std::nullopt;
    LiveRank live{std::get<0>(*r), std::move(std::get<1>(*r)), std::get<2>(*r)};
    (*stmt)->reset();
    if (secs_since(live.captured_at, now) > kLiveRankMaxAgeSecs) {
        (void)conn.exec("DELETE FROM live_rank");
        return std::nullopt;
    }
    return live;
}

// Stand-in until the match sync's reconciliation is built. It notes its call
// and applies what a test scripts as {"rating": n|null, "delta": n|null} to
// the newest premier match (as the reconciliation would once the match's
// rating is known), or fails with {"error": text}. Without a script it
// changes nothing.
Status recompute_deltas(app::App& app, SqliteConnection& conn) {
    app::note_stand_in(app, "recompute_deltas");
    auto answer = app::stand_in_answer(app, "recompute_deltas");
    if (!answer) return {};
    auto script = nlohmann::json::parse(*answer, nullptr, false);
    if (!script.is_object()) return {};
    if (auto e = script.find("error"); e != script.end() && e->is_string()) return fail(e->get<std::string>());
    auto number = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = script.find(key);
        if (it == script.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    auto stmt = conn.prepare(
        "UPDATE matches SET cs_rating = ?1, cs_rating_delta = ?2, rating_delta_exact = ?3, cs_rating_source = 'gc' "
        "WHERE id = (SELECT id FROM matches WHERE mode = 'premier' ORDER BY started_at DESC, id DESC LIMIT 1)");
    if (!stmt) return fail(stmt.error());
    auto delta = number("delta");
    if (auto st = stmt->bind_all(number("rating"), delta, delta ? 1 : 0); !st) return st;
    return stmt->run();
}

}  // namespace qivo::sync
