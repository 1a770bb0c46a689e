// Usage reports, their service requests and the crash report, against a
// service on 127.0.0.1 that checks every signature the way the real one
// does.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "app/crash_report.hpp"
#include "app/dispatcher.hpp"
#include "app/remote_config.hpp"
#include "app/service_requests.hpp"
#include "app/telemetry.hpp"
#include "core/digest.hpp"
#include "core/sqlite.hpp"
#include "core/token.hpp"
#include "lens/lens_usage.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "stats/stats_db.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/app_context.hpp"
#include "program/command_bindings.hpp"
#include "program/service_wiring.hpp"

namespace qivo::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Signatures depend on the time divided by 300. This start lies 200 s into window 5666666, so a
// step of 100 s or more changes the signature.
constexpr std::int64_t kStart = 1'700'000'000;  // the manual clock's wall time at start

// Waits (real time) until `done` holds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // The steady clock is used because the workers are real threads; the manual clock stands still
    // unless a test moves it.
    auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the limit, so it is looked at once even when the limit is
    // zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Takes the first parameter of that name, without percent-decoding, and gives an empty string when
// there is none. For "/config?keys=1&ts=5" and "ts" the loop drops "keys=1&" and returns "5".
std::string query_value(std::string_view target, std::string_view name) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        // For the last pair `amp` is npos, and substr then takes the rest of the text.
        std::string_view pair = rest.substr(0, amp);
        if (pair.substr(0, pair.find('=')) == name) return std::string(pair.substr(pair.find('=') + 1));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

testing::Reply reply(int status, std::string body) {
    testing::Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    return r;
}

// The maker's service as this program sees it: checks the signature of
// every request with the shared key (401 when it does not match), then
// answers the next scripted reply, or 200 with an empty object.
class FakeService {
public:
    explicit FakeService(std::string key) : key_(std::move(key)) {}

    // Adds to the queue and doesn't replace it, so replies a test leaves unused would be given to
    // its later requests. The lock is needed because the server's handler takes from the same
    // queue.
    void script(std::vector<testing::Reply> replies) {
        std::lock_guard lock(mu_);
        for (auto& r : replies) script_.push_back(std::move(r));
    }
    std::string url() const { return server_.url(""); }
    std::vector<testing::SeenRequest> requests() const { return server_.requests(); }
    std::size_t count() const { return server_.requests().size(); }
    std::size_t bad_signatures() const { return bad_signatures_.load(); }
    // at() throws when there was no such request, which gtest reports as a failure of the test.
    json body(std::size_t i) const { return json::parse(requests().at(i).body); }

    std::string expected_sig(std::string_view message) const { return digest_hex(hmac_sha256(key_, message)); }

private:
    // Two kinds of message are signed. A configuration request signs "cfg:" and the window number,
    // and must also ask for keys=1; a report signs its install_hash, a colon and the window
    // number. With ts 1700000100 the window is 5666667.
    bool signed_right(const testing::SeenRequest& r) const {
        if (r.target.starts_with("/config")) {
            std::int64_t ts = std::stoll(query_value(r.target, "ts"));
            return query_value(r.target, "keys") == "1" &&
                   query_value(r.target, "sig") == expected_sig("cfg:" + std::to_string(ts / 300));
        }
        // Parsing without exceptions turns bad JSON into a discarded value, which is no object, so
        // such a body counts as wrongly signed.
        json b = json::parse(r.body, nullptr, false);
        if (!b.is_object() || !b.contains("sig")) return false;
        std::string message = b["install_hash"].get<std::string>() + ":" + std::to_string(b["ts"].get<std::int64_t>() / 300);
        return b["sig"] == expected_sig(message);
    }

    // The signature is checked before the queue is touched, so a refused request doesn't use up a
    // scripted reply and the script stays in step with the properly signed requests.
    testing::Reply answer(const testing::SeenRequest& r) {
        if (!signed_right(r)) {
            ++bad_signatures_;
            return reply(401, R"({"error":"bad signature"})");
        }
        std::lock_guard lock(mu_);
        // This default is a success without a config block: enough for a report to count as
        // accepted, but not for a configuration fetch to count as applied.
        if (script_.empty()) return reply(200, "{}");
        auto reply = std::move(script_.front());
        script_.pop_front();
        return reply;
    }

    std::string key_;
    std::mutex mu_;
    std::deque<testing::Reply> script_;
    // Atomic, since it is raised on the server's side without the lock and read by the test.
    std::atomic<std::size_t> bad_signatures_{0};
    // Declared last on purpose: the handler uses the key, the lock, the queue and the counter, so
    // they have to exist before the server starts and until it has stopped.
    testing::LoopbackHttpServer server_{[this](const testing::SeenRequest& r) { return answer(r); }};
};

// The answer to a request whose time is too far off. `now` is the service's own time, which the
// program uses to sign its second attempt.
testing::Reply stale(std::int64_t now) {
    return reply(400, R"({"error":"stale","now":)" + std::to_string(now) + "}");
}

