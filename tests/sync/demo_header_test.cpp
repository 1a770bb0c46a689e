// Replay heads fetched from a loopback replay server, decompressed and
// walked, and the demo pass that writes what they yield.
#include "sync/demo_header.hpp"

#include <gtest/gtest.h>

#include <snappy.h>

#include <sys/socket.h>

#include <fstream>
#include <future>
#include <stop_token>
#include <thread>
#include <map>

#include "rating_fixture.hpp"
#include "support/demo_bytes.hpp"
#include "support/loopback_server.hpp"
#include "support/proto_writer.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::sync {
namespace {

using qivo::testing::LoopbackHttpServer;
using qivo::testing::ProtoWriter;
using qivo::testing::SeenRequest;

constexpr std::uint64_t kAlice = kSteamId64Base + 1001;
constexpr std::uint64_t kBob = kSteamId64Base + 1002;
constexpr const char* kServerName = "Official Counter-Strike 2 eu_west Server (srcds1)";

using qivo::testing::bz2;

std::string frame(std::uint32_t command, std::string_view payload) {
    return qivo::testing::demo_frame(command, payload);
}

std::string demo(const std::vector<std::string>& frames) { return qivo::testing::demo_container(frames); }

std::string snappy_of(std::string_view raw) {
    std::string out;
    snappy::Compress(raw.data(), raw.size(), &out);
    return out;
}

std::string file_header(std::string_view server, std::string_view map) {
    return qivo::testing::demo_file_header(server, map);
}

ProtoWriter player(std::optional<std::string_view> name, std::optional<std::uint64_t> xuid) {
    ProtoWriter p;
    if (name) p.bytes(1, *name);
    if (xuid) p.fixed64(2, *xuid);
    return p;
}

std::string string_tables(const std::vector<ProtoWriter>& players) {
    ProtoWriter userinfo;
    userinfo.bytes(1, "userinfo");
    for (const auto& p : players) userinfo.message(2, ProtoWriter().bytes(1, "0").message(2, p));
    ProtoWriter other;
    other.bytes(1, "instancebaseline").message(2, ProtoWriter().bytes(2, player("Nobody", kBob + 5).str()));
    return ProtoWriter().message(1, other).message(1, userinfo).str();
}

// The demo the replay server holds: a header, then compressed string tables.
std::string good_demo() {
    return demo({frame(2, "sync tick"), frame(1, file_header(kServerName, "de_mirage")),
                 frame(6 | 64, snappy_of(string_tables({player("alice", kAlice), player("bob", kBob)})))});
}

const DemoHeaderInfo kGoodInfo{"de_mirage", "eu_west", {{kAlice, "alice"}, {kBob, "bob"}}};

TEST(DemoHeader, RegionFromServerName) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {kServerName, "eu_west"},
        {"Valve Counter-Strike 2 us_east Server", "us_east"},
        {"x Counter-Strike 2   sa  ", "sa"},
        {"Counter-Strike 2 a Counter-Strike 2 b Server", "a"},
        {"Counter-Strike 2  Server", std::nullopt},
        {"Counter-Strike 2 ", std::nullopt},
        {"Counter-Strike2 eu Server", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, region] : cases) EXPECT_EQ(region_from_server_name(name), region) << name;
}

