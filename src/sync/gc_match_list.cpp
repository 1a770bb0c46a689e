/*
 * Decodes the coordinator's match list and turns one of its records into a stored match. Each
 * nested message has a decode function that loops over the reader's fields, fills the known ones
 * and skips the rest; decode_gc_match_list starts the chain at the outer message and bounds how
 * many records it accepts. convert_gc_match then finds the user's position and team in the last
 * round entry and reads the personal figures at that position. Decoding can fail, while conversion
 * fills gaps with zeros or leaves them absent.
 */
#include "sync/gc_match_list.hpp"

#include <fmt/format.h>

#include "sync/gc_scoreboard.hpp"
#include "sync/protobuf_wire.hpp"

namespace qivo::sync {

namespace {

bool decode_reservation(ProtoReader& r, ServerReservation& out) {
    while (r.next()) {
        if (r.field() == 1) {
            r.read_repeated_uint32(out.account_ids);
        } else {
            r.skip();
        }
    }
    // next() also stops at a fault, so ok() is what tells a complete message from a broken one.
    return r.ok();
}

bool decode_watchable(ProtoReader& r, WatchableMatchInfo& out) {
    while (r.next()) {
        switch (r.field()) {
            case 8: r.read_uint32(out.game_type); break;
            case 10: r.read_string(out.game_map); break;
            case 12: r.read_uint64(out.match_id); break;
            case 13: r.read_uint64(out.reservation_id); break;
            default: r.skip();
        }
    }
    return r.ok();
}

bool decode_round_stats(ProtoReader& r, CMsgGcCStrike15V2MatchmakingServerRoundStats& out) {
    while (r.next()) {
        switch (r.field()) {
            case 2: r.read_message(out.reservation, decode_reservation); break;
            case 3: r.read_string(out.map); break;
            case 4: r.read_int32(out.round); break;
            case 5: r.read_repeated_int32(out.kills); break;
            case 6: r.read_repeated_int32(out.assists); break;
            case 7: r.read_repeated_int32(out.deaths); break;
            case 8: r.read_repeated_int32(out.scores); break;
            case 10: r.read_int32(out.round_result); break;
            case 11: r.read_int32(out.match_result); break;
            case 12: r.read_repeated_int32(out.team_scores); break;
            case 15: r.read_int32(out.match_duration); break;
            case 16: r.read_repeated_int32(out.enemy_kills); break;
            case 17: r.read_repeated_int32(out.enemy_headshots); break;
            case 21: r.read_repeated_int32(out.mvps); break;
            default: r.skip();
        }
    }
    return r.ok();
}

bool decode_match_info(ProtoReader& r, CDataGcCStrike15V2MatchInfo& out) {
    // Counted ahead so that the vector does not move its large round entries while it grows.
    out.roundstatsall.reserve(out.roundstatsall.size() + r.count(5));
    while (r.next()) {
        switch (r.field()) {
            case 1: r.read_uint64(out.matchid); break;
            case 2: r.read_uint32(out.matchtime); break;
            case 3: r.read_message(out.watchablematchinfo, decode_watchable); break;
            case 5: r.read_message(out.roundstatsall, decode_round_stats); break;
            default: r.skip();
        }
    }
    return r.ok();
}

bool starts_with_http(const std::string& text) { return text.starts_with("http"); }

}  // namespace

Result<std::vector<CDataGcCStrike15V2MatchInfo>> decode_gc_match_list(std::string_view bytes) {
    std::vector<CDataGcCStrike15V2MatchInfo> matches;
    ProtoReader r(bytes);
    const std::size_t count = r.count(4);
    // Checked before the reserve, so a list over the bound fails without room being set aside for
    // its records.
    if (count > kMaxGcMatchRecords) return fail("match list does not decode: too many match records");
    matches.reserve(count);
    // A round record of a few bytes decodes to a large one: their number is
    // bounded over the whole list.
    std::size_t rounds = 0;
    const auto match = [&rounds](ProtoReader& m, CDataGcCStrike15V2MatchInfo& out) {
        // Added up before the record is decoded, so its rounds take no space once the bound is
        // passed: 40000 rounds and then 30000 make 70000, and the second record is refused.
        rounds += m.count(5);
        if (rounds > kMaxGcRoundRecords) {
            m.fail("too many round records");
            return false;
        }
        return decode_match_info(m, out);
    };
    while (r.next()) {
        if (r.field() == 4) {
            r.read_message(matches, match);
        } else {
            r.skip();
        }
    }
    if (!r.ok()) return fail(fmt::format("match list does not decode: {}", r.error()));
    return matches;
}

std::optional<SyncedMatch> convert_gc_match(const CDataGcCStrike15V2MatchInfo& record, std::uint32_t account_id) {
    if (record.roundstatsall.empty()) return std::nullopt;
    const auto& last = record.roundstatsall.back();
    const auto& watchable = record.watchablematchinfo;

    SyncedMatch m;
    // A missing part is written as 0, so record 7 without watchable data becomes 7-0.
    m.share_code = fmt::format("{}-{}", record.matchid.value_or(0),
                               watchable ? watchable->reservation_id.value_or(0) : 0);
    m.started_at = record.matchtime.value_or(0);

    const std::size_t players = last.reservation ? last.reservation->account_ids.size() : 0;
    const std::size_t self =
        last.reservation ? gc_player_position(last.reservation->account_ids, account_id) : 0;
    // Has to be 0 or 1, because 1u - team selects the other side's score below.
    const std::uint8_t team = gc_team_of(self, players);
    m.score_self = gc_value_at(last.team_scores, team);
    m.score_enemy = gc_value_at(last.team_scores, 1u - team);
    m.result = m.score_self > m.score_enemy ? "win" : m.score_self < m.score_enemy ? "loss" : "tie";

    m.scoreboard = build_gc_scoreboard(record, account_id);

    if (last.match_duration && *last.match_duration > 0) m.duration = *last.match_duration;
    if (last.map && starts_with_http(*last.map)) m.demo_url = *last.map;
    // An address in place of a map name is not stored. The map then stays empty, and the demo pass
    // can fill it from the replay header if there is a demo address.
    if (watchable && watchable->game_map && !watchable->game_map->empty() && !starts_with_http(*watchable->game_map))
        m.map = *watchable->game_map;

    m.kills = gc_value_at(last.kills, self);
    m.deaths = gc_value_at(last.deaths, self);
    m.assists = gc_value_at(last.assists, self);
    m.mvps = gc_value_at(last.mvps, self);
    m.hs_kills = gc_value_at(last.enemy_headshots, self);
    // Added as unsigned, since the scores come from the input and a signed overflow would be
    // undefined; 13 and 9 give 22.
    m.rounds_played = static_cast<std::int32_t>(static_cast<std::uint32_t>(m.score_self) +
                                                static_cast<std::uint32_t>(m.score_enemy));
    return m;
}

}  // namespace qivo::sync
