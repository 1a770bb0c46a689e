#include "app/settings_store_guard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "app/network_commands.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/obs/obs_ws_settings.hpp"
#include "support/temp_dir.hpp"

namespace qivo::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string pretty(std::string_view compact) { return json::parse(compact).dump(2); }

// The manual clock, counting the sleeps begun on it, so that a driver can
// tell a new sleep from the one it has just ended.
class SteppedClock final : public Clock {
public:
    Instant now() const override { return inner.now(); }
    WallTime wall_now() const override { return inner.wall_now(); }
    bool sleep_until(Instant deadline, std::stop_token stop) override {
        ++begun;
        return inner.sleep_until(deadline, std::move(stop));
    }
    ManualClock inner;
    std::atomic<int> begun{0};
};

// Runs `body` on its own thread and moves the clock on by `step` each time
// the body sleeps on it, calling `before_step(n)` (n counted from 0) first.
// Returns the number of steps taken.
int run_on_clock(SteppedClock& clock, const std::function<void()>& body, Clock::Duration step,
                 const std::function<void(int)>& before_step = {}) {
    const int base = clock.begun.load();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    int steps = 0;
    while (!done) {
        if (clock.begun.load() - base <= steps || clock.inner.sleepers() == 0) {
            std::this_thread::yield();
            continue;
        }
        if (before_step) before_step(steps);
        ++steps;
        clock.inner.advance(step);
    }
    worker.join();
    return steps;
}

class StoreGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (tmp_.path() / "data").c_str(), 1);
        app_ = std::make_unique<App>(shell_, web::AppContext{}, clock_);
        dir_ = tmp_.path() / "data" / "app.qivo";
    }
    void TearDown() override { app_.reset(); }

    fs::path primary() const { return dir_ / "qivo.json"; }
    fs::path backup() const { return dir_ / "qivo.json.bak"; }

    // A fresh data folder holding the files given (nothing: no file).
    void lay_out(const std::optional<std::string>& primary_bytes, const std::optional<std::string>& backup_bytes) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (primary_bytes) write_file(primary(), *primary_bytes);
        if (backup_bytes) write_file(backup(), *backup_bytes);
    }

    // Runs the start-up guard with the clock driven; returns its stderr.
    std::string recover(int* steps = nullptr, const std::function<void(int)>& before_step = {}) {
        ::testing::internal::CaptureStderr();
        int n = run_on_clock(clock_, [&] { recover_settings_store(*app_); }, 100ms, before_step);
        if (steps) *steps = n;
        return ::testing::internal::GetCapturedStderr();
    }

    std::string refresh() {
        ::testing::internal::CaptureStderr();
        refresh_store_backup(*app_);
        return ::testing::internal::GetCapturedStderr();
    }

    testing::TempDir tmp_;
    fs::path dir_;
    SteppedClock clock_;
    platform::HeadlessShell shell_{"app.qivo"};
    std::unique_ptr<App> app_;
};

const std::string kWaiting =
    "Qivo store_guard: qivo.json present but unreadable — waiting for an in-flight write to settle (e.g. an update "
    "relaunch)…";
const std::string kGaveUp =
    "Qivo store_guard: qivo.json still unreadable after the settle window — falling back to backup if present";
const std::string kKeptAside =
    "Qivo store: qivo.json could not be read as settings; its previous contents were kept in qivo.json.unreadable "
    "before it was replaced";

struct RecoverCase {
    std::string name;
    std::optional<std::string> primary;  // nothing: no file
    std::optional<std::string> backup;
    int steps;                                  // 100 ms sleeps of the settle wait
    std::optional<std::string> primary_after;  // nothing: still no file
    std::optional<std::string> backup_after;
    std::vector<std::string> lines;
    std::optional<std::string> kept_aside = std::nullopt;  // qivo.json.unreadable
};

