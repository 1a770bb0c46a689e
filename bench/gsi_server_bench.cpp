// Game-state posts per second through the real server on loopback, one
// keep-alive connection, a spectator-sized post (ten players with their
// weapons and positions, about 15 KB), with the states the program
// registers (highlights, roster, streaming, the overlay hub without a page),
// beside one parse of the same body by the program's own reader (the
// reference) and by nlohmann's. The server run also times that reference
// itself, between its posts (after every fourth answer, the body just
// answered), so that both are timed under the same state of the machine,
// and reports a post's median wall time, from its send to its answer, as a
// multiple of the reference's median ("x_parse_json"; "x_parse_json_mean"
// for the mean post). Beside it, the same against the median of 201 parses
// of one body in a row before the posts ("x_parse_json_loop"): a loop that
// repeats one text reads it faster than a parse between other work does, by
// up to 1.7 times on some runs and not on others. For what the round trip
// itself costs, the run also times the same bytes to a path the server does
// not serve ("not_found_us": its HTTP reading and writing alone) and to a
// bare peer on loopback ("bare_loopback_us"). A second run measures the
// game's posts while other connections keep posting large bodies without
// the token.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/app.hpp"
#include "bench_temp_dir.hpp"
#include "core/json_parse.hpp"
#include "game/gsi_server.hpp"
#include "game/highlight_log.hpp"
#include "game/http_server.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/game_wiring.hpp"
#include "scout/roster_state.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// One post of a spectator's stream after 24 rounds of a match on one map,
// `tick` posts into the round: the clock, the positions, the ammo and the
// countdown move on, the scores stay (as they do between round ends, where
// the game posts several times a second).
std::string realistic_post(const std::string& token, int tick) {
    constexpr int round = 24;
    // Members in the order the game writes them, not sorted.
    ordered_json post;
    post["provider"] = {{"name", "Counter-Strike 2"}, {"appid", 730}, {"version", 14000},
                        {"steamid", "76561198000000001"}, {"timestamp", 1700000000 + tick}};
    post["map"] = {{"mode", "competitive"}, {"name", "de_mirage"}, {"phase", "live"}, {"round", round},
                   {"team_ct", {{"score", round / 2}, {"consecutive_round_losses", 0}, {"timeouts_remaining", 1}}},
                   {"team_t", {{"score", round - round / 2}, {"consecutive_round_losses", 1}, {"timeouts_remaining", 1}}},
                   {"num_matches_to_win_series", 0}};
    ordered_json round_wins = ordered_json::object();
    for (int r = 1; r <= round; ++r) round_wins[std::to_string(r)] = r % 2 ? "ct_win_elimination" : "t_win_bomb";
    post["map"]["round_wins"] = round_wins;
    post["round"] = {{"phase", "live"}};
    ordered_json weapons;
    weapons["weapon_0"] = {{"name", "weapon_knife"}, {"paintkit", "default"}, {"type", "Knife"}, {"state", "holstered"}};
    weapons["weapon_1"] = {{"name", "weapon_glock"}, {"paintkit", "default"}, {"type", "Pistol"}, {"ammo_clip", 20},
                           {"ammo_clip_max", 20}, {"ammo_reserve", 120}, {"state", "holstered"}};
    weapons["weapon_2"] = {{"name", "weapon_ak47"}, {"paintkit", "cu_ak47_asiimov"}, {"type", "Rifle"},
                           {"ammo_clip", 30 - tick % 30}, {"ammo_clip_max", 30}, {"ammo_reserve", 90}, {"state", "active"}};
    post["player"] = {{"steamid", "76561198000000001"}, {"name", "player"}, {"observer_slot", 1}, {"team", "T"},
                      {"activity", "playing"},
                      {"match_stats", {{"kills", 12}, {"assists", 3}, {"deaths", 9}, {"mvps", 2}, {"score", 30}}},
                      {"state", {{"health", 100}, {"armor", 100}, {"helmet", true}, {"flashed", 0}, {"smoked", 0},
                                 {"burning", 0}, {"money", 3250}, {"round_kills", round % 3}, {"round_killhs", 1},
                                 {"equip_value", 4700}}},
                      {"weapons", weapons}};
    ordered_json all;
    for (int i = 0; i < 10; ++i) {
        std::string steamid = "7656119800000000";
        steamid += std::to_string(i);
        ordered_json player_weapons;
        player_weapons["weapon_0"] = {{"name", "weapon_knife_t"}, {"paintkit", "default"}, {"type", "Knife"},
                                      {"state", "holstered"}};
        player_weapons["weapon_1"] = {{"name", "weapon_glock"}, {"paintkit", "default"}, {"type", "Pistol"},
                                      {"ammo_clip", 20}, {"ammo_clip_max", 20}, {"ammo_reserve", 120},
                                      {"state", "holstered"}};
        player_weapons["weapon_2"] = {{"name", "weapon_ak47"}, {"paintkit", "cu_ak47_asiimov"}, {"type", "Rifle"},
                                      {"ammo_clip", 30 - (i + tick) % 30}, {"ammo_clip_max", 30}, {"ammo_reserve", 90},
                                      {"state", "active"}};
        player_weapons["weapon_3"] = {{"name", "weapon_flashbang"}, {"paintkit", "default"}, {"type", "Grenade"},
                                      {"ammo_reserve", 1}, {"state", "holstered"}};
        player_weapons["weapon_4"] = {{"name", "weapon_smokegrenade"}, {"paintkit", "default"}, {"type", "Grenade"},
                                      {"ammo_reserve", 1}, {"state", "holstered"}};
        player_weapons["weapon_5"] = {{"name", "weapon_hegrenade"}, {"paintkit", "default"}, {"type", "Grenade"},
                                      {"ammo_reserve", 1}, {"state", "holstered"}};
        all[steamid] = {
            {"name", "player_" + std::string(1, static_cast<char>('a' + i))}, {"observer_slot", i},
            {"team", i < 5 ? "T" : "CT"},
            {"match_stats", {{"kills", i}, {"assists", 1}, {"deaths", 2}, {"mvps", 0}, {"score", 2 * i}}},
            {"state", {{"health", 100}, {"armor", 100}, {"helmet", true}, {"flashed", 0}, {"smoked", 0},
                       {"burning", 0}, {"money", 800 + 100 * i}, {"round_kills", 0}, {"round_killhs", 0},
                       {"round_totaldmg", 0}, {"equip_value", 1000}}},
            {"position", "-1234.56, 567.89, " + std::to_string(tick * 10 + i) + ".00"},
            {"forward", "0.71, -0.70, -0.02"},
            {"weapons", player_weapons}};
    }
    ordered_json grenades;
    for (int g = 0; g < 10; ++g)
        grenades[std::to_string(100 + g)] = {{"owner", "7656119800000000" + std::to_string(g)},
                                            {"position", "100.00, 200.00, 300.00"},
                                            {"velocity", "10.00, 20.00, 30.00"}, {"lifetime", "1.2"},
                                            {"type", g % 2 ? "smoke" : "flashbang"}};
    post["grenades"] = grenades;
    post["phase_countdowns"] = {{"phase", "live"}, {"phase_ends_in", std::to_string(100 - tick) + ".3"}};
    post["bomb"] = {{"state", "carried"}, {"position", "-1000.00, 500.00, -100.00"},
                    {"player", "76561198000000003"}};
    post["allplayers"] = all;
    post["previously"] = {{"player", {{"state", {{"money", 3000}}}}}};
    post["auth"] = {{"token", token}};
    return post.dump();
}

