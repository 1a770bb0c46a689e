#pragma once
// The Game Coordinator's match list, as the sync helper tool leaves it in its
// output file (one Protocol Buffers message), and the conversion of one of
// its match records into the match the sync stores. Only the fields below are
// read; every other field is skipped by its wire type. Singular fields keep
// whether they were present.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::sync {

struct ServerReservation {
    // The players' 32-bit account ids; position i here is position i in every
    // per-player list of the same round-statistics entry.
    std::vector<std::uint32_t> account_ids;  // 1
};

struct WatchableMatchInfo {
    std::optional<std::uint32_t> game_type;       // 8
    std::optional<std::string> game_map;          // 10
    std::optional<std::uint64_t> match_id;        // 12
    std::optional<std::uint64_t> reservation_id;  // 13
};

// One round-statistics entry; the last entry of a match holds its final state.
// The per-player lists hold cumulative values.
struct CMsgGcCStrike15V2MatchmakingServerRoundStats {
    std::optional<ServerReservation> reservation;  // 2
    std::optional<std::string> map;                // 3, in practice the demo address
    std::optional<std::int32_t> round;             // 4
    std::vector<std::int32_t> kills;               // 5
    std::vector<std::int32_t> assists;             // 6
    std::vector<std::int32_t> deaths;              // 7
    std::vector<std::int32_t> scores;              // 8
    std::optional<std::int32_t> round_result;      // 10
    std::optional<std::int32_t> match_result;      // 11
    std::vector<std::int32_t> team_scores;         // 12
    std::optional<std::int32_t> match_duration;    // 15, seconds
    std::vector<std::int32_t> enemy_kills;         // 16
    std::vector<std::int32_t> enemy_headshots;     // 17
    std::vector<std::int32_t> mvps;                // 21
};

struct CDataGcCStrike15V2MatchInfo {
    std::optional<std::uint64_t> matchid;                                       // 1
    std::optional<std::uint32_t> matchtime;                                     // 2, Unix seconds
    std::optional<WatchableMatchInfo> watchablematchinfo;                       // 3
    std::vector<CMsgGcCStrike15V2MatchmakingServerRoundStats> roundstatsall;  // 5
};

// Bounds of one match list: match records, and round records over all of them.
inline constexpr std::size_t kMaxGcMatchRecords = 4096;
inline constexpr std::size_t kMaxGcRoundRecords = 65536;

// The match records of a match list (`matches`, field 4), in file order. An
// empty input is an empty list. Any fault of the wire format, a known field
// of the wrong wire type, a string that is not UTF-8 or more records than
// the bounds above fails the whole list.
Result<std::vector<CDataGcCStrike15V2MatchInfo>> decode_gc_match_list(std::string_view bytes);

// A match as the sync stores it.
struct SyncedMatch {
    std::optional<std::int64_t> duration;  // seconds
    std::string share_code;                // "{matchid}-{reservation_id}"
    std::string map;                       // empty when unknown
    std::string mode = "premier";
    std::string result;  // "win", "loss" or "tie"
    std::vector<stats::ScoreboardPlayer> scoreboard;
    std::optional<std::string> demo_url;
    std::optional<std::int32_t> cs_rating;  // never set here
    std::int64_t started_at = 0;
    std::int32_t score_self = 0;
    std::int32_t score_enemy = 0;
    std::int32_t kills = 0;
    std::int32_t deaths = 0;
    std::int32_t assists = 0;
    std::int32_t mvps = 0;
    std::int32_t rounds_played = 0;
    std::int32_t total_dmg = 0;
    std::int32_t hs_kills = 0;

    bool operator==(const SyncedMatch&) const = default;
};

// One match record as a stored match, for the user's 32-bit account id (0
// when unknown); nothing for a record without round statistics. Missing data
// counts 0 or stays absent; it never fails.
std::optional<SyncedMatch> convert_gc_match(const CDataGcCStrike15V2MatchInfo& record, std::uint32_t account_id);

}  // namespace qivo::sync