TEST_F(StoreGuardTest, RecoversThePairAtStartUp) {
    const std::string good = R"({"a":1,"b":{"c":"x"}})";
    const std::string with_active = R"({"a":1,"streamingActive":{"id":"p1"}})";
    const std::vector<RecoverCase> cases = {
        {"zero-byte primary, good backup", "", good, 30, pretty(good), pretty(good),
         {kWaiting, kGaveUp, "Qivo store_guard: qivo.json was missing/corrupt — restored 2 keys from backup"}},
        {"missing primary, good backup", std::nullopt, good, 0, pretty(good), pretty(good),
         {"Qivo store_guard: qivo.json was missing/corrupt — restored 2 keys from backup"}},
        {"missing primary keeps streamingActive in the restore", std::nullopt, with_active, 0, pretty(with_active),
         pretty(with_active), {"Qivo store_guard: qivo.json was missing/corrupt — restored 2 keys from backup"}},
        {"primary [] is unreadable", "[]", good, 30, pretty(good), pretty(good),
         {kWaiting, kGaveUp, kKeptAside, "Qivo store_guard: qivo.json was missing/corrupt — restored 2 keys from backup"},
         "[]"},
        {"primary null is unreadable", "null", good, 30, pretty(good), pretty(good),
         {kWaiting, kGaveUp, kKeptAside, "Qivo store_guard: qivo.json was missing/corrupt — restored 2 keys from backup"},
         "null"},
        {"half-written primary", R"({"a":1,"b":{)", good, 30, pretty(good), pretty(good),
         {kWaiting, kGaveUp, kKeptAside, "Qivo store_guard: qivo.json was missing/corrupt — restored 2 keys from backup"},
         R"({"a":1,"b":{)"},
        {"unreadable backup counts as absent", R"({"a":2})", "{", 0, R"({"a":2})", pretty(R"({"a":2})"), {}},
        {"good primary, no backup: the backup is seeded", R"({"z":[1,2],"a":true})", std::nullopt, 0,
         R"({"z":[1,2],"a":true})", "{\n  \"a\": true,\n  \"z\": [\n    1,\n    2\n  ]\n}", {}},
        {"good primary missing two keys", R"({"gsi":{"port":42775}})",
         R"({"hud":{"x":1},"gsi":{"port":1},"config":{"y":2},"streamingActive":{"id":"p"}})", 0,
         pretty(R"({"config":{"y":2},"gsi":{"port":42775},"hud":{"x":1}})"),
         pretty(R"({"config":{"y":2},"gsi":{"port":42775},"hud":{"x":1}})"),
         {R"(Qivo store_guard: refilled 2 missing key(s) from backup: ["config", "hud"])"}},
        {"only streamingActive missing: primary untouched, backup loses it", R"({"a":1})", with_active, 0,
         R"({"a":1})", pretty(R"({"a":1})"), {}},
        {"{} and no backup: nothing written", "{}", std::nullopt, 0, "{}", std::nullopt, {}},
        {"unreadable primary, no backup: left as it is", "{oops", std::nullopt, 30, "{oops", std::nullopt,
         {kWaiting, kGaveUp}},
        {"neither file", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out(c.primary, c.backup);

        int steps = -1;
        std::string err = recover(&steps);

        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(lines_of(err), c.lines);
        EXPECT_EQ(read_file(primary()), c.primary_after);
        EXPECT_EQ(read_file(backup()), c.backup_after);
        EXPECT_EQ(read_file(dir_ / "qivo.json.unreadable"), c.kept_aside);
        if (c.kept_aside) {
            EXPECT_EQ(mode_of(dir_ / "qivo.json.unreadable"), 0600u);
        }
        if (c.backup_after) {
            EXPECT_EQ(mode_of(backup()), 0600u);
        }
        if (c.primary_after && c.primary_after != c.primary) {
            EXPECT_EQ(mode_of(primary()), 0600u);
        }
    }
}

// A primary that is there but cannot be read at all (here a folder in its
// place; no read access does the same) is left alone, backup or not: its
// bytes could not be kept.
TEST_F(StoreGuardTest, PrimaryThatCannotBeReadIsNeverReplaced) {
    const std::string good = R"({"a":1})";
    lay_out(std::nullopt, good);
    fs::create_directories(primary() / "inside");
    int steps = -1;
    EXPECT_EQ(lines_of(recover(&steps)), std::vector<std::string>{kWaiting});
    EXPECT_EQ(steps, 30);
    EXPECT_TRUE(fs::is_directory(primary() / "inside"));
    EXPECT_EQ(read_file(backup()), good);
}

// A restore whose old bytes cannot be kept aside does not happen.
TEST_F(StoreGuardTest, RestoreWithoutRoomForTheOldBytesIsAbandoned) {
    lay_out("{cut", R"({"a":1})");
    fs::create_directories(dir_ / "qivo.json.unreadable");
    for (int n = 2; n <= 1000; ++n) fs::create_directories(dir_ / ("qivo.json.unreadable-" + std::to_string(n)));
    std::string err = recover();
    EXPECT_THAT(err, HasSubstr("Qivo store_guard: restore from backup failed: could not keep a copy of the unreadable "
                               "qivo.json"));
    EXPECT_EQ(read_file(primary()), "{cut");
}

TEST_F(StoreGuardTest, PrimaryTurningGoodDuringTheWaitEndsIt) {
    fs::create_directories(dir_);
    write_file(primary(), "");
    write_file(backup(), R"({"a":1,"hud":{"x":1}})");

    // A writer finishes the file while the guard waits: the fifth re-read
    // finds it good, and only the key it lacks comes from the backup.
    int steps = -1;
    std::string err = recover(&steps, [&](int n) {
        if (n == 4) write_file(primary(), R"({"a":2})");
    });

    EXPECT_EQ(steps, 5);
    EXPECT_EQ(lines_of(err), (std::vector<std::string>{
                                 kWaiting, R"(Qivo store_guard: refilled 1 missing key(s) from backup: ["hud"])"}));
    EXPECT_EQ(read_store_object(primary()), json::parse(R"({"a":2,"hud":{"x":1}})"));
    EXPECT_EQ(read_store_object(backup()), json::parse(R"({"a":2,"hud":{"x":1}})"));
}

TEST_F(StoreGuardTest, DataFolderBlockedByAFileIsMissingNotUnreadable) {
    fs::create_directories(dir_.parent_path());
    write_file(dir_, "not a folder");
    int steps = -1;
    std::string err = recover(&steps);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_file(dir_), "not a folder");
}