TEST(DemoHeader, WalksTheFramesOfADecompressedPrefix) {
    struct Case {
        const char* what;
        std::string compressed;
        std::optional<DemoHeaderInfo> expected;
    };
    const std::string junk(200, 'j');
    const Case cases[] = {
        {"header and players", bz2(good_demo()), kGoodInfo},
        {"header frame compressed too",
         bz2(demo({frame(1 | 64, snappy_of(file_header(kServerName, "de_nuke")))})),
         DemoHeaderInfo{"de_nuke", "eu_west", {}}},
        {"an empty map leaves the next header to be tried",
         bz2(demo({frame(1, file_header("none", "")), frame(1, file_header(kServerName, "de_inferno")),
                   frame(1, file_header("x", "de_dust2"))})),
         DemoHeaderInfo{"de_inferno", "eu_west", {}}},
        {"not players: xuid 0, no xuid, the base id, an empty or missing name",
         bz2(demo({frame(6, string_tables({player("zero", 0), player("none", std::nullopt),
                                           player("base", kSteamId64Base), player("", kAlice),
                                           player(std::nullopt, kAlice), player("bob", kBob)}))})),
         DemoHeaderInfo{std::nullopt, std::nullopt, {{kBob, "bob"}}}},
        {"a player record that does not decode is passed over",
         bz2(demo({frame(6, string_tables({player("\xff\xfe", kAlice), player("bob", kBob)}))})),
         DemoHeaderInfo{std::nullopt, std::nullopt, {{kBob, "bob"}}}},
        {"a Snappy block declaring more than 8 MiB is skipped",
         bz2(demo({frame(1, file_header(kServerName, "de_mirage")),
                   frame(6 | 64, ProtoWriter::varint(9u << 20) + std::string(40, 'a'))})),
         DemoHeaderInfo{"de_mirage", "eu_west", {}}},
        {"a frame running past the end ends the walk",
         bz2(demo({frame(1, file_header(kServerName, "de_mirage")),
                   ProtoWriter::varint(6) + ProtoWriter::varint(0) + ProtoWriter::varint(5000) + "short"})),
         DemoHeaderInfo{"de_mirage", "eu_west", {}}},
        {"a varint of five bytes with the top bit ends the walk",
         bz2(demo({std::string("\x80\x80\x80\x80\x80\x01", 6), frame(1, file_header(kServerName, "de_mirage"))})),
         std::nullopt},
        {"neither a map nor players", bz2(demo({frame(2, "x"), frame(1, file_header(kServerName, ""))})),
         std::nullopt},
        {"under 64 bytes", bz2(good_demo()).substr(0, 63), std::nullopt},
        {"wrong magic", bz2("PBDEMS1" + good_demo().substr(7)), std::nullopt},
        {"under 16 bytes decompressed", bz2(std::string("PBDEMS2\0abc", 11)) + junk, std::nullopt},
        {"not bzip2", junk, std::nullopt},
        {"a stream cut inside its first block", bz2(good_demo() + junk + junk).substr(0, 100), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_demo_prefix(c.compressed), c.expected) << c.what;
}

// A replay server that answers a range with 206, or ignores it.
struct ReplayServer {
    std::string body;
    bool honour_range = true;
    std::map<std::string, int> statuses;  // path -> error status
    LoopbackHttpServer server{[this](const SeenRequest& r) {
        if (auto it = statuses.find(r.path()); it != statuses.end()) return qivo::testing::reply(it->second, "gone");
        auto range = r.header("Range");
        if (honour_range && range && range->starts_with("bytes=0-")) {
            const auto last = std::stoull(range->substr(8));
            return qivo::testing::reply(206, body.substr(0, std::min<std::size_t>(body.size(), last + 1)));
        }
        return qivo::testing::reply(200, body);
    }};
};

TEST(DemoHeader, ReadsTheHeadOfAReplayByRange) {
    ReplayServer replay;
    replay.body = bz2(good_demo()) + std::string(2'000'000, 'p');
    auto info = read_demo_header(replay.server.url("/730_1.dem.bz2"));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, kGoodInfo);
    auto seen = replay.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Range"), "bytes=0-1572863");
    auto prefix = fetch_demo_prefix(replay.server.url("/730_1.dem.bz2"));
    ASSERT_TRUE(prefix && *prefix);
    EXPECT_EQ((*prefix)->size(), kDemoRangeBytes);

    replay.honour_range = false;
    prefix = fetch_demo_prefix(replay.server.url("/730_1.dem.bz2"));
    ASSERT_TRUE(prefix && *prefix) << "a server ignoring the range is cut";
    EXPECT_EQ((*prefix)->size(), kDemoReadCapBytes);
    info = read_demo_header(replay.server.url("/730_1.dem.bz2"));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, kGoodInfo);
}

