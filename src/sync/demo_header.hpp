#pragma once
// The head of a match's replay file: only its first 1.5 MiB is fetched (a
// range request), the start of its bzip2 stream decompressed and the demo's
// frames walked for the file header (map, server name) and the player table.
// The demo pass fills the map, region and player names of recent synced
// matches from it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace qivo::stats {
class StatsDb;
}

namespace qivo::sync {

// Bytes asked for, and the most read when a server sends more.
inline constexpr std::size_t kDemoRangeBytes = 1'572'864;
inline constexpr std::size_t kDemoReadCapBytes = kDemoRangeBytes + 4096;
// One header read in all, however steadily the server trickles.
inline constexpr std::chrono::milliseconds kDemoReadDeadline{60'000};
// Decompression stops once this much came out; it runs in chunks of
// kDemoChunkBytes.
inline constexpr std::size_t kDemoDecompressTarget = 524'288;
inline constexpr std::size_t kDemoChunkBytes = 32'768;
// A Snappy block declaring a larger output is passed over unread.
inline constexpr std::size_t kSnappyMaxOutput = 8u << 20;
// Matches older than this are no longer handled by the demo pass.
inline constexpr std::int64_t kDemoPassMaxAgeSecs = 1'382'400;
// SteamID64 of account id 0: player ids lie above it.
inline constexpr std::uint64_t kSteamId64Base = 76561197960265728ull;

struct DemoPlayer {
    std::uint64_t steam_id64 = 0;
    std::string name;

    bool operator==(const DemoPlayer&) const = default;
};

struct DemoHeaderInfo {
    std::optional<std::string> map;
    std::optional<std::string> region;
    std::vector<DemoPlayer> players;

    bool operator==(const DemoHeaderInfo&) const = default;
};

// The region in a server name: the text after "Counter-Strike 2 " up to its
// next occurrence or the end, cut before " Server", trimmed; none when
// there is no such text or it is empty.
std::optional<std::string> region_from_server_name(std::string_view server_name);

// What a downloaded prefix of a replay file yields: none when it is too
// short, does not decompress to a demo or holds neither a map nor players.
std::optional<DemoHeaderInfo> parse_demo_prefix(std::string_view compressed);

// The header of the replay at `url` (only http:// and https:// addresses
// are requested). An error text for a failed request, none when the replay
// is gone (404, 410) or yields nothing. Blocking: 10 s to connect, 20 s
// without progress and `deadline` in all at most; a request of `stop`
// (the program quits) ends it.
Result<std::optional<DemoHeaderInfo>> read_demo_header(const std::string& url, std::stop_token stop = {},
                                                       std::chrono::milliseconds deadline = kDemoReadDeadline);

// The body of the first kDemoRangeBytes of `url`, at most kDemoReadCapBytes
// when the server ignores the range; none for 404 or 410.
Result<std::optional<std::string>> fetch_demo_prefix(const std::string& url, std::stop_token stop = {},
                                                     std::chrono::milliseconds deadline = kDemoReadDeadline);

// The demo pass: the `limit` newest synced matches of the last 16 days
// with a replay address but no map get the map, region and player names
// their replay's header gives. Holds the database lock only to select and
// to write each row, never during a download. Reports nothing; ends early
// when `stop` is requested.
void backfill_demo_details(stats::StatsDb& db, std::size_t limit, const Clock& clock = Clock::system(),
                           std::stop_token stop = {});

}  // namespace qivo::sync