// Each write of the guard can fail on its own; the next step still runs.
TEST_F(StoreGuardTest, ReportsEachFailedWriteAndGoesOn) {
    struct Case {
        std::string name;
        std::optional<std::string> primary;
        std::string backup;
        std::string blocked;  // temporary file made impossible to create
        std::optional<std::string> primary_after;
        std::string backup_after;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"restore", std::nullopt, R"({"a":1})", ".qivo.json.tmp", std::nullopt, R"({"a":1})",
         "Qivo store_guard: restore from backup failed: Is a directory (os error 21)"},
        {"refill", R"({"a":1})", R"({"a":1,"b":2})", ".qivo.json.tmp", R"({"a":1})", pretty(R"({"a":1,"b":2})"),
         "Qivo store_guard: key-restore write failed: Is a directory (os error 21)"},
        {"seed", R"({"a":1})", "", ".qivo.json.bak.tmp", R"({"a":1})", "",
         "Qivo store_guard: backup seed/refresh failed: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / c.blocked);
        if (c.primary) write_file(primary(), *c.primary);
        write_file(backup(), c.backup);

        EXPECT_EQ(lines_of(recover()), std::vector<std::string>{c.line});
        EXPECT_EQ(read_file(primary()), c.primary_after);
        EXPECT_EQ(read_file(backup()), c.backup_after);
    }
}

