/*
 * Finds the map, server region and player names in the first part of a bzip2-compressed demo and
 * writes them to synced matches that lack a map. A downloaded prefix is unpacked, checked for its
 * magic and walked frame by frame; the small decode functions read the protobuf messages inside
 * the frames. Decoding works on views into the unpacked buffers, while the results own their
 * strings. The backfill holds the database lock for its query and for each update, but not during
 * downloads.
 */
#include "sync/demo_header.hpp"

#include <bzlib.h>
#include <snappy.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/proxy_client.hpp"
#include "core/text.hpp"
#include "stats/stats_db.hpp"
#include "sync/protobuf_wire.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::sync {

namespace {

// The length is given because the magic ends in a zero byte, which would otherwise be taken as the
// end of the literal.
constexpr std::string_view kDemoMagic{"PBDEMS2\0", 8};
// The magic fills the first 8 of these bytes; the other 8 are passed over unread.
constexpr std::size_t kDemoFramesOffset = 16;
constexpr std::size_t kMinDownloadBytes = 64;
constexpr std::uint32_t kCommandFileHeader = 1;
constexpr std::uint32_t kCommandStringTables = 6;
// A flag bit added to the command number: 70 is 64 + 6, a compressed string-tables frame.
constexpr std::uint32_t kCommandCompressed = 64;
constexpr std::chrono::milliseconds kConnectTimeout{10'000};
constexpr std::chrono::milliseconds kReadTimeout{20'000};

// The start of the bzip2 stream, up to kDemoDecompressTarget bytes (plus at
// most one chunk); the stream usually ends inside the downloaded prefix, so
// an error or the end of the input simply stops it. None when fewer than 16
// bytes came out.
std::optional<std::string> decompress_prefix(std::string_view compressed) {
    // Zeroed allocator fields make bzlib use its default malloc and free.
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return std::nullopt;
    stream.next_in = const_cast<char*>(compressed.data());  // bzlib reads only
    // bzlib counts input in an unsigned int, so a larger size is clamped instead of wrapping
    // round.
    stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(compressed.size(), std::numeric_limits<unsigned>::max()));
    std::string out;
    while (out.size() < kDemoDecompressTarget) {
        const std::size_t had = out.size();
        // Room for a full chunk is added first and cut back below to what bzlib really wrote, so
        // output produced just before an error is kept.
        out.resize(had + kDemoChunkBytes);
        stream.next_out = out.data() + had;
        stream.avail_out = static_cast<unsigned>(kDemoChunkBytes);
        const int rc = BZ2_bzDecompress(&stream);
        out.resize(had + kDemoChunkBytes - stream.avail_out);
        if (rc != BZ_OK) break;                                    // the end of the stream, or an error
        // bzlib also returns BZ_OK when it runs out of input, so without this check a truncated
        // stream would loop forever. Both conditions are needed, since output can still be pending
        // after the last input byte is consumed.
        if (stream.avail_in == 0 && out.size() == had) break;      // the end of the input
    }
    BZ2_bzDecompressEnd(&stream);
    // walk_frames starts at this offset and relies on the data reaching it.
    if (out.size() < kDemoFramesOffset) return std::nullopt;
    return out;
}

// A frame's varint: at most 5 bytes, the value kept to 32 bits.
std::optional<std::uint32_t> frame_varint(std::string_view data, std::size_t& pos) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 5; ++i) {
        if (pos >= data.size()) return std::nullopt;
        const auto b = static_cast<unsigned char>(data[pos++]);
        // Seven bits per byte, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. At the fifth
        // byte the shift is 28, so bits above the 32nd fall away.
        value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return value;
    }
    // Five bytes that all announce another one are not a valid number here. `pos` has moved by
    // then, so callers stop reading.
    return std::nullopt;
}