TEST(DemoHeader, FailuresAndAddressesThatAreNotRead) {
    ReplayServer replay;
    replay.body = bz2(good_demo());
    replay.statuses = {{"/gone.dem", 404}, {"/removed.dem", 410}, {"/broken.dem", 500}};
    for (const char* path : {"/gone.dem", "/removed.dem"}) {
        auto info = read_demo_header(replay.server.url(path));
        ASSERT_TRUE(info) << path << ": " << info.error();
        EXPECT_FALSE(*info) << path;
    }
    auto broken = read_demo_header(replay.server.url("/broken.dem"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("demo header fetch failed: ")) << broken.error();
    const auto seen = replay.server.requests().size();
    const auto connections = replay.server.connections();

    // A local file with a good demo, and an FTP address on the replay
    // server's own port: neither is read.
    qivo::testing::TempDir dir;
    const auto local = dir.path() / "x.dem";
    std::ofstream(local, std::ios::binary) << bz2(good_demo());
    const std::string port = std::to_string(replay.server.port());
    for (const std::string& url : {"file://" + local.string(), std::string("file:///x.dem"),
                                  "ftp://127.0.0.1:" + port + "/x.dem", "//127.0.0.1:" + port + "/x.dem",
                                  std::string("")}) {
        auto info = read_demo_header(url);
        EXPECT_FALSE(info && *info) << url;
    }
    EXPECT_EQ(replay.server.requests().size(), seen);
    EXPECT_EQ(replay.server.connections(), connections) << "no connection for the other addresses";
    auto refused = read_demo_header("http://127.0.0.1:" + std::to_string(qivo::testing::closed_loopback_port()) + "/x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("demo header fetch failed: ")) << refused.error();
}

// A replay server that sends its head, then two bytes every quarter second
// for as long as the reader stays.
struct TricklingServer {
    qivo::testing::LoopbackServer server{[](int fd) {
        (void)qivo::testing::read_until(fd, "\r\n\r\n");
        std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 1000000\r\n\r\n";
        if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
        for (int i = 0; i < 400; ++i) {
            if (::send(fd, "BZ", 2, MSG_NOSIGNAL) < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }};
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/730_1.dem.bz2"; }
};

TEST(DemoHeader, ATricklingServerFailsTheReadAtItsOverallDeadlineOrWhenTheProgramQuits) {
    TricklingServer trickle;
    // The trickle keeps the no-progress limit from ever firing.
    auto slow = read_demo_header(trickle.url(), {}, std::chrono::milliseconds(1500));
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().starts_with("demo header fetch failed: ")) << slow.error();

    std::stop_source quit;
    auto reading = std::async(std::launch::async, [&] { return read_demo_header(trickle.url(), quit.get_token()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    quit.request_stop();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read outlived the stop";
    EXPECT_FALSE(reading.get());
}

class DemoPass : public testing::RatingDbTest {};

TEST_F(DemoPass, FillsTheNewestSyncedMatchesWithoutAMap) {
    constexpr std::int64_t kNow = 1'700'000'000;
    ReplayServer replay;
    replay.body = bz2(good_demo());
    replay.statuses = {{"/m2.dem", 404}};

    std::vector<stats::ScoreboardPlayer> lines(2);
    lines[0].account_id = 1002;
    lines[0].steam_id64 = std::to_string(kBob);
    lines[0].name = "old";
    lines[1].account_id = 77;
    lines[1].steam_id64 = "76561197960265805";
    lines[1].name = "keeps";
    const std::string board = stats::scoreboard_to_json(lines);
    auto synced = [&](int n, std::int64_t age) {
        testing::Row r{.map = "", .started_at = kNow - age, .source = "sync"};
        r.demo_url = replay.server.url("/m" + std::to_string(n) + ".dem");
        return r;
    };
    std::vector<std::int64_t> ids;
    for (int n = 1; n <= 10; ++n) {
        auto r = synced(n, 1'000 * n);
        if (n == 1) r.scoreboard = board;
        if (n == 3) r.scoreboard = "not a scoreboard";
        ids.push_back(insert(r));
    }
    auto old = synced(11, kDemoPassMaxAgeSecs + 1);
    insert(old);
    auto live = synced(12, 10);
    live.source = "gsi";
    insert(live);
    auto mapped = synced(13, 10);
    mapped.map = "de_nuke";
    insert(mapped);
    auto no_url = synced(14, 10);
    no_url.demo_url = "";
    insert(no_url);
    const auto limit_edge = insert(synced(15, kDemoPassMaxAgeSecs));  // just inside, but beyond the 8 newest

    backfill_demo_details(db(), 8, stats::testing::ClockAt(kNow));

    std::vector<std::string> paths;
    for (const auto& r : replay.server.requests()) paths.push_back(r.path());
    EXPECT_EQ(paths, (std::vector<std::string>{"/m1.dem", "/m2.dem", "/m3.dem", "/m4.dem", "/m5.dem", "/m6.dem",
                                               "/m7.dem", "/m8.dem"}));
    auto column = [&](std::string_view name, std::int64_t id) {
        auto lock = db().lock();
        auto stmt = lock->prepare("SELECT " + std::string(name) + " FROM matches WHERE id = ?1");
        EXPECT_TRUE(stmt->bind_all(id));
        EXPECT_TRUE(*stmt->step());
        return *stmt->row().opt_text(0);
    };
    EXPECT_EQ(column("map", ids[0]), "de_mirage");
    EXPECT_EQ(column("region", ids[0]), "eu_west");
    auto renamed = stats::parse_scoreboard(*column("scoreboard", ids[0]));
    ASSERT_TRUE(renamed);
    EXPECT_EQ((*renamed)[0].name, "bob") << "renamed by account id";
    EXPECT_EQ((*renamed)[1].name, "keeps");
    EXPECT_EQ(column("map", ids[1]), "") << "404: untouched";
    EXPECT_EQ(column("region", ids[1]), std::nullopt);
    EXPECT_EQ(column("map", ids[2]), "de_mirage");
    EXPECT_EQ(column("region", ids[2]), "eu_west");
    EXPECT_EQ(column("scoreboard", ids[2]), "not a scoreboard") << "an unreadable scoreboard is kept";
    EXPECT_EQ(column("map", ids[8]), "") << "beyond the 8 newest";
    EXPECT_EQ(column("map", limit_edge), "");
}

}  // namespace
}  // namespace qivo::sync