// Joins a real app on the headless shell, a database and data folder in a temporary directory, a
// manual clock and the local service. Tests script replies, run one reporting function and then
// look at the requests that arrived. Requests sent by workers need eventually(); direct calls have
// finished when they return.
class UsageReportsTest : public ::testing::Test {
protected:
    UsageReportsTest() {
        auto db = stats::open_stats_db(tmp_.path() / "db");
        EXPECT_TRUE(db) << (db ? "" : db.error());
        db_ = *db;
        EXPECT_TRUE(lens::init_lens_usage_schema(*db_->lock()));
        // The app gets the same database object as the fixture, so rows added by a test are what
        // the reports read.
        app_.states().put(db_);
        program::install_service_sources(app_);
        // Comes last, when service_ is already listening and its address is known.
        write_service_file(service_.url());
    }
    // service_ and db_ are declared after app_ and so are destroyed before it. Shutting down here
    // stops the workers while both still exist.
    ~UsageReportsTest() override { app_.shutdown(); }

    void write_service_file(const std::string& api_base) {
        auto path = tmp_.path() / "qivo-service.json";
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is handed over. The key is written as hexadecimal digits, the
        // form the program expects.
        std::ofstream(path) << json{{"apiBase", api_base}, {"signingKey", hex_encode(key_)}}.dump();
        service_link(app_).set_service_file(path);
    }

    std::shared_ptr<platform::SettingsStore> store() { return *platform::open_settings_store(shell_); }
    void set_reports_enabled(bool on) { store()->set("settings", json{{"telemetryEnabled", on}, {"theme", "dark"}}); }

    // Lens i gets a count of i + 1 and nothing synced, so even lens-0 has something to report.
    void add_lenses(int n) {
        auto conn = db_->lock();
        for (int i = 0; i < n; ++i) {
            auto stmt = conn->prepare("INSERT INTO lens_usage (lens_id, name, count, synced) VALUES (?1, ?2, ?3, 0)");
            ASSERT_TRUE(stmt && stmt->bind_all("lens-" + std::to_string(i), "Lens " + std::to_string(i), i + 1) &&
                        stmt->run());
        }
    }
    // A lens has news while its count is above its synced mark, the same difference that a report
    // sends.
    std::int64_t unsynced_lenses() {
        auto conn = db_->lock();
        auto stmt = conn->prepare("SELECT COUNT(*) FROM lens_usage WHERE count > synced");
        return *stmt->single_int64();
    }

    // The marker keeps "no status recorded yet" apart from a status with an empty message.
    std::string status_message() {
        auto s = service_link(app_).status();
        return s ? s->message : "<none>";
    }

    // The order of these members matters: the folder comes first, then the variable that points to
    // it, then the clock and shell that app_ is built from. key_ stands ahead of service_, which
    // is built from it.
    std::string key_ = std::string(kSigningKeyBytes, '\x5a');
    testing::TempDir tmp_;
    // Keeps the settings store inside the temporary folder and gives the variable its former value
    // back when the fixture ends.
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", tmp_.path().c_str()};
    ManualClock clock_{Clock::WallTime{std::chrono::seconds{kStart}}};
    platform::HeadlessShell shell_;
    App app_{shell_, *web::generate_context(), clock_};
    std::shared_ptr<stats::StatsDb> db_;
    FakeService service_{key_};
};

// --- replies of the service --------------------------------------------------

TEST_F(UsageReportsTest, RepliesDecideTheRecordedStatus) {
    // `requests` is the number expected for that row alone. It equals the number of scripted
    // replies, so no reply is carried into the next row.
    struct Case {
        const char* name;
        std::vector<testing::Reply> replies;
        std::size_t requests;
        bool ok;
        std::string message;
    } cases[] = {
        {"config applied", {reply(200, R"({"config":{"runtime_keys":{"usage_test_key":"v1"}}})")}, 1, true, "ok"},
        {"no config block", {reply(200, R"({"hello":1})")}, 1, false, "Qivo's service answered without a config block."},
        {"not JSON", {reply(200, "<html>")}, 1, false, "Qivo's service answered without a config block."},
        {"stale, then applied",
         {stale(kStart + 4000), reply(200, R"({"config":{}})")},
         2,
         true,
         "ok"},
        {"stale twice",
         {stale(kStart + 4000), stale(kStart + 9000)},
         2,
         false,
         "Qivo's service rejected the request \xe2\x80\x94 this PC's clock or time zone looks wrong (check Windows "
         "date & time settings)."},
        {"stale with a time that is no integer", {reply(400, R"({"error":"stale","now":1.5})")}, 1, false,
         "Qivo's service answered HTTP 400."},
        {"signature refused",
         {reply(401, "{}")},
         1,
         false,
         "Qivo's service rejected the request signature \xe2\x80\x94 if this keeps happening, reinstall from "
         "https://qivo.app."},
        {"unavailable", {reply(503, "busy")}, 1, false, "Qivo's service answered HTTP 503."},
    };
    // The service counts requests over the whole test, so the total so far is subtracted for each
    // row.
    std::size_t seen = 0;
    for (auto& c : cases) {
        service_.script(c.replies);
        fetch_remote_config(app_);
        EXPECT_EQ(service_.count() - seen, c.requests) << c.name;
        auto status = service_link(app_).status();
        ASSERT_TRUE(status) << c.name;
        EXPECT_EQ(status->ok, c.ok) << c.name;
        EXPECT_EQ(status->message, c.message) << c.name;
        seen = service_.count();
    }
    // Zero here shows that the repeated requests were signed anew for their changed time.
    EXPECT_EQ(service_.bad_signatures(), 0u);
    // The first row set this key. It outlives the later failures and also the later config block
    // that names no keys.
    EXPECT_EQ(runtime_key("usage_test_key").value_or(""), "v1");
}