TEST_F(StoreGuardTest, RefreshCopiesAGoodPrimaryUnlessItLostKeys) {
    struct Case {
        std::string name;
        std::optional<std::string> primary;
        std::optional<std::string> backup;
        std::optional<std::string> backup_after;
        std::string err;
    };
    const std::string protecting =
        "Qivo store_guard: primary is missing keys the backup still holds — NOT refreshing backup (protecting it)\n";
    const std::vector<Case> cases = {
        {"plain refresh", R"({"b":1,"a":2})", R"({"a":1})", pretty(R"({"a":2,"b":1})"), ""},
        {"no backup yet", R"({"a":1})", std::nullopt, pretty(R"({"a":1})"), ""},
        {"primary lost a key", R"({"a":1})", R"({"a":1,"hud":2})", R"({"a":1,"hud":2})", protecting},
        {"only streamingActive gone", R"({"a":3})", R"({"a":1,"streamingActive":2})", pretty(R"({"a":3})"), ""},
        {"unreadable backup is overwritten", R"({"a":1})", "{", pretty(R"({"a":1})"), ""},
        {"empty primary object", "{}", R"({"a":1})", R"({"a":1})", ""},
        {"unreadable primary", "", R"({"a":1})", R"({"a":1})", ""},
        {"missing primary", std::nullopt, R"({"a":1})", R"({"a":1})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out(c.primary, c.backup);
        std::string before = read_file(primary()).value_or("<none>");

        EXPECT_EQ(refresh(), c.err);
        EXPECT_EQ(read_file(backup()), c.backup_after);
        EXPECT_EQ(read_file(primary()).value_or("<none>"), before) << "the refresh never writes the primary";
    }
}

// A settings file from before sealing: every secret in the clear.
const std::string kPlainSecrets = R"({
  "lens": {"token": "not-a-sealed-value"},
  "network": {"proxyMode": "manual", "proxyUrl": "http://me:PROXY-PASS-1@127.0.0.1:3128"},
  "obsWs": {"host": "127.0.0.1", "port": 4455, "password": "OBS-PASS-1"},
  "streaming": {
    "discordWebhook": "https://discord.example/api/webhooks/1/WEBHOOK-1",
    "hubRelaySecret": "HUB-SECRET-1",
    "kick": {"accessToken": "KICK-ACCESS-1", "refreshToken": "KICK-REFRESH-1"},
    "telegram": {"id": "tg-1", "secret": "TELEGRAM-SECRET-1"},
    "twitchBot": {"accessToken": "BOT-ACCESS-1", "refreshToken": "BOT-REFRESH-1"},
    "twitchStreamer": {"accessToken": "STREAMER-ACCESS-1", "refreshToken": "STREAMER-REFRESH-1"}
  },
  "streamingConfig": {"giphy": {"apiKey": "GIPHY-KEY-1"}}
})";
const char* const kSecrets[] = {"PROXY-PASS-1",       "OBS-PASS-1",         "WEBHOOK-1",     "HUB-SECRET-1",
                                "KICK-ACCESS-1",      "KICK-REFRESH-1",     "TELEGRAM-SECRET-1",
                                "BOT-ACCESS-1",       "BOT-REFRESH-1",      "STREAMER-ACCESS-1",
                                "STREAMER-REFRESH-1", "GIPHY-KEY-1"};

class SealedCopies : public StoreGuardTest {
protected:
    void SetUp() override {
        StoreGuardTest::SetUp();
        platform::set_secret_sealer(std::make_shared<platform::KeyFileSealer>(tmp_.path() / "key" / "seal.key"));
    }
    void TearDown() override {
        platform::set_secret_sealer(nullptr);
        StoreGuardTest::TearDown();
    }
};

