#pragma once
// The world a sync runs in, for the sync run, the share-code walk and the
// close-sync loop: the program's commands on a headless shell with a temp
// data folder and a real stats.db; Steam "running" (a copy of sleep named
// steam.exe); the fake sync helper as the Game Coordinator, scripted by
// files; a loopback Steam Web API and a loopback replay server; a saved
// Game Coordinator hello, so the ranking needs no child.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/process.hpp"
#include "platform/registry.hpp"
#include "platform/settings_store.hpp"
#include "steam/steam_api.hpp"
#include "stats/stats_db.hpp"
#include "support/demo_bytes.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/loopback_server.hpp"
#include "support/named_process.hpp"
#include "support/process.hpp"
#include "support/proto_writer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "sync/match_source.hpp"
#include "sync_process/fake_steam.hpp"
#include "support/build_paths.hpp"

namespace qivo::sync::testing {

namespace fs = std::filesystem;
using qivo::testing::ProtoWriter;
using qivo::testing::ScopedEnv;
using qivo::testing::TempDir;
using qivo::testing::write_file;

inline constexpr std::uint64_t kAccountBase = 76561197960265728ull;
inline constexpr const char* kApiKey = "K3Y+secret/1";
inline constexpr const char* kAuthCode = "AAAA-BBBBB-CC&C";
inline constexpr const char* kSelfId = "76561197960265834";

inline std::string steam_id_of(std::uint32_t account) { return std::to_string(kAccountBase + account); }

using qivo::testing::NamedProcess;

// A replay whose header names the map and the server.
inline std::string replay_of(std::string_view map) {
    using namespace qivo::testing;
    return bz2(demo_container(
        {demo_frame(1, demo_file_header("Valve Counter-Strike 2 eu_west Server (srcds042)", map))}));
}

struct SyncWorld {
    TempDir data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path().c_str()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", data.path().c_str()};
    ScopedEnv record{"QIVO_FAKE_HELPER_RECORD", (data / "helper.txt").c_str()};
    ScopedEnv output{"QIVO_FAKE_HELPER_OUTPUT", (data / "list.bin").c_str()};
    ScopedEnv per_match{"QIVO_FAKE_HELPER_OUTPUT_DIR", (data / "matches").c_str()};
    ScopedEnv exits{"QIVO_FAKE_HELPER_EXITS", (data / "exits.txt").c_str()};
    ScopedEnv exit_code{"QIVO_FAKE_HELPER_EXIT", nullptr};
    ScopedEnv sleep_ms{"QIVO_FAKE_HELPER_SLEEP_MS", nullptr};
    ScopedEnv hello{"QIVO_GC_HELLO", (data / "hello.bin").c_str()};
    ScopedEnv cooldown{"QIVO_GC_RESOLVE_COOLDOWN_SECS", nullptr};

    // The Steam Web API: player summaries for every id asked, and the next
    // share code from `next_codes` (a code absent there answers 202).
    std::mutex mu;
    std::map<std::string, qivo::testing::Reply> next_codes;
    qivo::testing::LoopbackHttpServer steam_api{[this](const qivo::testing::SeenRequest& r) {
        if (r.path() == "/ISteamUser/GetPlayerSummaries/v2/") {
            nlohmann::json players = nlohmann::json::array();
            const std::string asked = r.query_value("steamids").value_or("");
            for (std::string_view ids = asked; !ids.empty();) {
                const auto comma = ids.find(',');
                const std::string id(ids.substr(0, comma));
                players.push_back({{"steamid", id}, {"personaname", "p" + id.substr(14)},
                                   {"avatarfull", "https://avatars.example/" + id + ".jpg"}});
                ids = comma == std::string_view::npos ? std::string_view() : ids.substr(comma + 1);
            }
            return qivo::testing::reply(200, nlohmann::json{{"response", {{"players", players}}}}.dump());
        }
        if (r.path() == "/ICSGOPlayers_730/GetNextMatchSharingCode/v1/") {
            std::lock_guard lock(mu);
            auto it = next_codes.find(r.query_value("knowncode").value_or(""));
            if (it != next_codes.end()) return it->second;
            return qivo::testing::reply(202, "");
        }
        return qivo::testing::reply(404, "");
    }};
    // Replays by path.
    std::map<std::string, std::string> replays;
    qivo::testing::LoopbackHttpServer replay_server{[this](const qivo::testing::SeenRequest& r) {
        auto it = replays.find(r.path());
        if (it == replays.end()) return qivo::testing::reply(404, "");
        return qivo::testing::reply(206, it->second);
    }};

    std::shared_ptr<platform::HeadlessRegistry> registry = std::make_shared<platform::HeadlessRegistry>();
    std::optional<NamedProcess> steam;
    qivo::testing::DispatchFixture fx;
    std::shared_ptr<stats::StatsDb> db;