// A Snappy raw block's content, or none when it does not decompress or
// declares more than kSnappyMaxOutput (checked before anything is made).
std::optional<std::string> snappy_block(std::string_view block) {
    std::size_t length = 0;
    if (!snappy::GetUncompressedLength(block.data(), block.size(), &length)) return std::nullopt;
    if (length > kSnappyMaxOutput) return std::nullopt;
    std::string out;
    if (!snappy::Uncompress(block.data(), block.size(), &out)) return std::nullopt;
    return out;
}

struct FileHeader {
    std::optional<std::string> server_name;
    std::optional<std::string> map_name;
};

// Fields other than these two are skipped. The loop ending does not itself show that the message
// was whole, so the result comes from the reader's ok().
bool decode_file_header(ProtoReader& r, FileHeader& out) {
    while (r.next()) {
        switch (r.field()) {
            case 3: r.read_string(out.server_name); break;
            case 5: r.read_string(out.map_name); break;
            default: r.skip();
        }
    }
    return r.ok();
}

// The items are views into the payload, which must outlive this struct.
struct StringTableView {
    std::optional<std::string> name;
    std::vector<std::string_view> items;  // each item's data, empty when absent
};

bool decode_item(ProtoReader& r, std::string_view& data) {
    while (r.next()) {
        if (r.field() == 2) r.read_bytes(data);
        else r.skip();
    }
    return r.ok();
}

bool decode_table(ProtoReader& r, StringTableView& out) {
    while (r.next()) {
        switch (r.field()) {
            case 1: r.read_string(out.name); break;
            case 2: r.read_message(out.items, decode_item); break;
            default: r.skip();
        }
    }
    return r.ok();
}

// The three levels are nested through callbacks: this list reads each table with decode_table,
// which reads each item with decode_item.
bool decode_tables(ProtoReader& r, std::vector<StringTableView>& out) {
    while (r.next()) {
        if (r.field() == 1) r.read_message(out, decode_table);
        else r.skip();
    }
    return r.ok();
}

struct PlayerInfo {
    std::optional<std::string> name;
    std::optional<std::uint64_t> xuid;
};

bool decode_player(ProtoReader& r, PlayerInfo& out) {
    while (r.next()) {
        switch (r.field()) {
            case 1: r.read_string(out.name); break;
            case 2: r.read_fixed64(out.xuid); break;
            default: r.skip();
        }
    }
    return r.ok();
}

// The players of the "userinfo" table of a string-tables payload.
std::vector<DemoPlayer> userinfo_players(std::string_view payload) {
    std::vector<DemoPlayer> players;
    std::vector<StringTableView> tables;
    ProtoReader reader(payload);
    if (!decode_tables(reader, tables)) return players;
    // A table without a name compares unequal and is passed over.
    auto table = std::find_if(tables.begin(), tables.end(), [](const StringTableView& t) { return t.name == "userinfo"; });
    if (table == tables.end()) return players;
    for (std::string_view data : table->items) {
        PlayerInfo info;
        ProtoReader item(data);
        // One unreadable entry costs only that player, not the whole list.
        if (!decode_player(item, info)) continue;
        // An id at or below the base has no account number above zero, and an entry without a name
        // could not fill in a scoreboard line.
        if (!info.xuid || *info.xuid <= kSteamId64Base || !info.name || info.name->empty()) continue;
        players.push_back(DemoPlayer{*info.xuid, std::move(*info.name)});
    }
    return players;
}

// A frame's payload as the walk reads it: decompressed when the command
// says so; none when that fails.
std::optional<std::string_view> frame_payload(std::string_view payload, bool compressed, std::string& storage) {
    // An uncompressed payload is returned as it is. Otherwise the view points into `storage` and
    // becomes invalid when the next compressed frame replaces it.
    if (!compressed) return payload;
    auto block = snappy_block(payload);
    if (!block) return std::nullopt;
    storage = std::move(*block);
    return std::string_view(storage);
}