TEST_F(SealedCopies, NoCopyHoldsAPlainSecretAndEachReadsBackThroughItsFeature) {
    struct Case {
        const char* name;
        std::function<void()> run;
        bool writes_primary;
    };
    const Case cases[] = {
        {"seeded at start-up", [&] { recover(); }, false},
        {"refreshed", [&] { refresh(); }, false},
        {"restored from a plain backup",
         [&] {
             fs::remove(primary());
             recover();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier version's backup holds the same plain secrets.
        lay_out(kPlainSecrets, kPlainSecrets);
        c.run();
        auto copy = read_file(backup());
        ASSERT_TRUE(copy);
        for (const char* secret : kSecrets) EXPECT_THAT(*copy, Not(HasSubstr(secret)));
        EXPECT_THAT(*copy, HasSubstr("not-a-sealed-value")) << "what is no secret stays as it is";
        auto written = read_file(primary());
        ASSERT_TRUE(written);
        if (c.writes_primary) {
            for (const char* secret : kSecrets) EXPECT_THAT(*written, Not(HasSubstr(secret)));
        }
    }

    // The file restored from the sealed copy reads as the features wrote it.
    ASSERT_TRUE(fs::remove(primary()));
    recover();
    auto accounts = streaming::engine::read_streaming_store_key(*app_);
    ASSERT_TRUE(accounts) << accounts.error();
    EXPECT_EQ(accounts->twitch_streamer->access_token, "STREAMER-ACCESS-1");
    EXPECT_EQ(accounts->twitch_streamer->refresh_token, "STREAMER-REFRESH-1");
    EXPECT_EQ(accounts->twitch_bot->access_token, "BOT-ACCESS-1");
    EXPECT_EQ(accounts->twitch_bot->refresh_token, "BOT-REFRESH-1");
    EXPECT_EQ(accounts->kick->access_token, "KICK-ACCESS-1");
    EXPECT_EQ(accounts->kick->refresh_token, "KICK-REFRESH-1");
    EXPECT_EQ(accounts->discord_webhook, "https://discord.example/api/webhooks/1/WEBHOOK-1");
    EXPECT_EQ(accounts->telegram->secret, "TELEGRAM-SECRET-1");
    EXPECT_EQ(accounts->hub_relay_secret, "HUB-SECRET-1");
    EXPECT_EQ(streaming::obs::obs_get_ws_settings(*app_).password, "OBS-PASS-1");
    auto config = streaming::engine::load_streaming_config(*app_);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->giphy.api_key, "GIPHY-KEY-1");
    auto store = platform::open_settings_store(shell_);
    ASSERT_TRUE(store);
    auto network = network_config_from_stored((*store)->get("network").value_or(json()));
    ASSERT_TRUE(network);
    EXPECT_EQ(network->proxy_url, "http://me:PROXY-PASS-1@127.0.0.1:3128");
}

// However a page stores a secret (nested in a copy of its record, as an
// array or an object, the proxy password inside the address rather than
// through the network settings) neither the settings file nor its backup
// holds it in the clear, and the features still read what they read.
TEST_F(SealedCopies, WhateverPathWroteASecretNeitherFileHoldsItInTheClear) {
    struct Case {
        const char* name;
        std::string key, value;
        std::vector<std::string> secrets;
    };
    const Case cases[] = {
        {"a nested copy of the record", "steam", R"({"apiKey":"STEAM-KEY-1","old":{"apiKey":"STEAM-KEY-OLD"}})",
         {"STEAM-KEY-1", "STEAM-KEY-OLD"}},
        {"an array", "steam", R"({"apiKey":["STEAM-KEY-2",{"v":"STEAM-KEY-3"}],"steamId":"7"})",
         {"STEAM-KEY-2", "STEAM-KEY-3"}},
        {"copies in a list", "integrations", R"({"matchAuthCode":"CODE-1","history":[{"matchAuthCode":"CODE-2"}]})",
         {"CODE-1", "CODE-2"}},
        {"the proxy password in the address", "network",
         R"({"proxyMode":"manual","proxyUrl":"http://me:PROXY-PASS-2@127.0.0.1:3128"})", {"PROXY-PASS-2"}},
        {"a copy of the address", "network",
         R"({"proxyMode":"off","proxyUrl":"","was":{"proxyUrl":"socks5://me:PROXY-PASS-3@127.0.0.1:1080"}})",
         {"PROXY-PASS-3"}},
        {"nested tokens", "streaming",
         R"({"twitchBot":{"accessToken":"BOT-ACCESS-2"},"kept":[{"refreshToken":"BOT-REFRESH-2"}]})",
         {"BOT-ACCESS-2", "BOT-REFRESH-2"}},
    };
    lay_out(R"({"hud":1})", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::store_command_set(shell_, c.key, c.value));
        ASSERT_TRUE(platform::store_command_save(shell_));
        (void)refresh();
        for (const fs::path& file : {primary(), backup()}) {
            auto bytes = read_file(file);
            ASSERT_TRUE(bytes) << file;
            for (const auto& secret : c.secrets) EXPECT_THAT(*bytes, Not(HasSubstr(secret))) << file;
            EXPECT_THAT(*bytes, HasSubstr("qvs1:")) << file;
        }
    }

    // What the features read is what the page wrote.
    ASSERT_TRUE(platform::store_command_set(shell_, "network",
                                            R"({"proxyMode":"manual","proxyUrl":"http://me:PROXY-PASS-2@127.0.0.1:3128"})"));
    ASSERT_TRUE(platform::store_command_set(shell_, "steam", R"({"apiKey":"STEAM-KEY-1","old":{"apiKey":"x"}})"));
    ASSERT_TRUE(platform::store_command_save(shell_));
    auto store = platform::open_settings_store(shell_);
    ASSERT_TRUE(store);
    auto network = network_config_from_stored((*store)->get("network").value_or(json()));
    ASSERT_TRUE(network);
    EXPECT_EQ(network->proxy_url, "http://me:PROXY-PASS-2@127.0.0.1:3128");
    const json steam = json::parse(*read_file(primary()))["steam"];
    EXPECT_EQ(platform::secret_sealer()->unseal(steam["apiKey"].get<std::string>(), "steam.apiKey"), "STEAM-KEY-1");
    EXPECT_EQ(platform::secret_sealer()->unseal(steam["old"]["apiKey"].get<std::string>(), "steam.old.apiKey"), "x");

    // A value the program itself put in the store in the clear is sealed by
    // the next save, whichever key is saved.
    (*store)->set("obsWs", json{{"host", "127.0.0.1"}, {"port", 4455}, {"password", "OBS-PASS-2"}});
    ASSERT_TRUE(platform::store_command_set(shell_, "hud", "2"));
    ASSERT_TRUE(platform::store_command_save(shell_));
    EXPECT_THAT(*read_file(primary()), Not(HasSubstr("OBS-PASS-2")));
    EXPECT_EQ(streaming::obs::obs_get_ws_settings(*app_).password, "OBS-PASS-2");
}

TEST_F(SealedCopies, ASecretThatCannotBeSealedIsLeftOutOfTheCopy) {
    struct NoSealer final : platform::SecretSealer {
        Result<std::string> seal(std::string_view, std::string_view) override { return fail("no key"); }
        std::string unseal(std::string_view stored, std::string_view) override { return std::string(stored); }
        Result<std::string> open(std::string_view stored, std::string_view) override { return std::string(stored); }
    };
    platform::set_secret_sealer(std::make_shared<NoSealer>());
    lay_out(R"({"obsWs":{"host":"h","port":1,"password":"OBS-PASS-1"},"hud":1,)"
            R"("network":{"proxyMode":"manual","proxyUrl":"http://me:PROXY-PASS-1@127.0.0.1:3128"}})",
            std::nullopt);
    const std::string err = refresh();
    EXPECT_EQ(err,
              "Qivo store_guard: the plain value of network.proxyUrl could not be sealed (no key) and is left out of "
              "the copy\n"
              "Qivo store_guard: the plain value of obsWs.password could not be sealed (no key) and is left out of the "
              "copy\n");
    EXPECT_EQ(read_file(backup()), pretty(R"({"hud":1,"network":{"proxyMode":"manual"},"obsWs":{"host":"h","port":1}})"));
}

TEST_F(StoreGuardTest, RefreshReportsAFailedWrite) {
    fs::create_directories(dir_ / ".qivo.json.bak.tmp");
    write_file(primary(), R"({"a":1})");
    EXPECT_EQ(refresh(), "Qivo store_guard: backup refresh failed: Is a directory (os error 21)\n");
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(StoreGuardTest, AtomicWriteFormatsAndPlacesItsFiles) {
    const json object = json::parse(R"({"b":{"y":[],"x":{}},"a":"é","A":null})");
    const fs::path target = tmp_.path() / "new" / "deeper" / "qivo.json.bak";
    ASSERT_TRUE(write_json_atomically(target, object));
    EXPECT_EQ(read_file(target), "{\n  \"A\": null,\n  \"a\": \"é\",\n  \"b\": {\n    \"x\": {},\n    \"y\": []\n  }\n}");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(mode_of(target.parent_path()), 0700u);
    EXPECT_EQ(mode_of(target.parent_path().parent_path()), 0700u);
    EXPECT_FALSE(fs::exists(target.parent_path() / ".qivo.json.bak.tmp"));

    ASSERT_TRUE(write_json_atomically(tmp_.path() / "e.json", json::object()));
    EXPECT_EQ(read_file(tmp_.path() / "e.json"), "{}");

    // A temporary file left behind (here with wide permissions) is reused,
    // and what comes out is still the user's alone.
    write_file(tmp_.path() / ".f.json.tmp", "leftover leftover leftover");
    fs::permissions(tmp_.path() / ".f.json.tmp", fs::perms::all);
    ASSERT_TRUE(write_json_atomically(tmp_.path() / "f.json", json::parse(R"({"k":1})")));
    EXPECT_EQ(read_file(tmp_.path() / "f.json"), "{\n  \"k\": 1\n}");
    EXPECT_EQ(mode_of(tmp_.path() / "f.json"), 0600u);

    // A link planted where the temporary file goes is not followed.
    fs::create_symlink(tmp_.path() / "elsewhere", tmp_.path() / ".g.json.tmp");
    auto linked = write_json_atomically(tmp_.path() / "g.json", json::object());
    ASSERT_FALSE(linked);
    EXPECT_THAT(linked.error(), HasSubstr("(os error 40)"));
    EXPECT_FALSE(fs::exists(tmp_.path() / "elsewhere"));

    // A folder that cannot be created because a file stands in its place.
    write_file(tmp_.path() / "blocker", "x");
    auto blocked = write_json_atomically(tmp_.path() / "blocker" / "sub" / "qivo.json", json::object());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");

    auto no_parent = write_json_atomically("qivo.json", json::object());
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error(), "no parent dir");

    // Text that is not UTF-8 cannot be written as JSON.
    auto bad = write_json_atomically(tmp_.path() / "h.json", json{{"k", std::string("\xff")}});
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), HasSubstr("invalid UTF-8"));
    EXPECT_FALSE(fs::exists(tmp_.path() / "h.json"));
}

TEST_F(StoreGuardTest, BackupLoopRefreshesEverySixtySeconds) {
    fs::create_directories(dir_);
    write_file(primary(), R"({"a":1})");
    ASSERT_TRUE(spawn_store_backup_loop(*app_));
    ASSERT_TRUE(clock_.inner.wait_for_sleepers(1));

    clock_.inner.advance(59s);
    ASSERT_TRUE(clock_.inner.wait_for_sleepers(1));
    EXPECT_FALSE(fs::exists(backup()));

    clock_.inner.advance(1s);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(backup()) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(read_store_object(backup()), json::parse(R"({"a":1})"));

    EXPECT_EQ(app_->workers().stop_all(), 0u);
}

// The loop and the command share the backup's temporary file: run together
// they must neither fail nor leave a torn backup.
TEST_F(StoreGuardTest, ConcurrentRefreshesDoNotTearTheBackup) {
    fs::create_directories(dir_);
    json big = json::object();
    for (int i = 0; i < 200; ++i) big["key" + std::to_string(i)] = std::string(100, static_cast<char>('a' + i % 26));
    write_file(primary(), big.dump());

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(spawn_store_backup_loop(*app_));
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) store_backup_now(*app_);
        });
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            if (clock_.inner.sleepers() > 0) clock_.inner.advance(60s);
            std::this_thread::yield();
        }
    });
    for (auto& c : callers) c.join();
    stop = true;
    ticker.join();
    app_->workers().stop_all();
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(err, Not(HasSubstr("failed")));
    EXPECT_EQ(read_store_object(backup()), big);
}