double median(std::vector<double> times) {
    if (times.empty()) return 0;
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

// The time of one parse of `body` by the program's reader.
double parse_json_seconds(std::string_view body) {
    const auto start = std::chrono::steady_clock::now();
    auto parsed = qivo::parse_json(body);
    benchmark::DoNotOptimize(parsed);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends `request` on `sock` and reads until the end of the answer's head
// (the answers here have no body); the wall time, or a negative one when
// the connection closed.
double round_trip_seconds(int sock, std::string_view request) {
    char buf[4096];
    const auto sent = std::chrono::steady_clock::now();
    (void)!::send(sock, request.data(), request.size(), 0);
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        if (n <= 0) return -1;
        head.append(buf, static_cast<std::size_t>(n));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
}

int connect_loopback(std::uint16_t port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// The median round trip of `request` to a bare peer on loopback: a thread
// that reads a request's bytes and writes a bodiless answer, no HTTP and no
// event loop, what any server on this machine pays at least.
double bare_round_trip_seconds(const std::string& request, int count) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener);
        return 0;
    }
    std::thread peer([listener, size = request.size()] {
        const int conn = ::accept(listener, nullptr, nullptr);
        if (conn < 0) return;
        int one = 1;
        ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        static constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        std::vector<char> buf(64 * 1024);
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = ::recv(conn, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            for (got += static_cast<std::size_t>(n); got >= size; got -= size)
                (void)!::send(conn, kAnswer.data(), kAnswer.size(), 0);
        }
        ::close(conn);
    });
    std::vector<double> times;
    const int sock = connect_loopback(ntohs(addr.sin_port));
    for (int n = 0; sock >= 0 && n < count; ++n) {
        const double took = round_trip_seconds(sock, request);
        if (took < 0) break;
        times.push_back(took);
    }
    if (sock >= 0) ::close(sock);
    ::shutdown(listener, SHUT_RDWR);
    peer.join();
    ::close(listener);
    return median(std::move(times));
}