// Each frame is a command, a tick and a size, all varints, followed by the payload. The walk ends
// once both map and players are known, and a damaged or cut-off frame ends it with whatever was
// found so far.
std::optional<DemoHeaderInfo> walk_frames(std::string_view data) {
    DemoHeaderInfo info;
    std::size_t pos = kDemoFramesOffset;
    std::string storage;
    while (pos < data.size() && !(info.map && !info.players.empty())) {
        auto command = frame_varint(data, pos);
        if (!command || !frame_varint(data, pos)) break;  // the tick is not used
        auto size = frame_varint(data, pos);
        // Comparing with the bytes that remain avoids a sum that could overflow. A frame reaching
        // past the downloaded prefix ends the walk here.
        if (!size || *size > data.size() - pos) break;
        const std::string_view raw = data.substr(pos, *size);
        // Moved on before decoding, so each `continue` below lands on the next frame.
        pos += *size;

        const bool compressed = (*command & kCommandCompressed) != 0;
        const std::uint32_t kind = *command & ~kCommandCompressed;
        // While no map is known a later header gets another chance, and its region then replaces
        // the earlier one.
        if (kind == kCommandFileHeader && !info.map) {
            auto payload = frame_payload(raw, compressed, storage);
            if (!payload) continue;
            FileHeader header;
            ProtoReader reader(*payload);
            if (!decode_file_header(reader, header)) continue;
            if (header.map_name && !header.map_name->empty()) info.map = std::move(header.map_name);
            info.region = header.server_name ? region_from_server_name(*header.server_name) : std::nullopt;
        } else if (kind == kCommandStringTables && info.players.empty()) {
            auto payload = frame_payload(raw, compressed, storage);
            if (!payload) continue;
            info.players = userinfo_players(*payload);
        }
    }
    // A region alone does not count as a result.
    if (!info.map && info.players.empty()) return std::nullopt;
    return info;
}

bool is_web_address(std::string_view url) {
    auto has_scheme = [&](std::string_view scheme) {
        return url.size() > scheme.size() && ascii_iequals(url.substr(0, scheme.size()), scheme);
    };
    return has_scheme("http://") || has_scheme("https://");
}

}  // namespace

