#include "sync/gc_scoreboard.hpp"

#include <algorithm>
#include <string>

namespace qivo::sync {

namespace {

constexpr std::uint64_t kSteamId64Base = 76561197960265728ull;

}  // namespace

std::int32_t gc_value_at(const std::vector<std::int32_t>& list, std::size_t index) {
    return index < list.size() ? list[index] : 0;
}

std::size_t gc_player_position(const std::vector<std::uint32_t>& ids, std::uint32_t account_id) {
    auto it = std::find(ids.begin(), ids.end(), account_id);
    return it == ids.end() ? 0 : static_cast<std::size_t>(it - ids.begin());
}

std::uint8_t gc_team_of(std::size_t position, std::size_t players) {
    return players >= 2 && position >= players / 2 ? 1 : 0;
}

std::vector<const GcRoundStats*> round_stats_in_order(const CDataGcCStrike15V2MatchInfo& record) {
    std::vector<const GcRoundStats*> ordered;
    ordered.reserve(record.roundstatsall.size());
    for (const auto& entry : record.roundstatsall) ordered.push_back(&entry);
    const bool numbered =
        std::all_of(ordered.begin(), ordered.end(), [](const GcRoundStats* e) { return e->round.has_value(); });
    if (ordered.size() >= 2 && numbered) {
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const GcRoundStats* a, const GcRoundStats* b) { return *a->round < *b->round; });
    }
    return ordered;
}

std::vector<std::vector<stats::RoundStat>> per_round_stats(const std::vector<const GcRoundStats*>& ordered,
                                                    std::size_t players) {
    std::vector<std::vector<stats::RoundStat>> history(players);
    if (ordered.size() <= 1 || players > kMaxGcRoundHistory / ordered.size()) return history;
    for (std::size_t j = 0; j < players; ++j) {
        auto& rounds = history[j];
        rounds.reserve(ordered.size());
        for (std::size_t k = 0; k < ordered.size(); ++k) {
            // Before the first entry every count is 0. Differences in 64
            // bits: cumulative values are foreign data.
            const std::int64_t kills_now = gc_value_at(ordered[k]->kills, j);
            const std::int64_t kills_before = k == 0 ? 0 : gc_value_at(ordered[k - 1]->kills, j);
            const std::int64_t deaths_now = gc_value_at(ordered[k]->deaths, j);
            const std::int64_t deaths_before = k == 0 ? 0 : gc_value_at(ordered[k - 1]->deaths, j);
            const std::int64_t rise = kills_now - kills_before;
            stats::RoundStat stat;
            stat.kills = static_cast<std::uint8_t>(std::clamp<std::int64_t>(rise, 0, 5));
            stat.died = deaths_now > deaths_before;
            rounds.push_back(stat);
        }
    }
    return history;
}

std::vector<stats::ScoreboardPlayer> build_gc_scoreboard(const CDataGcCStrike15V2MatchInfo& record, std::uint32_t account_id) {
    std::vector<stats::ScoreboardPlayer> lines;
    if (record.roundstatsall.empty()) return lines;
    const GcRoundStats& last = record.roundstatsall.back();
    static const std::vector<std::uint32_t> none;
    const std::vector<std::uint32_t>& ids = last.reservation ? last.reservation->account_ids : none;
    const std::size_t self = gc_player_position(ids, account_id);
    auto history = per_round_stats(round_stats_in_order(record), ids.size());

    lines.reserve(ids.size());
    for (std::size_t j = 0; j < ids.size(); ++j) {
        stats::ScoreboardPlayer line;
        line.account_id = ids[j];
        line.steam_id64 = std::to_string(kSteamId64Base + ids[j]);
        line.team = gc_team_of(j, ids.size());
        line.is_self = j == self && ids[j] == account_id;
        line.kills = gc_value_at(last.kills, j);
        line.deaths = gc_value_at(last.deaths, j);
        line.assists = gc_value_at(last.assists, j);
        line.hs_kills = gc_value_at(last.enemy_headshots, j);
        line.mvps = gc_value_at(last.mvps, j);
        line.score = gc_value_at(last.scores, j);
        line.rounds = std::move(history[j]);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace qivo::sync