// When neither file is usable the guard leaves the primary alone, and the
// store's first save keeps the old bytes aside before replacing it.
TEST_F(StoreGuardTest, BothFilesBrokenKeepsTheOldPrimaryInASideFile) {
    fs::create_directories(dir_);
    const std::string old_bytes = R"({"steam":{"apiKey":"K"},"hud":{"x":)";
    write_file(primary(), old_bytes);
    write_file(backup(), "[");

    EXPECT_EQ(lines_of(recover()), (std::vector<std::string>{kWaiting, kGaveUp}));
    EXPECT_EQ(read_file(primary()), old_bytes);

    auto store = platform::open_settings_store(shell_);
    ASSERT_TRUE(store);
    EXPECT_TRUE((*store)->keys().empty());
    (*store)->set("gsi", json{{"port", 42775}});
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE((*store)->save());
    ASSERT_TRUE((*store)->save());
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(lines_of(err), std::vector<std::string>{
                                 "Qivo store: qivo.json could not be read as settings; its previous contents were "
                                 "kept in qivo.json.unreadable before it was replaced"});
    EXPECT_EQ(read_file(dir_ / "qivo.json.unreadable"), old_bytes);
    EXPECT_EQ(mode_of(dir_ / "qivo.json.unreadable"), 0600u);
    EXPECT_EQ(read_store_object(primary()), json::parse(R"({"gsi":{"port":42775}})"));
    EXPECT_FALSE(fs::exists(dir_ / "qivo.json.unreadable-2"));
}

}  // namespace
}  // namespace qivo::app