void BM_GsiPostsThroughServer(benchmark::State& state) {
    qivo::bench::BenchTempDir dir(state, "gsi-server-bench");
    if (!dir) return;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // As in the program: no record of events, and the states its set-up
    // registers before the server starts.
    qivo::platform::HeadlessShell shell("app.qivo", false, 0);
    qivo::app::App app(shell, *qivo::web::generate_context());
    qivo::program::wire_game(app);
    app.states().put(std::make_shared<qivo::game::HighlightState>());
    app.states().put(std::make_shared<qivo::scout::RosterState>());
    app.states().put(qivo::streaming::engine::streaming_state_new(app.clock()));
    auto obs = std::make_shared<qivo::streaming::obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    app.states().put(obs);
    auto fd = qivo::game::bind_gsi_listener(0, false);
    std::uint16_t port = *qivo::game::local_port(*fd);
    auto gsi = std::make_shared<qivo::game::GsiShared>("0123456789abcdef0123456789abcdef", port, false, port);
    app.states().put(gsi);
    (void)qivo::game::spawn_gsi_server(app, gsi, *fd, qivo::program::local_route_groups(app, {obs, nullptr, nullptr}));

    const int sock = connect_loopback(port);
    if (sock < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<std::string> requests;
    std::vector<std::size_t> body_at;  // where each request's body begins
    // One round's posts, over and over: the scores never fall, so the
    // roster never takes a post for the start of another match.
    for (int tick = 0; tick < 24; ++tick) {
        std::string body = realistic_post(gsi->token, tick);
        std::string req = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n";
        body_at.push_back(req.size());
        requests.push_back(req + body);
    }
    // The same parse over and over before the posts, for the figure beside.
    std::vector<double> looped;
    for (int n = 0; n < 201; ++n) looped.push_back(parse_json_seconds(std::string_view(requests[0]).substr(body_at[0])));
    const double loop_reference = median(std::move(looped));
    std::size_t i = 0;
    std::vector<double> times, references;
    times.reserve(1 << 16);
    references.reserve(1 << 14);
    double posting = 0;  // the posts' summed time, for the mean
    for (auto _ : state) {
        const std::size_t at = i++ % requests.size();
        const std::string& req = requests[at];
        // The answer is a bodiless 200.
        const double took = round_trip_seconds(sock, req);
        if (took < 0) {
            state.SkipWithError("connection closed");
            break;
        }
        times.push_back(took);
        posting += took;
        if (i % 4 == 0) references.push_back(parse_json_seconds(std::string_view(req).substr(body_at[at])));
    }
    // What the same bytes cost without the game's route: the server's HTTP
    // reading and writing alone (a 404 for a path it does not serve), and a
    // bare peer's round trip.
    std::vector<double> unrouted;
    std::string not_found = requests[0];
    not_found.replace(0, 6, "POST /no-such-route");
    for (int n = 0; n < 500; ++n) {
        const double took = round_trip_seconds(sock, not_found);
        if (took < 0) break;
        unrouted.push_back(took);
    }
    const double bare = bare_round_trip_seconds(requests[0], 500);
    if (references.empty()) references.push_back(parse_json_seconds(std::string_view(requests[0]).substr(body_at[0])));
    const double reference = median(std::move(references));
    const double mean = posting / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    // The post's median against the reference's median; the mean (which a
    // single stall of the machine moves) beside it.
    const double per_post = median(std::move(times));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["post_bytes"] = static_cast<double>(requests[0].size());
    state.counters["parse_json_us"] = reference * 1e6;
    state.counters["post_us"] = per_post * 1e6;
    state.counters["x_parse_json"] = per_post / reference;
    state.counters["x_parse_json_mean"] = mean / reference;
    state.counters["not_found_us"] = median(std::move(unrouted)) * 1e6;
    state.counters["bare_loopback_us"] = bare * 1e6;
    state.counters["parse_json_loop_us"] = loop_reference * 1e6;
    state.counters["x_parse_json_loop"] = per_post / loop_reference;
    ::close(sock);
    app.shutdown();
}
BENCHMARK(BM_GsiPostsThroughServer)->UseRealTime();

// The game's small posts on one keep-alive connection while six other
// connections post 2 MiB bodies without the token, again and again (each
// read, then refused 403 without being parsed): the game's median and 99th
// percentile round trip, beside the 99th percentile of 200 of the same posts
// just before, without the large ones ("x_quiet_p99": what the large posts
// cost the game).
void BM_GsiPostsBesideLargeTokenlessPosts(benchmark::State& state) {
    qivo::bench::BenchTempDir dir(state, "gsi-server-large-bench");
    if (!dir) return;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    qivo::platform::HeadlessShell shell("app.qivo", false, 0);
    qivo::app::App app(shell, *qivo::web::generate_context());
    const std::string token = "0123456789abcdef0123456789abcdef";
    auto fd = qivo::game::bind_gsi_listener(0, false);
    const std::uint16_t port = *qivo::game::local_port(*fd);
    auto gsi = std::make_shared<qivo::game::GsiShared>(token, port, false, port);
    app.states().put(gsi);
    (void)qivo::game::spawn_gsi_server(app, gsi, *fd, {});
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: ";
    const auto request = [&](const std::string& body) { return head + std::to_string(body.size()) + "\r\n\r\n" + body; };
    // 2 MiB of JSON that a parser would have to read value by value.
    std::string junk = "{\"pad\":[";
    while (junk.size() < (2u << 20) - 8) junk += "1,";
    junk += "1]}";
    const std::string large = request(junk);
    const int sock = connect_loopback(port);
    if (sock < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    int round = 0;
    const auto game_post = [&] {
        return round_trip_seconds(
            sock, request(R"({"auth":{"token":")" + token + R"("},"map":{"round":)" + std::to_string(++round) + "}}"));
    };
    const auto p99 = [](std::vector<double> times) {
        if (times.empty()) return 0.0;
        std::sort(times.begin(), times.end());
        return times[std::min(times.size() - 1, times.size() * 99 / 100)];
    };
    std::vector<double> quiet;
    for (int n = 0; n < 200; ++n) quiet.push_back(game_post());

    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> refused{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 6; ++i)
        senders.emplace_back([&] {
            while (!stop) {
                const int s = connect_loopback(port);
                if (s < 0) continue;
                if (round_trip_seconds(s, large) >= 0) ++refused;
                ::close(s);
            }
        });
    std::vector<double> times;
    times.reserve(1 << 14);
    for (auto _ : state) {
        const double took = game_post();
        if (took < 0) {
            state.SkipWithError("connection closed");
            break;
        }
        times.push_back(took);
    }
    stop = true;
    for (auto& t : senders) t.join();
    const double quiet_p99 = p99(std::move(quiet));
    const double busy_p99 = p99(times);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["post_us"] = median(std::move(times)) * 1e6;
    state.counters["p99_us"] = busy_p99 * 1e6;
    state.counters["quiet_p99_us"] = quiet_p99 * 1e6;
    state.counters["x_quiet_p99"] = quiet_p99 > 0 ? busy_p99 / quiet_p99 : 0;
    state.counters["large_refused"] = static_cast<double>(refused.load());
    ::close(sock);
    app.shutdown();
}
BENCHMARK(BM_GsiPostsBesideLargeTokenlessPosts)->UseRealTime();

// One parse of the same body by the program's reader, the yardstick for
// the server's cost per post.
void BM_ParseJsonOfThePost(benchmark::State& state) {
    const std::string body = realistic_post("0123456789abcdef0123456789abcdef", 0);
    for (auto _ : state) {
        auto parsed = qivo::parse_json(body);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["post_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseJsonOfThePost);

// The same by nlohmann's reader, for comparison.
void BM_ParseOfThePost(benchmark::State& state) {
    const std::string body = realistic_post("0123456789abcdef0123456789abcdef", 0);
    for (auto _ : state) {
        auto parsed = json::parse(body);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["post_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseOfThePost);

}  // namespace