TEST_F(UsageReportsTest, StaleAnswerIsRepeatedOnceWithTheServicesTime) {
    // One stale answer is scripted; the second request gets the default reply.
    service_.script({stale(kStart + 3600)});
    fetch_remote_config(app_);
    auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(query_value(requests[0].target, "ts"), std::to_string(kStart));
    EXPECT_EQ(query_value(requests[1].target, "ts"), std::to_string(kStart + 3600));
    // 3600 s is twelve windows of 300 s, so the two signatures must differ.
    EXPECT_NE(query_value(requests[0].target, "sig"), query_value(requests[1].target, "sig"));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(service_.bad_signatures(), 0u);
}

TEST(ServiceSignature, StaysTheSameWithinOneFiveMinuteWindow) {
    ServiceAccess access("http://127.0.0.1:1/", std::string(kSigningKeyBytes, '\x01'));
    // The slash at the end of the address is removed, so that paths such as "/beacon" can be
    // appended.
    EXPECT_EQ(access.api_base(), "http://127.0.0.1:1");
    const std::string hash(64, 'a');
    // 1700000100 is 5666667 times 300, the first second of a window, and 1700000399 is its last.
    // One second later the window is 5666668 and the signature changes.
    EXPECT_EQ(sign_request(access, hash, 1'700'000'100), sign_request(access, hash, 1'700'000'399));
    EXPECT_NE(sign_request(access, hash, 1'700'000'399), sign_request(access, hash, 1'700'000'400));
    EXPECT_EQ(sign_request(access, hash, 1'700'000'100),
              digest_hex(hmac_sha256(std::string(kSigningKeyBytes, '\x01'), hash + ":5666667")));
    EXPECT_EQ(sign_config_request(access, 1'700'000'100),
              digest_hex(hmac_sha256(std::string(kSigningKeyBytes, '\x01'), "cfg:5666667")));
    // HMAC-SHA256 gives 32 bytes, hence 64 hexadecimal digits.
    EXPECT_EQ(sign_request(access, hash, 1'700'000'100).size(), 64u);
}

TEST_F(UsageReportsTest, NoResponseRecordsTheTransportErrorCutTo120Characters) {
    // "ConnectionFailed: " takes 18 of the 120 characters, which leaves room for 102 of the x's
    // and none of the y's. The cut therefore applies to kind and text together.
    HttpError error{"ConnectionFailed", std::string(150, 'x') + std::string(150, 'y')};
    // Hands the failure straight to the reply handler, with no network involved. The message names
    // the host alone, without the scheme.
    handle_service_reply(std::unexpected(error), app_, "https://api.qivo.app", false);
    EXPECT_EQ(status_message(), "Can't reach Qivo's service (api.qivo.app) \xe2\x80\x94 firewall, DNS, or offline? (" +
                                    ("ConnectionFailed: " + std::string(150, 'x')).substr(0, 120) + ")");

    // A real refused connection goes the same way.
    write_service_file("http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
    fetch_remote_config(app_);
    // Just the beginning is compared, because the text of a refused connection depends on the
    // system.
    EXPECT_TRUE(status_message().starts_with("Can't reach Qivo's service (127.0.0.1)")) << status_message();
}

// Three states follow one another: nothing fetched yet, a good reply without a key, and a failed
// reply whose status message is passed on. A later failure replaces the earlier note.
TEST_F(UsageReportsTest, CameraKitNoteFollowsTheLastReply) {
    EXPECT_EQ(hosted_camera_kit_token(app_), "First check runs ~30 s after launch \xe2\x80\x94 revisiting this page retries.");
    service_.script({reply(200, R"({"config":{}})")});
    fetch_remote_config(app_);
    EXPECT_EQ(hosted_camera_kit_token(app_),
              "Qivo's service was reached, but it published no Camera Kit key \xe2\x80\x94 this is on Qivo's side, no "
              "action needed here.");
    service_.script({reply(503, "")});
    fetch_remote_config(app_);
    EXPECT_EQ(hosted_camera_kit_token(app_), "Qivo's service answered HTTP 503.");
}

// The two faulty keys differ in kind: "abcd" is too short, while the other has the full 128
// characters but 'g' is no hexadecimal digit. Both the fetch and the report have to stop before
// any request goes out.
TEST_F(UsageReportsTest, WithoutAUsableServiceFileNothingIsSent) {
    struct Case {
        const char* name;
        std::string content;  // empty: no file
        const char* reason;
    } cases[] = {
        {"missing", "", "the installation has no service file"},
        {"short key", R"({"signingKey":"abcd"})", "the service file's signingKey is not 128 hexadecimal digits"},
        {"not hex", json{{"signingKey", std::string(128, 'g')}}.dump(),
         "the service file's signingKey is not 128 hexadecimal digits"},
        {"not JSON", "signingKey=1", "the service file does not read"},
    };
    for (const auto& c : cases) {
        auto path = tmp_.path() / "service-case.json";
        // Removes the previous row's file, so the row with empty content really finds none.
        std::filesystem::remove(path);
        if (!c.content.empty()) std::ofstream(path) << c.content;
        service_link(app_).set_service_file(path);
        fetch_remote_config(app_);
        EXPECT_FALSE(post_usage_report(app_, "id", {}, {})) << c.name;
        EXPECT_TRUE(status_message().starts_with(std::string("Qivo's service can't be used: ") + c.reason))
            << c.name << ": " << status_message();
    }
    // The fixture's service was up all the time, so zero means that nothing fell back to the
    // earlier address or key.
    EXPECT_EQ(service_.count(), 0u);
}

// --- the report ----------------------------------------------------------------

TEST_F(UsageReportsTest, ReportCarriesItsMembersInOrder) {
    store()->set("steam", json{{"steamId", "76561198000000001"}});
    // Stored accounts: a streamer without a known expiry, a bot without a
    // token (not counted) and a Kick account whose token has expired.
    store()->set("streaming", json{{"twitchStreamer", {{"accessToken", "t1"}, {"login", "caster"}, {"isAffiliate", true}}},
                                   {"twitchBot", {{"login", "no-token"}}},
                                   {"kick", {{"accessToken", "k1"}, {"login", "kicker"}, {"expiresAt", kStart}}}});
    // Without monitors the report leaves monitor_count out instead of sending 0, which the count
    // of members below relies on.
    shell_.set_monitors({});
    add_lenses(1);
    auto [lens_events, pairs] = collect_lens_usage_deltas(app_);
    ASSERT_TRUE(post_usage_report(app_, "0f8fad5b-d9cb-469f-a165-70867728950e", {{"obs_connected", 1}}, lens_events));

    ASSERT_EQ(service_.count(), 1u);
    auto request = service_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/beacon");
    EXPECT_EQ(request.header("content-type").value_or(""), "application/json");
    // ordered_json keeps the members in the order they arrived, so parsing and dumping gives the
    // same text only when the body has no extra white space.
    EXPECT_EQ(nlohmann::ordered_json::parse(request.body).dump(), request.body) << "compact JSON";
    json body = service_.body(0);
    std::vector<std::string> keys;
    for (auto& [k, v] : body.items()) keys.push_back(k);
    // nlohmann sorts keys; the order on the wire is checked on the raw text.
    std::vector<std::string> order = {"install_hash", "app_version", "os_version", "cpu_cores", "events", "lens_events",
                                      "accounts",     "steam_id",    "proxy_mode", "ts",        "sig"};
    // The body begins with a brace at position 0, so even the first member lies beyond this start
    // value.
    std::size_t at = 0;
    for (const auto& k : order) {
        // The quote in front keeps "events" from matching inside "lens_events".
        auto pos = request.body.find("\"" + k + "\":");
        ASSERT_NE(pos, std::string::npos) << k;
        EXPECT_GT(pos, at) << k;
        at = pos;
    }
    // Together with the search above this rules out any member that is not in the list.
    EXPECT_EQ(keys.size(), order.size()) << request.body;  // no monitor count, no rating
    EXPECT_EQ(body["install_hash"], compute_install_hash("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(body["install_hash"].get<std::string>().size(), 64u);
    EXPECT_EQ(body["app_version"], app_.context().version);
    // These tests run on Linux, so the system's name must not be a fixed Windows text.
    EXPECT_EQ(body["os_version"].get<std::string>().find("Windows"), std::string::npos);
    EXPECT_EQ(body["events"], json::parse(R"([{"name":"obs_connected","count":1}])"));
    EXPECT_EQ(body["lens_events"], json::parse(R"([{"lens_id":"lens-0","name":"Lens 0","count":1}])"));
    // The Kick token expires at kStart, which is also the present time, so a token counts as
    // expired from that very second. A missing expiry reads as connected, and a missing
    // isAffiliate as false.
    EXPECT_EQ(body["accounts"], json::parse(R"([
        {"platform":"twitch","identity":"streamer","login":"caster","is_affiliate":true,"state":"connected"},
        {"platform":"kick","identity":"streamer","login":"kicker","is_affiliate":false,"state":"expired"}])"));
    EXPECT_EQ(body["steam_id"], "76561198000000001");
    // The value depends on the proxy settings of the machine that runs the test, so both forms are
    // accepted.
    EXPECT_TRUE(body["proxy_mode"] == "system" || body["proxy_mode"] == "system+detected") << body["proxy_mode"];
    EXPECT_EQ(body["ts"], kStart);
    EXPECT_EQ(service_.bad_signatures(), 0u);

    // When the stored accounts cannot be read (no data folder) the member is
    // left out; a monitor is counted.
    shell_.set_monitors({platform::Monitor{"m", {0, 0}, {1920, 1080}, 1.0}});
    service_.script({stale(kStart + 600)});
    {
        // A null value removes the variable until the end of the block. With HOME gone as well
        // there is no folder to fall back on.
        testing::ScopedEnv no_data_home{"XDG_DATA_HOME", nullptr};
        testing::ScopedEnv no_home{"HOME", nullptr};
        // True although the first answer is stale: the repeat gets the default reply and is
        // accepted.
        ASSERT_TRUE(post_usage_report(app_, "0f8fad5b-d9cb-469f-a165-70867728950e", {}, {}));
    }
    // One request from the first report, then two for this one.
    ASSERT_EQ(service_.count(), 3u);
    json retried = service_.body(2);
    EXPECT_EQ(retried["ts"], kStart + 600);
    // 600 s is two windows further on, so the repeat needs a new signature.
    EXPECT_NE(retried["sig"], service_.body(1)["sig"]);
    EXPECT_EQ(retried["monitor_count"], 1);
    // An empty list of events is still sent, while an empty list of lenses is left out.
    EXPECT_EQ(retried["events"], json::array());
    EXPECT_FALSE(retried.contains("lens_events"));
    EXPECT_FALSE(retried.contains("accounts"));
    EXPECT_EQ(service_.bad_signatures(), 0u);
}

// Walks 150 lenses through four ticks: refused, too early, 100 accepted, 50 accepted. Marking
// before the service has accepted would lose the counts of the refused report.
TEST_F(UsageReportsTest, LensDeltasGoOutAHundredAtATimeAndAreMarkedOnceAccepted) {
    add_lenses(150);
    // A refused report marks nothing.
    service_.script({reply(503, "")});
    telemetry_tick(app_);
    ASSERT_EQ(service_.count(), 1u);
    EXPECT_EQ(unsynced_lenses(), 150);

    // A second tick within the minute does nothing.
    clock_.advance(59s);
    telemetry_tick(app_);
    EXPECT_EQ(service_.count(), 1u);

    // 59 s and 1 s make exactly a minute since the refused tick, which is enough. The refused tick
    // counts as a tick, so a failure isn't followed by a quick retry.
    clock_.advance(1s);
    telemetry_tick(app_);  // accepted without a config block
    ASSERT_EQ(service_.count(), 2u);
    // A hundred of the 150 go out and are marked, which leaves the 50 checked below.
    EXPECT_EQ(service_.body(1)["lens_events"].size(), 100u);
    EXPECT_EQ(service_.body(1)["events"], json::array());
    EXPECT_EQ(unsynced_lenses(), 50);

    clock_.advance(60s);
    telemetry_tick(app_);
    ASSERT_EQ(service_.count(), 3u);
    EXPECT_EQ(service_.body(2)["lens_events"].size(), 50u);
    EXPECT_EQ(unsynced_lenses(), 0);
}

// Tries an event, a direct report, the front end's command and a tick. The first three send
// nothing, and the tick still fetches the configuration.
TEST_F(UsageReportsTest, ReportsOffOnlyFetchTheConfiguration) {
    set_reports_enabled(false);
    track_event(app_, "obs_connected");
    send_usage_report(app_, {});
    auto dispatcher = program::install_dispatcher(app_);
    // The front end gets a normal success even with reports off, so it needs no case of its own
    // for that.
    EXPECT_TRUE(shell_.invoke("telemetry_event", R"({"event":"page_opened"})").ok);
    telemetry_tick(app_);
    ASSERT_EQ(service_.count(), 1u);
    EXPECT_TRUE(service_.requests()[0].target.starts_with("/config?keys=1&ts=")) << service_.requests()[0].target;
    app_.shutdown();  // waits for anything queued
    EXPECT_EQ(service_.count(), 1u);
    // The flag was never set by hand here; it follows the stored setting once that has been read.
    EXPECT_FALSE(usage_reports(app_).enabled.load());
}

TEST_F(UsageReportsTest, EventsAreReportedOnePerCall) {
    auto dispatcher = program::install_dispatcher(app_);
    track_event(app_, "vcam_enabled");
    // The report is sent in the background, so its body may be read only after the request has
    // arrived.
    ASSERT_TRUE(eventually([&] { return service_.count() == 1; }));
    EXPECT_EQ(service_.body(0)["events"], json::parse(R"([{"name":"vcam_enabled","count":1}])"));

    struct Case {
        const char* args;
        const char* events;
    } cases[] = {
        {R"({"event":"page_opened"})", R"([{"name":"page_opened","count":1}])"},
        {R"({"event":"page_opened","count":0})", R"([{"name":"page_opened","count":1}])"},
        {R"({"event":"page_opened","count":7})", R"([{"name":"page_opened","count":7}])"},
    };
    // A missing count and a count of 0 both become 1; other counts pass as given.
    for (const auto& c : cases) {
        // Doubles as the index of the next request: with one seen so far, the new one is body(1).
        std::size_t before = service_.count();
        auto answer = shell_.invoke("telemetry_event", c.args);
        ASSERT_TRUE(answer.ok) << answer.text();
        EXPECT_EQ(answer.json, "null");
        ASSERT_TRUE(eventually([&] { return service_.count() == before + 1; })) << c.args;
        EXPECT_EQ(service_.body(before)["events"], json::parse(c.events)) << c.args;
    }
    // A negative count is refused with an error and not raised to 1 as zero is.
    EXPECT_FALSE(shell_.invoke("telemetry_event", R"({"event":"x","count":-1})").ok);

    // Switching reports off by command silences the crash report, writes
    // nothing to the settings file.
    auto answer = shell_.invoke("telemetry_set_enabled", R"({"enabled":false})");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
    // The command changes the flag in memory; keeping the choice in the settings is left to
    // whoever calls it.
    EXPECT_FALSE(usage_reports(app_).enabled.load());
    EXPECT_FALSE(store()->get("settings").has_value());
}

// Every advance is preceded by a wait for the loop to be asleep. If the clock moved first, the
// loop would measure its sleep from the later time and wouldn't wake when the test expects it.
TEST_F(UsageReportsTest, ReportLoopStartsAfter30SecondsThenEverySixHours) {
    ASSERT_TRUE(start_usage_reports(app_));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(29s);
    // After 29 s the loop must still be asleep, which makes the count of zero below meaningful.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(service_.count(), 0u);
    clock_.advance(1s);
    ASSERT_TRUE(eventually([&] { return service_.count() == 1; }));
    // session_start belongs to the first cycle; the report six hours later has no events.
    EXPECT_EQ(service_.body(0)["events"], json::parse(R"([{"name":"session_start","count":1}])"));

    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(6h);
    ASSERT_TRUE(eventually([&] { return service_.count() == 2; }));
    EXPECT_EQ(service_.body(1)["events"], json::array());

    // The setting is read again in each cycle, so this takes effect without restarting the loop:
    // the third cycle fetches the configuration instead of reporting.
    set_reports_enabled(false);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(6h);
    ASSERT_TRUE(eventually([&] { return service_.count() == 3; }));
    EXPECT_TRUE(service_.requests()[2].target.starts_with("/config?"));
}

// session_start is tied to the first cycle, not to the first report. When that cycle sends none,
// the event is dropped and not kept for later.
TEST_F(UsageReportsTest, FirstCycleWithReportsOffCarriesNoSessionStartLater) {
    set_reports_enabled(false);
    ASSERT_TRUE(start_usage_reports(app_));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(30s);
    ASSERT_TRUE(eventually([&] { return service_.count() == 1; }));
    EXPECT_TRUE(service_.requests()[0].target.starts_with("/config?"));
    set_reports_enabled(true);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(6h);
    ASSERT_TRUE(eventually([&] { return service_.count() == 2; }));
    EXPECT_EQ(service_.body(1)["events"], json::array());
}

// --- the installation id and the own SteamID64 ----------------------------------

TEST_F(UsageReportsTest, InstallIdIsKeptInBothPlacesAndEitherRestoresTheOther) {
    auto id = get_or_create_install_id(app_);
    ASSERT_TRUE(id);
    // A UUID in text form: groups of 8, 4, 4, 4 and 12 digits with hyphens at positions 8, 13, 18
    // and 23.
    ASSERT_EQ(id->size(), 36u);
    EXPECT_EQ((*id)[14], '4');  // version 4
    // Position 19 holds the UUID's variant, which is 8, 9, a or b for random ids.
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos);
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ((*id)[i], '-');
    EXPECT_EQ(*get_or_create_install_id(app_), *id);
    EXPECT_EQ(read_meta_value(app_, kMetaInstallId), *id);

    // The settings file lost: the id comes back from stats.db.
    store()->remove(kInstallIdKey);
    // Asking for the id is what repairs the lost copy; the next line finds it in the settings
    // again.
    EXPECT_EQ(*get_or_create_install_id(app_), *id);
    EXPECT_EQ(store()->get(kInstallIdKey).value_or(json()), *id);

    // A new stats.db gets it from the settings file.
    write_meta_value(app_, kMetaInstallId, "other");
    // When the two places disagree, the settings file wins and the database copy is overwritten.
    EXPECT_EQ(*get_or_create_install_id(app_), *id);
    EXPECT_EQ(read_meta_value(app_, kMetaInstallId), *id);

    EXPECT_NE(*new_install_id(), *new_install_id());
}

// The setting wins when it holds a valid id after trimming. Otherwise the id that the game
// reported, kept in the database, is used, and with neither there is no id.
TEST_F(UsageReportsTest, OwnSteamIdComesFromTheSettingsElseFromWhatTheGameReported) {
    EXPECT_EQ(resolve_own_steam_id(app_), std::nullopt);
    // Neither a short id nor a missing one is stored, so later bad input can't wipe out an id
    // already known.
    remember_own_steam_id(app_, "7656119800000000");  // 16 digits
    remember_own_steam_id(app_, std::nullopt);
    EXPECT_EQ(read_meta_value(app_, kMetaOwnSteamId), std::nullopt);

    remember_own_steam_id(app_, "76561198000000002");
    EXPECT_EQ(read_meta_value(app_, kMetaOwnSteamId), "76561198000000002");
    EXPECT_EQ(resolve_own_steam_id(app_), "76561198000000002");

    store()->set("steam", json{{"steamId", "7656119800000000"}});  // 16 digits: not used
    EXPECT_EQ(resolve_own_steam_id(app_), "76561198000000002");
    store()->set("steam", json{{"steamId", " 76561198000000003 "}});
    EXPECT_EQ(resolve_own_steam_id(app_), "76561198000000003");

    // The same id again is not written again.
    write_meta_value(app_, kMetaOwnSteamId, "changed-elsewhere");
    // The last id is remembered in memory and compared there, so the changed database value goes
    // unnoticed and stays. This spares a write each time the game reports the same id.
    remember_own_steam_id(app_, "76561198000000002");
    EXPECT_EQ(read_meta_value(app_, kMetaOwnSteamId), "changed-elsewhere");

    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"76561198000000002", true}, {"7656119800000000", false}, {"765611980000000021", false},
                 {"7656119800000000a", false}, {"+7656119800000000", false}, {"", false}};
    // Exactly 17 digits are accepted. Two of the refused texts have 17 characters, but one ends in
    // a letter and the other starts with a plus sign.
    for (const auto& c : cases) EXPECT_EQ(is_steam_id64(c.text), c.ok) << c.text;
}

// Anything but a real false leaves reports on: a missing record, the text "false", or a record
// that is not an object.
TEST_F(UsageReportsTest, ReportsAreOnUnlessTheSettingIsTheBooleanFalse) {
    struct Case {
        std::optional<json> settings;
        bool on;
    } cases[] = {
        {std::nullopt, true},
        {json{{"telemetryEnabled", false}}, false},
        {json{{"telemetryEnabled", true}}, true},
        {json{{"telemetryEnabled", "false"}}, true},
        {json::array({false}), true},
    };
    for (const auto& c : cases) {
        if (c.settings)
            store()->set("settings", *c.settings);
        else
            store()->remove("settings");
        EXPECT_EQ(usage_reports_enabled(app_), c.on) << (c.settings ? c.settings->dump() : "absent");
        // Reading the setting also refreshes the flag in memory, which the crash hook goes by.
        EXPECT_EQ(usage_reports(app_).enabled.load(), c.on);
    }
}

// --- the crash report --------------------------------------------------------------

class CrashReportTest : public UsageReportsTest {
protected:
    CrashReportTest() {
        previous_ = replace_panic_hook([this](const PanicInfo& info) {
            std::lock_guard lock(mu_);
            failures_.push_back(std::string(info.thread));
        });
    }
    // Runs before the base destructor shuts the app down. The recorder captures `this`, so the
    // former hook has to be back before these members go.
    ~CrashReportTest() override { replace_panic_hook(previous_); }

    // Lets a worker fail and returns once the recorder has seen it; as the report goes out first,
    // tests may check the count right away. Names are never cleared, so each call in a test needs
    // a new one, or the wait would end at once.
    void fail_a_worker(const std::string& name, const std::string& message) {
        ASSERT_TRUE(app_.workers().spawn(name, [message](std::stop_token) { throw PanicError(message); }));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mu_);
            return std::find(failures_.begin(), failures_.end(), name) != failures_.end();
        }));
    }

    PanicHook previous_;
    // Guards failures_, which worker threads fill while the test thread searches it.
    std::mutex mu_;
    std::vector<std::string> failures_;
};

