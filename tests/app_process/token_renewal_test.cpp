// Renewing the lens and deck tokens when the settings file cannot be saved:
// the answer is the save's error, the old token stays in use and stored, and
// the program started again on the same folder still uses it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "lens/lens_hub.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/hub/deck_hub.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "program/command_bindings.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string kLensToken = "11111111111111111111111111111111";
const std::string kDeckToken = "22222222222222222222222222222222";

// One way to make every save of the settings file fail, undone by `undo`.
struct Unsaveable {
    std::string skip_reason;  // not empty: this way is not available here
    std::function<void()> undo = [] {};
};

// The data folder as a 2 MiB tmpfs, filled up once the program has written
// its settings.
struct FullTmpfs {
    fs::path dir;
    bool mounted = false;
    int mount_errno = 0;
    explicit FullTmpfs(fs::path d) : dir(std::move(d)) {
        fs::create_directories(dir);
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
        if (!mounted) mount_errno = errno;
    }
    ~FullTmpfs() {
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    }
    void fill() const {
        std::ofstream out(dir / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
};

TEST(TokenRenewal, AFailedSaveAnswersItsErrorAndKeepsTheOldTokenAcrossARestart) {
    // Each case its own folder: the settings store of a file is loaded once
    // per process.
    std::unique_ptr<testing::TempDir> data;
    const auto data_folder = [&] { return data->path() / "app.qivo"; };
    const auto stored = [&] {
        auto text = testing::read_file(data_folder() / "qivo.json");
        return text ? json::parse(*text, nullptr, false) : json();
    };
    std::unique_ptr<FullTmpfs> tmpfs;
    struct Case {
        const char* name;
        std::function<Unsaveable()> make_unsaveable;
        const char* error;
    };
    const Case cases[] = {
        {"a full 2 MiB tmpfs data folder",
         [&] {
             if (!tmpfs->mounted)
                 return Unsaveable{std::string("tmpfs cannot be mounted here: ") + std::strerror(tmpfs->mount_errno)};
             tmpfs->fill();
             return Unsaveable{"", [&] { fs::remove(tmpfs->dir / "filler"); }};
         },
         "No space left on device (os error 28)"},
        {"a folder where the settings' temporary file goes",
         [&] {
             fs::create_directories(data_folder() / ".qivo.json.tmp");
             return Unsaveable{"", [&] { fs::remove(data_folder() / ".qivo.json.tmp"); }};
         },
         "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data = std::make_unique<testing::TempDir>();
        tmpfs = std::make_unique<FullTmpfs>(data_folder());
        testing::write_file(data_folder() / "qivo.json",
                            json{{"deckCompanion", {{"enabled", true}, {"token", kDeckToken}}},
                                 {"lens", {{"configured", false}, {"consent", nullptr}, {"token", kLensToken}}}}
                                .dump());
        Unsaveable unsaveable;
        {
            testing::ScopedEnv data_home{"XDG_DATA_HOME", data->path().c_str()};
            platform::HeadlessShell shell;
            app::App app{shell, web::AppContext{}};
            auto dispatcher = std::make_shared<app::Dispatcher>(app);
            program::bind_all_commands(*dispatcher);
            app::install_dispatcher(app, dispatcher);
            auto deck = streaming::hub::init_deck_hub(app);
            auto lens = lens::load_lens_hub(app);

            unsaveable = c.make_unsaveable();
            if (!unsaveable.skip_reason.empty()) {
                std::cout << "[  SKIPPED ] " << c.name << ": " << unsaveable.skip_reason << "\n";
                dispatcher.reset();
                app.shutdown();
                tmpfs.reset();
                continue;
            }
            for (const char* command : {"lens_regenerate_token", "deck_companion_regenerate_token"}) {
                auto answer = shell.invoke(command);
                EXPECT_FALSE(answer.ok) << command << ": " << answer.json;
                EXPECT_EQ(answer.text(), c.error) << command;
            }
            EXPECT_EQ(lens::lens_token(*lens), kLensToken);
            EXPECT_TRUE(lens::lens_token_ok(*lens, kLensToken));
            EXPECT_TRUE(streaming::hub::deck_hub_check_token(*deck, kDeckToken));

            // Room again: the next save of another record writes the old
            // tokens, never one that was answered as failed.
            unsaveable.undo();
            EXPECT_EQ(shell.invoke("lens_set_configured", R"({"configured":true})").ok, true);
            EXPECT_EQ(stored()["lens"]["configured"], true);
            EXPECT_EQ(stored()["lens"]["token"], kLensToken);
            EXPECT_EQ(stored()["deckCompanion"]["token"], kDeckToken);
            dispatcher.reset();
            app.shutdown();
        }

        // The program started again on that folder takes the old tokens.
        testing::ChildProcess program(QIVO_EXE, {}, testing::app_env(data->path().string()));
        ASSERT_TRUE(program.wait_for_stderr("running headless", 30s)) << program.err();
        const auto port = testing::wait_for_ok([&] { return testing::listening_ports(program.pid()); },
                                               "/lens/idle", 30s);
        ASSERT_TRUE(port) << program.err();
        struct Route {
            std::string target;
            unsigned status;
        };
        for (const auto& r : {Route{"/lens?token=" + kLensToken, 200}, Route{"/deck?token=" + kDeckToken, 200},
                              Route{"/lens?token=" + kDeckToken, 403}, Route{"/deck?token=" + kLensToken, 403}}) {
            auto reply = testing::http_request(*port, "GET", r.target);
            ASSERT_TRUE(reply) << r.target;
            EXPECT_EQ(reply->status, r.status) << r.target;
        }
        program.signal(SIGTERM);
        EXPECT_TRUE(program.wait(30s).has_value());
        EXPECT_EQ(stored()["lens"]["token"], kLensToken);
        EXPECT_EQ(stored()["deckCompanion"]["token"], kDeckToken);
        tmpfs.reset();
    }
}

}  // namespace
}  // namespace qivo