std::optional<std::string> region_from_server_name(std::string_view server_name) {
    constexpr std::string_view marker = "Counter-Strike 2 ";
    const auto start = server_name.find(marker);
    if (start == std::string_view::npos) return std::nullopt;
    // From "X Counter-Strike 2 Frankfurt Server 12" this leaves "Frankfurt Server 12", and the cut
    // at " Server" below gives "Frankfurt". When a text to cut at is absent, find returns npos and
    // the rest stays whole.
    std::string_view rest = server_name.substr(start + marker.size());
    rest = rest.substr(0, rest.find(marker));
    rest = rest.substr(0, rest.find(" Server"));
    rest = trim_ws(rest);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::optional<DemoHeaderInfo> parse_demo_prefix(std::string_view compressed) {
    if (compressed.size() < kMinDownloadBytes) return std::nullopt;
    auto data = decompress_prefix(compressed);
    if (!data || std::string_view(*data).substr(0, kDemoMagic.size()) != kDemoMagic) return std::nullopt;
    // The unpacked buffer lives until the walk returns, and the result holds no views into it.
    return walk_frames(*data);
}

// There are three outcomes: an error, an empty value when the demo no longer exists, and the
// downloaded bytes.
Result<std::optional<std::string>> fetch_demo_prefix(const std::string& url, std::stop_token stop,
                                                     std::chrono::milliseconds deadline) {
    if (!is_web_address(url))
        return fail("demo header fetch failed: UnknownScheme: only http and https addresses are read");
    app::AgentConfig config = app::proxied_agent_for(url);
    config.connect_timeout = kConnectTimeout;
    config.read_timeout = kReadTimeout;
    config.timeout = deadline;
    auto agent = config.build();
    if (!agent) return fail("demo header fetch failed: " + agent.error());
    // Range ends are inclusive, hence the minus one. A server may ignore the header and send the
    // whole file, so the body is capped as well.
    auto response = (*agent)
                        ->request("GET", url)
                        .header("Range", "bytes=0-" + std::to_string(kDemoRangeBytes - 1))
                        .body_prefix(kDemoReadCapBytes)
                        .stop_on(std::move(stop))
                        .send();
    // The client reads the body with the response: a transfer that breaks
    // off while the body arrives fails here too.
    if (!response) return fail("demo header fetch failed: " + response.error().text());
    // Not found and gone are answers, not failures, so they are tested before the general error
    // check.
    if (response->status == 404 || response->status == 410) return std::optional<std::string>();
    if (response->status >= 400)
        return fail("demo header fetch failed: HTTP status " + std::to_string(response->status));
    return std::optional<std::string>(std::move(response->body));
}

// An empty value covers both a demo that is gone and one whose prefix gave nothing usable; only a
// failed fetch is an error.
Result<std::optional<DemoHeaderInfo>> read_demo_header(const std::string& url, std::stop_token stop,
                                                       std::chrono::milliseconds deadline) {
    auto body = fetch_demo_prefix(url, std::move(stop), deadline);
    if (!body) return fail(std::move(body.error()));
    if (!*body) return std::optional<DemoHeaderInfo>();
    return parse_demo_prefix(**body);
}

void backfill_demo_details(stats::StatsDb& db, std::size_t limit, const Clock& clock, std::stop_token stop) {
    struct Row {
        std::int64_t id = 0;
        std::string demo_url;
        std::optional<std::string> scoreboard;
    };
    const std::int64_t cutoff = unix_now_secs(clock) - kDemoPassMaxAgeSecs;
    // The limit is bound as a signed 64-bit number, so a larger one is clamped and cannot turn
    // negative.
    const auto max_rows = static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max()));
    std::vector<Row> rows;
    {
        // The rows are copied out within this scope, so the lock is free again before the slow
        // downloads start.
        auto lock = db.lock();
        auto stmt = lock->prepare_cached(
            "SELECT id, demo_url, scoreboard FROM matches WHERE source = 'sync' AND demo_url IS NOT NULL "
            "AND demo_url != '' AND (map IS NULL OR map = '') AND started_at >= ?1 "
            "ORDER BY started_at DESC, id DESC LIMIT ?2");
        if (!stmt || !(*stmt)->bind_all(cutoff, max_rows)) return;
        (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
            auto r = row.read<std::int64_t, std::string, std::optional<std::string>>();
            if (r) rows.push_back(Row{std::get<0>(*r), std::move(std::get<1>(*r)), std::move(std::get<2>(*r))});
        });
    }

    for (const Row& row : rows) {
        if (stop.stop_requested()) return;
        auto header = read_demo_header(row.demo_url, stop);
        // The row stays unchanged and its map stays empty, so a later pass can pick it again until
        // it is older than the cutoff.
        if (!header || !*header) continue;
        const DemoHeaderInfo& info = **header;

        std::optional<std::string> scoreboard;
        if (row.scoreboard) {
            if (auto lines = stats::parse_scoreboard(*row.scoreboard)) {
                for (stats::ScoreboardPlayer& line : *lines) {
                    auto player = std::find_if(info.players.begin(), info.players.end(), [&](const DemoPlayer& p) {
                        // The low 32 bits of a SteamID64 are the account number: 76561197960265729
                        // becomes 1.
                        return static_cast<std::uint32_t>(p.steam_id64) == line.account_id;
                    });
                    if (player != info.players.end()) line.name = player->name;
                }
                // Stays empty when the stored scoreboard is missing or does not parse, and the
                // update then keeps the old column.
                scoreboard = stats::scoreboard_to_json(*lines);
            }
        }

        auto lock = db.lock();
        // COALESCE turns a value that was not found into no change, so a demo that gave only
        // players cannot wipe a stored region.
        auto stmt = lock->prepare_cached(
            "UPDATE matches SET map = COALESCE(?1, map), region = COALESCE(?2, region), "
            "scoreboard = COALESCE(?3, scoreboard) WHERE id = ?4");
        if (stmt && (*stmt)->bind_all(info.map, info.region, scoreboard, row.id)) (void)(*stmt)->run();
    }
}

}  // namespace qivo::sync