TEST_F(CrashReportTest, OneReportAMinuteAndEveryFailureGoesOn) {
    install_panic_hook(app_);
    fail_a_worker("first", "bad state");
    ASSERT_EQ(service_.count(), 1u);
    auto request = service_.requests()[0];
    EXPECT_EQ(request.target, "/beacon");
    EXPECT_EQ(request.header("content-type").value_or(""), "application/json");
    json body = service_.body(0);
    std::vector<std::string> keys;
    for (auto& [k, v] : body.items()) keys.push_back(k);
    // The parsed object sorts its keys, so this checks which members there are; the raw text below
    // shows what comes first on the wire.
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "error", "events", "install_hash", "sig", "ts"}));
    EXPECT_TRUE(request.body.starts_with(R"({"app_version":)")) << request.body.substr(0, 40);
    EXPECT_EQ(body["events"], json::array());
    EXPECT_EQ(body["error"]["kind"], "panic");
    EXPECT_EQ(body["ts"], kStart);
    auto id = get_or_create_install_id(app_);
    EXPECT_EQ(body["install_hash"], compute_install_hash(*id));
    std::string message = body["error"]["message"];
    // The message begins with the place of the throw, which is in this file, then a line break and
    // the worker's own text.
    EXPECT_TRUE(message.starts_with("panicked at tests/app/usage_reports_test.cpp:")) << message;
    EXPECT_TRUE(message.ends_with(":\nbad state")) << message;

    // The failures come at 30 s, 59 s and 60 s after the first report. The first two are held
    // back, and as they don't restart the minute, the one at 60 s is sent.
    clock_.advance(30s);
    fail_a_worker("second", "again");
    clock_.advance(29s);
    fail_a_worker("third", "again");
    EXPECT_EQ(service_.count(), 1u);

    clock_.advance(1s);
    fail_a_worker("fourth", "a minute later");
    ASSERT_EQ(service_.count(), 2u);
    EXPECT_EQ(service_.body(1)["ts"], kStart + 60);
    EXPECT_TRUE(service_.body(1)["error"]["message"].get<std::string>().ends_with(":\na minute later"));
    EXPECT_EQ(service_.bad_signatures(), 0u);

    // Reports switched off later silence it.
    usage_reports(app_).enabled.store(false);
    clock_.advance(120s);
    fail_a_worker("fifth", "quiet");
    EXPECT_EQ(service_.count(), 2u);
    std::lock_guard lock(mu_);
    // Two reports were sent, but all five failures reached the recorder: holding back a report
    // must not hold back the failure.
    EXPECT_EQ(failures_.size(), 5u);
}

