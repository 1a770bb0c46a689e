// The program started on a settings file from before secrets were sealed:
// the backup it keeps beside the file holds none of them in the clear.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;

TEST(SecretsAtRest, TheBackupMadeAtStartHoldsNoPlainSecret) {
    testing::TempDir data, config;
    const std::filesystem::path folder = data.path() / "app.qivo";
    const char* const secrets[] = {"PROXY-PASS-7", "OBS-PASS-7", "WEBHOOK-7", "HUB-SECRET-7", "KICK-ACCESS-7",
                                   "TELEGRAM-SECRET-7", "BOT-REFRESH-7", "STREAMER-ACCESS-7", "GIPHY-KEY-7"};
    testing::write_file(folder / "qivo.json", R"({
  "network": {"proxyMode": "manual", "proxyUrl": "http://me:PROXY-PASS-7@127.0.0.1:3128"},
  "obsWs": {"host": "127.0.0.1", "port": 4455, "password": "OBS-PASS-7"},
  "streaming": {
    "discordWebhook": "https://discord.example/api/webhooks/7/WEBHOOK-7",
    "hubRelaySecret": "HUB-SECRET-7",
    "kick": {"accessToken": "KICK-ACCESS-7"},
    "telegram": {"id": "tg-7", "secret": "TELEGRAM-SECRET-7"},
    "twitchBot": {"refreshToken": "BOT-REFRESH-7"},
    "twitchStreamer": {"accessToken": "STREAMER-ACCESS-7"}
  },
  "streamingConfig": {"giphy": {"apiKey": "GIPHY-KEY-7"}}
})");
    // The backup an earlier version left, with the same secrets.
    std::filesystem::copy_file(folder / "qivo.json", folder / "qivo.json.bak");

    testing::EnvChange env = testing::app_env(data.path().string());
    env.set["XDG_CONFIG_HOME"] = config.path().string();  // the sealing key
    testing::ChildProcess program(QIVO_EXE, {}, env);
    ASSERT_TRUE(program.wait_for_stderr("running headless", 30s)) << program.err();
    // The guard runs first in the set-up, before the local server starts.
    const auto ports = [&] { return testing::listening_ports(program.pid()); };
    ASSERT_TRUE(testing::wait_for_ok(ports, "/lens/idle", 30s)) << program.err();
    auto backup = testing::read_file(folder / "qivo.json.bak");
    program.signal(SIGTERM);
    EXPECT_TRUE(program.wait(30s).has_value());

    ASSERT_TRUE(backup);
    EXPECT_NE(backup->find("\"obsWs\""), std::string::npos) << *backup;
    for (const char* secret : secrets) EXPECT_EQ(backup->find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace qivo
