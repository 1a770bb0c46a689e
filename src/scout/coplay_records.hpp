#pragma once
// What the co-play child hands its parent: the players the Steam client
// knows the user met (co-play list, party lobby, the user himself) and the
// friends in the game now, carried as JSON on one marked line of the child's
// standard output.
//
// Line: "@@QIVOCOPLAY@@ OK <CoplayChildResult JSON>" or
//       "@@QIVOCOPLAY@@ ERR <error text>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::scout {

inline constexpr std::string_view kCoplayMarker = "@@QIVOCOPLAY@@";

// One player met through Steam.
struct CoplayEntry {
    std::string steam_id64;
    // Low 32 bits of steamId64 − 76561197960265728 (0 below that base).
    std::uint32_t account_id = 0;
    std::string persona;
    // Unix seconds of the last co-play; the child's "now" for party members
    // and the user who are not in the co-play list.
    std::int64_t coplay_time = 0;
    // The child's now − coplayTime (down to −60 for times a little ahead).
    std::int64_t seconds_ago = 0;
    bool is_self = false;
    bool from_party = false;
    // "a.b.c.d:port" of the player's game server, when Steam reports one.
    std::optional<std::string> server_endpoint;
    bool operator==(const CoplayEntry&) const = default;
};
constexpr auto json_record(const CoplayEntry*) {
    using R = CoplayEntry;
    return qivo::record("CoplayEntry", qivo::required("steamId64", &R::steam_id64),
                        qivo::required("accountId", &R::account_id), qivo::required("persona", &R::persona),
                        qivo::required("coplayTime", &R::coplay_time), qivo::required("secondsAgo", &R::seconds_ago),
                        qivo::required("isSelf", &R::is_self), qivo::required("fromParty", &R::from_party),
                        qivo::field("serverEndpoint", &R::server_endpoint));
}

// [SteamID64, persona] of a friend in the game; the persona is never empty.
using CoplayFriend = std::pair<std::string, std::string>;

// The whole answer of one child run.
struct CoplayChildResult {
    // One per SteamID64, newest coplayTime first.
    std::vector<CoplayEntry> entries;
    // In Steam's friend-list order.
    std::vector<CoplayFriend> friends;
    bool operator==(const CoplayChildResult&) const = default;
};
constexpr auto json_record(const CoplayChildResult*) {
    using R = CoplayChildResult;
    return qivo::record("CoplayChildResult", qivo::required("entries", &R::entries),
                        qivo::required("friends", &R::friends));
}

// The child's result line without its line feed: the marker, " OK " and the
// compact JSON of `result`.
std::string coplay_ok_line(const CoplayChildResult& result);
// The marker, " ERR " and `message`.
std::string coplay_err_line(std::string_view message);

// Reads everything the child wrote on standard output. The bytes are taken
// as UTF-8 (ill-formed sequences become U+FFFD) and split at "\n"; each line
// loses a trailing "\r" and its surrounding white space. The last line that
// begins with the marker decides: "OK <json>" gives the result ("parse
// coplay result: <reader text>" when the JSON does not read), "ERR <text>"
// fails with <text>, anything else with "coplay child: unrecognized result".
// No marked line: "coplay child produced no result".
Result<CoplayChildResult> read_coplay_child_output(std::string_view output);

// The parent's line after a successful read:
// "[coplay] read in child: <n> roster + <m> friends — Qivo's main process
// stays off appid 730".
std::string coplay_read_summary(const CoplayChildResult& result);

}  // namespace qivo::scout