TEST_F(CrashReportTest, MessageIsCutAfter1000Characters) {
    install_panic_hook(app_);
    fail_a_worker("long", std::string(2000, 'x'));  // the description holds the location first
    std::string message = service_.body(0)["error"]["message"];
    // The limit covers the whole message, location included, so fewer than 1000 of the x's remain.
    EXPECT_EQ(message.size(), 1000u);
    EXPECT_TRUE(message.ends_with("xxx"));

    // Characters, not bytes: each "\u00e9" is two bytes.
    clock_.advance(60s);
    // The clock was moved by a minute first, or this second report would have been held back.
    std::string accents;
    for (int i = 0; i < 1000; ++i) accents += "\xc3\xa9";
    fail_a_worker("wide", accents);
    std::string wide = service_.body(1)["error"]["message"];
    std::size_t head = wide.find('\n') + 1;
    // The location is plain ASCII with one byte a character, and the remaining characters take
    // two. With a head of 60 the size is 60 + 940 * 2 = 1940 bytes.
    EXPECT_EQ(wide.size(), head + (1000 - head) * 2);
    // The text must end with a whole character; a cut by bytes could leave half of one and make
    // the JSON invalid.
    EXPECT_TRUE(wide.ends_with("\xc3\xa9"));
}

TEST_F(CrashReportTest, NoHookWhenReportsAreOffAtStart) {
    set_reports_enabled(false);
    // Whether to hook in is decided here, once. Switching reports on later doesn't install the
    // hook.
    install_panic_hook(app_);
    set_reports_enabled(true);
    // Called to refresh the flag to true, so that the zero below comes from the missing hook and
    // not from a flag that is still off.
    usage_reports_enabled(app_);
    fail_a_worker("boom", "ignored");
    EXPECT_EQ(service_.count(), 0u);
}

TEST_F(CrashReportTest, AClockBefore1970SendsNoReportButTheFailureGoesOn) {
    // Now and the last report both read 0, so a minute has never passed.
    ManualClock early{Clock::WallTime{std::chrono::seconds{-100}}};
    {
        App before_epoch{shell_, *web::generate_context(), early};
        // The second app gets the same service file, so a missing report can't be blamed on a
        // missing address or key.
        service_link(before_epoch).set_service_file(service_link(app_).service_file());
        install_panic_hook(before_epoch);
        // The worker belongs to app_, but the hook is process-wide, so the failure is handled with
        // the second app's early clock.
        fail_a_worker("early", "before the epoch");
        EXPECT_EQ(service_.count(), 0u);
        before_epoch.shutdown();
    }
    std::lock_guard lock(mu_);
    EXPECT_EQ(failures_, std::vector<std::string>{"early"});
}

}  // namespace
}  // namespace qivo::app