    // `clock`: the program's clock (the real one when none).
    explicit SyncWorld(Clock* clock = nullptr) {
        if (clock) fx.app = std::make_unique<app::App>(fx.shell, web::AppContext{}, *clock);
        fs::create_directories(data / "matches");
        write_file(data / "hello.bin", premier_hello(15234, -12.5f));
        registry->set(platform::Hive::CurrentUser, "Software\\Valve\\Steam\\ActiveProcess", "ActiveUser",
                      std::uint32_t{kSelfAccount});
        steam::set_steam_api_base(steam_api.url(""));
        set_settings({{"steam", {{"apiKey", kApiKey}, {"steamId", kSelfId}}},
                      {"integrations", {{"matchAuthCode", kAuthCode}, {"knownShareCode", kStartCode}}},
                      {"syncSource", "gc"}});
        auto opened = stats::open_stats_db(data.path());
        EXPECT_TRUE(opened) << opened.error();
        db = *opened;
        fx.app->states().put(db);
        auto reg = registry;
        fx.app->states().put(std::make_shared<SidecarResolver>(SidecarResolver{[reg](app::App& app) {
            SidecarSystem system;
            system.registry = reg;
            system.clock = &app.clock();
            return std::unique_ptr<MatchSource>(
                std::make_unique<GcSidecarSource>(fs::path(QIVO_FAKE_SYNC_HELPER), std::move(system)));
        }}));
        fx.app->states().put(std::make_shared<SyncManager>(resolve_gc_sidecar(*fx.app)));
        fx.install();
        steam.emplace("steam.exe");
    }
    ~SyncWorld() { steam::set_steam_api_base(std::string(steam::kSteamApiDefaultBase)); }

    static constexpr const char* kStartCode = "CSGO-aaaaa-bbbbb-ccccc-ddddd-eeeee";

    fs::path operator/(const std::string& name) const { return data / name; }

    void set_settings(const nlohmann::json& values) {
        auto store = platform::open_settings_store(fx.shell);
        ASSERT_TRUE(store) << store.error();
        for (auto it = values.begin(); it != values.end(); ++it) (*store)->set(it.key(), it.value());
        ASSERT_TRUE((*store)->save());
    }
    nlohmann::json setting(const std::string& key) {
        auto store = platform::open_settings_store(fx.shell);
        return store ? (*store)->get(key).value_or(nullptr) : nullptr;
    }

    // The helper lists these matches (recent list) ...
    void helper_lists(const std::vector<MatchSpec>& matches) { write_file(data / "list.bin", match_list(matches)); }
    // ... and gives this match for its match id.
    void helper_has(const MatchSpec& m) {
        write_file(data / "matches" / (std::to_string(m.match_id) + ".bin"), match_list({m}));
    }
    // The exit codes of the next helper runs, in order.
    void helper_exits(const std::string& codes) { write_file(data / "exits.txt", codes); }
    // The extra arguments of each helper run, in order.
    std::vector<std::vector<std::string>> helper_runs() {
        std::vector<std::vector<std::string>> runs;
        for (const auto& line : lines_of(data / "helper.txt")) {
            if (line.starts_with("pid ")) runs.emplace_back();
            if (line.starts_with("arg ") && !runs.empty()) runs.back().push_back(line.substr(4));
        }
        for (auto& run : runs)
            if (!run.empty()) run.erase(run.begin());  // the output file
        return runs;
    }

    std::string replay_url(const std::string& path, std::string_view map) {
        replays[path] = replay_of(map);
        return replay_server.url(path);
    }

    // Events named `name`, payloads parsed.
    std::vector<nlohmann::json> events(std::string_view name) const {
        std::vector<nlohmann::json> out;
        for (const auto& e : fx.shell.events())
            if (e.event == name) out.push_back(nlohmann::json::parse(e.payload));
        return out;
    }
    // The last event named `name`, parsed; a test failure (and null) when
    // none was emitted.
    nlohmann::json last_event(std::string_view name) const {
        auto all = events(name);
        if (all.empty()) {
            ADD_FAILURE() << "no \"" << name << "\" event was emitted";
            return nlohmann::json();
        }
        return all.back();
    }
    std::vector<std::string> event_names(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& e : fx.shell.events())
            if (e.event.starts_with(prefix)) out.push_back(e.event);
        return out;
    }

    // One query's rows as JSON arrays of their columns.
    std::vector<nlohmann::json> rows(const std::string& sql) {
        std::vector<nlohmann::json> out;
        auto lock = db->lock();
        auto stmt = lock->prepare(sql);
        EXPECT_TRUE(stmt) << stmt.error();
        if (!stmt) return out;
        auto walked = stmt->for_each_row([&](const SqliteRow& row) {
            nlohmann::json cols = nlohmann::json::array();
            for (int i = 0; i < row.column_count(); ++i) {
                switch (row.type(i)) {
                    case SqlType::Integer: cols.push_back(row.raw_int64(i)); break;
                    case SqlType::Real: cols.push_back(row.raw_double(i)); break;
                    case SqlType::Null: cols.push_back(nullptr); break;
                    default: cols.push_back(std::string(row.raw_text(i)));
                }
            }
            out.push_back(std::move(cols));
        });
        EXPECT_TRUE(walked) << walked.error();
        return out;
    }
    void exec(const std::string& sql) {
        auto lock = db->lock();
        auto st = lock->exec(sql);
        ASSERT_TRUE(st) << st.error();
    }
};

}  // namespace qivo::sync::testing
