// Game-state posts per second through the real server on loopback, one
// keep-alive connection, a spectator-sized post (ten players with their
// weapons and positions, about 15 KB), with the states the program
// registers (highlights, roster, streaming, the overlay hub without a page),
// beside one parse of the same body by the program's own reader (the
// reference) and by nlohmann's. The server run also times that reference
// itself, before its posts, and reports a post's median wall time as a
// multiple of the reference's median ("x_parse_json"; "x_parse_json_mean"
// for the mean post).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "streaming/obs/obs_hub.hpp"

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

// The median time of one parse of `body` by the program's reader.
double parse_json_seconds(const std::string& body) {
    std::vector<double> times;
    for (int i = 0; i < 201; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto parsed = qivo::parse_json(body);
        benchmark::DoNotOptimize(parsed);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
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

    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<std::string> requests;
    // One round's posts, over and over: the scores never fall, so the
    // roster never takes a post for the start of another match.
    for (int tick = 0; tick < 24; ++tick) {
        std::string body = realistic_post(gsi->token, tick);
        requests.push_back("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body);
    }
    const double reference = parse_json_seconds(realistic_post(gsi->token, 0));
    char buf[4096];
    std::size_t i = 0;
    std::vector<double> times;
    times.reserve(1 << 16);
    const auto started = std::chrono::steady_clock::now();
    auto last = started;
    for (auto _ : state) {
        const std::string& req = requests[i++ % requests.size()];
        (void)!::send(sock, req.data(), req.size(), 0);
        // The answer is a bodiless 200; read until the end of its head.
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            if (n <= 0) {
                state.SkipWithError("connection closed");
                break;
            }
            head.append(buf, static_cast<std::size_t>(n));
        }
        const auto now = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(now - last).count());
        last = now;
    }
    const double mean = std::chrono::duration<double>(last - started).count() /
                        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    // The post's median against the reference's median; the mean (which a
    // single stall of the machine moves) beside it.
    const double per_post = median(std::move(times));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["post_bytes"] = static_cast<double>(requests[0].size());
    state.counters["parse_json_us"] = reference * 1e6;
    state.counters["post_us"] = per_post * 1e6;
    state.counters["x_parse_json"] = per_post / reference;
    state.counters["x_parse_json_mean"] = mean / reference;
    ::close(sock);
    app.shutdown();
}
BENCHMARK(BM_GsiPostsThroughServer)->UseRealTime();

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
