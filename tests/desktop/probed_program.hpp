#pragma once
// The program on a private X server with a page script of the test's own,
// its settings file in a temp folder; ended with SIGTERM at the test's end.
// Also the user's shortcut presses on that server.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_env.hpp"
#include "probe_script.hpp"
#include "screenshot.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_network.hpp"
#include "support/x_client.hpp"
#include "support/xvfb.hpp"
#include "support/build_paths.hpp"

namespace qivo::testing {

// The keysym of the left Control key.
inline constexpr std::uint32_t kControlL = 0xffe3;

class ProbedProgram : public ::testing::Test {
protected:
    ProbedProgram() = default;
    // A private screen of `width` × `height`.
    ProbedProgram(int width, int height) : x_{width, height} {}

    std::filesystem::path store_file() const { return tmp_ / "data" / "app.qivo" / "qivo.json"; }
    nlohmann::json on_disk() const {
        auto text = read_file(store_file());
        return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    }
    // The program's own home folder, where it finds what a user keeps there
    // (Steam's registry file).
    std::filesystem::path home() const { return tmp_ / "home"; }
    // Writes `stored` as the settings file and `script` as the page script;
    // the program's environment that runs it. Only with a display.
    EnvChange probe_env(const nlohmann::json& stored, const std::string& script) {
        std::filesystem::create_directories(store_file().parent_path());
        write_file(store_file(), stored.dump());
        write_file(tmp_ / "probe.js", script);
        std::filesystem::create_directories(home());
        auto env = desktop_env(tmp_, x_.display());
        env.set["QIVO_PAGE_PROBE_SCRIPT"] = (tmp_ / "probe.js").string();
        env.set["HOME"] = home().string();
        return env;
    }
    // Polls the settings file until the page script noted `key` (stored as
    // "probe_<key>"), or failed, or `within` passed.
    nlohmann::json note(const std::string& key, std::chrono::milliseconds within = std::chrono::seconds{90}) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            nlohmann::json disk = on_disk();
            if (disk.is_object() && disk.contains("probe_error")) {
                ADD_FAILURE() << "the probe failed: " << disk["probe_error"] << "\n" << (qivo_ ? qivo_->err() : std::string());
                return nullptr;
            }
            if (disk.is_object() && disk.contains("probe_" + key)) return disk["probe_" + key];
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no note " << key << "\n" << (qivo_ ? qivo_->err() : std::string());
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{100});
        }
    }
    // Starts the program with `stored` as its settings and `steps` as the
    // page script's steps in the main window (with `every_window`, in each
    // window); false when there is no display.
    bool start_probe(const std::string& steps, const nlohmann::json& stored = nlohmann::json::object(),
                     bool every_window = false) {
        if (x_.display().empty()) return false;
        auto env = probe_env(stored, every_window ? every_window_probe_script(steps) : probe_script(steps));
        if (lan_) {
            auto [program, args] = lan_->command("pc", QIVO_PAGE_PROBE);
            qivo_.emplace(program, args, env);
        } else {
            qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env);
        }
        return true;
    }
    // From the next start on, the program runs on a home network of the
    // test's own (at kTestLanAddress, with a route out; nothing leaves the
    // machine) instead of the machine's own network, which may have no
    // local address or no route at all. Empty when it does, else why it
    // cannot (the test then skips with that).
    std::string on_test_lan() {
        lan_.emplace();
        return lan_->error();
    }
    // Runs `work` where the program's own loopback is: in its namespace on
    // the test's home network, else here.
    void at_program(const std::function<void()>& work) {
        if (lan_) ASSERT_TRUE(TestNetwork::in(lan_->pc(), work)) << "cannot enter the program's network";
        else work();
    }
    // Makes the private server's desktop one that says it draws see-through
    // windows, as a desktop with a compositing manager does (the program
    // shows the windows over the game only there). Call before starting.
    void with_compositor() {
        if (x_.display().empty() || compositor_) return;
        compositor_.emplace(x_.display());
        compositor_->claim_compositing_manager();
    }
    // The screen once it has settled, as the picture `name` for docs/.
    void screenshot(const std::string& name) { EXPECT_TRUE(write_settled_screenshot(x_.display(), name)) << name; }
    // Sends each of `posts` to the program's game link on `port` as the game
    // does, each answered 200.
    static void post_game(std::uint16_t port, const nlohmann::json& posts) {
        for (const nlohmann::json& post : posts) {
            auto reply = http_request(port, "POST", "/", post.dump());
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, 200);
        }
    }
    void TearDown() override {
        if (!qivo_) return;
        qivo_->signal(SIGTERM);
        EXPECT_EQ(qivo_->wait(std::chrono::seconds{20}), 0) << qivo_->err();
    }

    Xvfb x_{1280, 800};
    std::optional<XClient> compositor_;
    TempDir tmp_;
    std::optional<TestLan> lan_;
    std::optional<ChildProcess> qivo_;
};

}  // namespace qivo::testing
