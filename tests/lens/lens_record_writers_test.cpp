// The writers of the stored lens record at the same time as the streaming
// configuration's: configuration saves, token renewals and consent messages
// of real page sockets on the real local server, round after round; after
// each round the file holds what the program holds.
#include <gtest/gtest.h>

#include <optional>

#include <atomic>
#include <barrier>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/json_record.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "lens/lens_hub.hpp"
#include "lens_route_server.hpp"
#include "lens/vcam_engine.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "program/command_bindings.hpp"

namespace qivo::lens {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using streaming::chat::WsConnection;
using streaming::chat::WsEventKind;

constexpr int kSaves = 8;
constexpr int kRenewals = 3;
constexpr int kPages = 20;
constexpr int kRounds = 30;

// The parameter numbers the run: the whole test twice over, as the fault it
// guards against showed about once in two runs.
class LensRecordWriters : public ::testing::TestWithParam<int> {
protected:
    LensRecordWriters() {
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
        app_.states().put(streaming::engine::streaming_state_new());
        app_.states().put(std::make_shared<VcamEngine>());
        hub_ = load_lens_hub(app_);
        server_.emplace(app_, hub_);
        port_ = server_->port();
    }
    ~LensRecordWriters() override {
        server_.reset();
        dispatcher_.reset();
        app_.shutdown();
    }

    json on_disk() const {
        auto text = testing::read_file(tmp_ / "data" / "app.qivo" / "qivo.json");
        return text ? json::parse(*text, nullptr, false) : json();
    }
    // Reads what the page was sent until nothing more comes for a moment.
    static void drain(WsConnection& page) {
        for (auto ev = page.read(); ev.kind != WsEventKind::TimedOut; ev = page.read())
            ASSERT_TRUE(ev.kind == WsEventKind::Text || ev.kind == WsEventKind::Ping) << ev.data;
    }

    testing::TempDir tmp_;
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}};
    std::shared_ptr<app::Dispatcher> dispatcher_;
    std::shared_ptr<LensHub> hub_;
    std::uint16_t port_ = 0;
    std::optional<LensRouteServer> server_;
};

// Configuration saves, token renewals and the consents of open pages, all at
// once, round after round: the file ends each round with the token, the
// consent and the configuration in use. A renewal ends the pages opened
// with the old token, so the pages connect afresh each round.
TEST_P(LensRecordWriters, TheFileEndsEveryRoundWithTheNewestTokenConsentAndConfiguration) {
    streaming::chat::WsOptions options;
    options.read_timeout = 100ms;
    const int pass = GetParam();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("pass " + std::to_string(pass) + " round " + std::to_string(round));
        std::vector<WsConnection> pages;
        for (int i = 0; i < kPages; ++i) {
            auto page = streaming::chat::ws_connect(
                "ws://127.0.0.1:" + std::to_string(port_) + "/lens/ws?token=" + lens_token(*hub_) + "&page=p" +
                    std::to_string(i),
                options);
            ASSERT_TRUE(page) << i;
            pages.push_back(std::move(*page));
        }
        for (auto& page : pages) drain(page);
        std::barrier start(kSaves + kRenewals + kPages);
        std::vector<std::jthread> writers, readers;
        for (int i = 0; i < kSaves; ++i) {
            writers.emplace_back([&, i] {
                auto doc = streaming::config::default_streaming_config();
                doc.giphy.global_cooldown_seconds = static_cast<std::uint32_t>(round * kSaves + i + 1);
                const std::string args = R"({"args":{"config":)" + write_json_text(doc) + "}}";
                start.arrive_and_wait();
                auto answer = shell_.invoke("streaming_save_config", args);
                EXPECT_TRUE(answer.ok) << answer.text();
            });
        }
        for (int i = 0; i < kRenewals; ++i) {
            writers.emplace_back([&] {
                start.arrive_and_wait();
                auto answer = shell_.invoke("lens_regenerate_token");
                EXPECT_TRUE(answer.ok) << answer.text();
            });
        }
        for (int i = 0; i < kPages; ++i) {
            readers.emplace_back([&, i] {
                const std::int64_t at = 1'000 + (pass * kRounds + round) * kPages + i;
                const std::string consent = R"({"t":"consent","payload":{"acceptedAt":)" + std::to_string(at) +
                                            R"(,"contentHash":"h)" + std::to_string(at) + R"("}})";
                start.arrive_and_wait();
                (void)pages[i].send_text(consent);
                // The page reads what it is sent (each saved configuration)
                // as a real page does, until the renewal ends it.
                for (;;) {
                    auto ev = pages[i].read();
                    if (ev.kind == WsEventKind::Close || ev.kind == WsEventKind::Failed) break;
                    ASSERT_TRUE(ev.kind == WsEventKind::Text || ev.kind == WsEventKind::Ping ||
                                ev.kind == WsEventKind::TimedOut)
                        << "page " << i << ": " << ev.data;
                }
            });
        }
        writers.clear();
        readers.clear();
        ASSERT_FALSE(HasFatalFailure());

        // The consent's save runs off the page's thread: it may follow by a
        // moment.
        EXPECT_TRUE(testing::eventually([&] {
            const json file = on_disk();
            auto consent = lens_consent(*hub_);
            return file["lens"]["token"] == lens_token(*hub_) &&
                   file["lens"]["consent"] == (consent ? to_json_value(*consent) : json(nullptr));
        })) << on_disk()["lens"].dump();
        auto stored = streaming::config::streaming_config_from_json_value(on_disk()["streamingConfig"]);
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(streaming::config::streaming_config_to_json_value(*stored),
                  streaming::config::streaming_config_to_json_value(streaming::engine::engine_effective_config(app_)));
    }
}

INSTANTIATE_TEST_SUITE_P(Twice, LensRecordWriters, ::testing::Values(0, 1));

}  // namespace
}  // namespace qivo::lens
