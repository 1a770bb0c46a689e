#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "app/command_table.hpp"
#include "support/dispatch_fixture.hpp"

namespace qivo::app {
namespace {

using nlohmann::json;
using platform::CommandAnswer;
using platform::CommandCall;

// Handlers that answer their decoded arguments, so a test sees exactly what
// the dispatcher handed over, and count their runs.
struct EchoHandlers {
    std::map<std::string, int> runs;
    std::mutex mu;

    Handler echo(std::function<json(CallContext&)> values) {
        return [this, values = std::move(values)](CallContext& c) -> Reply {
            {
                std::lock_guard lock(mu);
                ++runs[std::string(c.command())];
            }
            return Answer::of(values(c));
        };
    }

    template <class T>
    static json opt(const std::optional<T>& v) {
        return v ? json(*v) : json();
    }

    void bind(Dispatcher& d) {
        d.bind("stats_get_history", echo([](CallContext& c) {
                   return json{c.arg<std::int64_t>("limit"), c.arg<std::int64_t>("offset"),
                               opt(c.opt<std::string>("mapFilter"))};
               }));
        d.bind("set_deck_bounds", echo([](CallContext& c) {
                   return json{c.arg<double>("width"), c.arg<double>("height"), c.arg<double>("x"), c.arg<double>("y")};
               }));
        d.bind("set_overlay_monitor", echo([](CallContext& c) { return json(c.arg<std::uint64_t>("index")); }));
        d.bind("obs_set_ws_settings", echo([](CallContext& c) {
                   return json{c.arg<std::string>("host"), c.arg<std::uint16_t>("port"), c.arg<std::string>("password")};
               }));
        d.bind("telemetry_event", echo([](CallContext& c) {
                   return json{c.arg<std::string>("event"), opt(c.opt<std::uint32_t>("count"))};
               }));
        d.bind("set_board_visible", echo([](CallContext& c) { return json(c.arg<bool>("visible")); }));
        d.bind("deck_companion_set_approved",
               echo([](CallContext& c) { return json(c.arg<std::vector<std::string>>("ids")); }));
        d.bind("obs_push_hud", echo([](CallContext& c) { return c.json("data"); }));
        d.bind("list_monitors", echo([](CallContext& c) { return json(std::string(c.window())); }));
    }
};

struct Dispatch : ::testing::Test, testing::DispatchFixture {
    EchoHandlers echo;
};

TEST_F(Dispatch, NamesOutsideTheTableAreLeftToTheShell) {
    install();
    for (std::string name : {"open_ur", "streaming_lenses_refresh_categoriesx", "Open_url", "open_urL", "open_url ",
                             " show_main", "", "no_such_command"}) {
        CommandAnswer a = shell.invoke(name, R"({"url":"https://example.com"})");
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.text(), "Command " + name + " not found");
    }
    EXPECT_TRUE(shell.invoke("open_url", R"({"url":"https://example.com"})").ok);
}

TEST_F(Dispatch, DecodesArgumentsByTheTableTypesWithTheReaderMessages) {
    install([this](Dispatcher& d) { echo.bind(d); });
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        std::string answer;  // the JSON answer, or the failure text
    };
    auto bad = [](std::string key, std::string command, std::string reason) {
        return "invalid args `" + key + "` for command `" + command + "`: " + reason;
    };
    const Case cases[] = {
        {"stats_get_history", R"({"limit":10,"offset":0})", true, "[10,0,null]"},
        {"stats_get_history", R"({"limit":-3,"offset":0,"mapFilter":null,"extra":1})", true, "[-3,0,null]"},
        {"stats_get_history", R"({"limit":1,"offset":2,"mapFilter":"de_dust2"})", true, R"([1,2,"de_dust2"])"},
        {"stats_get_history", R"({"limit":"10","offset":0})", false,
         bad("limit", "stats_get_history", R"(invalid type: string "10", expected i64)")},
        {"stats_get_history", R"({"limit":10.0,"offset":0})", false,
         bad("limit", "stats_get_history", "invalid type: floating point `10.0`, expected i64")},
        {"stats_get_history", R"({"limit":1e20,"offset":0})", false,
         bad("limit", "stats_get_history", "invalid type: floating point `1e20`, expected i64")},
        {"stats_get_history", R"({"limit":9223372036854775808,"offset":0})", false,
         bad("limit", "stats_get_history", "invalid value: integer `9223372036854775808`, expected i64")},
        {"stats_get_history", R"({"limit":"a\"b","offset":0})", false,
         bad("limit", "stats_get_history", R"(invalid type: string "a\"b", expected i64)")},
        // The first parameter that fails, in declaration order, is the one reported.
        {"stats_get_history", R"({"limit":[]})", false,
         bad("limit", "stats_get_history", "invalid type: sequence, expected i64")},
        {"stats_get_history", R"({"limit":1})", false,
         bad("offset", "stats_get_history", "command stats_get_history missing required key offset")},
        {"stats_get_history", R"({"limit":1,"offset":2,"mapFilter":5})", false,
         bad("mapFilter", "stats_get_history", "invalid type: integer `5`, expected a string")},
        {"stats_get_history", "[1,2]", false,
         bad("limit", "stats_get_history", "command stats_get_history missing required key limit")},
        {"set_deck_bounds", R"({"width":1,"height":2.5,"x":-3,"y":0})", true, "[1.0,2.5,-3.0,0.0]"},
        {"set_deck_bounds", R"({"width":1,"x":0,"y":0})", false,
         bad("height", "set_deck_bounds", "command set_deck_bounds missing required key height")},
        {"set_deck_bounds", R"({"width":{},"height":1,"x":0,"y":0})", false,
         bad("width", "set_deck_bounds", "invalid type: map, expected f64")},
        {"set_overlay_monitor", R"({"index":18446744073709551615})", true, "18446744073709551615"},
        {"set_overlay_monitor", R"({"index":-1})", false,
         bad("index", "set_overlay_monitor", "invalid value: integer `-1`, expected u64")},
        {"obs_set_ws_settings", R"({"host":"h","port":4455,"password":""})", true, R"(["h",4455,""])"},
        {"obs_set_ws_settings", R"({"host":"h","port":65536,"password":""})", false,
         bad("port", "obs_set_ws_settings", "invalid value: integer `65536`, expected u16")},
        {"telemetry_event", R"({"event":"x"})", true, R"(["x",null])"},
        {"telemetry_event", R"({"event":"x","count":4294967295})", true, R"(["x",4294967295])"},
        {"telemetry_event", R"({"event":"x","count":4294967296})", false,
         bad("count", "telemetry_event", "invalid value: integer `4294967296`, expected u32")},
        {"set_board_visible", R"({"visible":"true"})", false,
         bad("visible", "set_board_visible", R"(invalid type: string "true", expected a boolean)")},
        {"set_board_visible", R"({"visible":null})", false,
         bad("visible", "set_board_visible", "invalid type: null, expected a boolean")},
        {"deck_companion_set_approved", R"({"ids":[]})", true, "[]"},
        {"deck_companion_set_approved", R"({"ids":["a",true]})", false,
         bad("ids", "deck_companion_set_approved", "`ids[1]`: invalid type: boolean `true`, expected a string")},
        {"deck_companion_set_approved", R"({"ids":"a"})", false,
         bad("ids", "deck_companion_set_approved", R"(invalid type: string "a", expected a sequence)")},
        {"match_card_save_png", R"({"bytes":[1,256],"filename":"a"})", false,
         bad("bytes", "match_card_save_png", "`bytes[1]`: invalid value: integer `256`, expected u8")},
        {"obs_push_hud", R"({"data":null})", true, "null"},
        {"obs_push_hud", R"({"data":{"b":[1,"x"],"a":true}})", true, R"({"a":true,"b":[1,"x"]})"},
        {"obs_push_hud", "{}", false, bad("data", "obs_push_hud", "command obs_push_hud missing required key data")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        echo.runs.clear();
        CommandAnswer a = shell.invoke(c.command, c.args);
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(c.ok ? a.json : a.text(), c.answer);
        // A handler never runs when an argument fails.
        EXPECT_EQ(echo.runs[c.command], c.ok ? 1 : 0);
    }
}

// Arguments that are not JSON are said to be so, and where their reading
// stopped, never taken for a call without the first key; a failure inside a
// record or a list names the member it met.
TEST_F(Dispatch, SaysWhereTheArgumentsCouldNotBeRead) {
    install([this](Dispatcher& d) { echo.bind(d); });
    const std::string unreadable = "the arguments of command `stats_get_history` could not be read: ";
    const std::string adjust = "invalid args `args` for command `streaming_ledger_adjust`: ";
    const std::string save = "invalid args `args` for command `streaming_save_config`: ";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"limit":NaN,"offset":0})", unreadable + "expected value at line 1 column 10"},
        {R"({"limit":10,"offset":)", unreadable + "EOF while parsing a value at line 1 column 21"},
        {"", unreadable + "EOF while parsing a value at line 1 column 0"},
        {R"({"limit":10,"offset":0} x)", unreadable + "trailing characters at line 1 column 25"},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(args);
        echo.runs.clear();
        CommandAnswer a = shell.invoke("stats_get_history", args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text(), text);
        EXPECT_EQ(echo.runs["stats_get_history"], 0);
    }
    // Nor is a command that takes no arguments run on text that does not read.
    echo.runs.clear();
    EXPECT_EQ(shell.invoke("stats_new_session", R"({"x":)").text(),
              "the arguments of command `stats_new_session` could not be read: EOF while parsing a value at line 1 "
              "column 5");
    EXPECT_EQ(echo.runs["stats_new_session"], 0);
    // Readable text goes on to the command, which answers for itself.
    EXPECT_EQ(shell.invoke("stats_new_session", "{}").text().find("could not be read"), std::string::npos);
    const std::tuple<const char*, const char*, std::string> records[] = {
        {"streaming_ledger_adjust", R"({"args":{"viewerKey":"twitch:1","delta":null}})",
         adjust + "`args.delta`: invalid type: null, expected i64"},
        {"streaming_ledger_adjust", R"({"args":["twitch:1","5"]})",
         adjust + "`args.delta`: invalid type: string \"5\", expected i64"},
        // The record's own failures need no way to it.
        {"streaming_ledger_adjust", R"({"args":{"viewerKey":"twitch:1"}})", adjust + "missing field `delta`"},
        {"streaming_ledger_adjust", R"({"args":"x"})",
         adjust + "invalid type: string \"x\", expected struct LedgerAdjustArgs"},
        {"streaming_save_config", R"({"args":{"config":{"commands":{"list":[{"id":"a","name":"a","price":-1}]}}}})",
         save + "`args.config.commands.list[0].price`: invalid value: integer `-1`, expected u32"},
    };
    for (const auto& [command, args, text] : records) {
        SCOPED_TRACE(args);
        EXPECT_EQ(shell.invoke(command, args).text(), text);
    }
}

TEST_F(Dispatch, SuppliesTheCallingWindowAndRefusesAByteBody) {
    install([this](Dispatcher& d) { echo.bind(d); });
    EXPECT_EQ(shell.invoke("list_monitors", "{}", "livescout").json, R"("livescout")");

    CommandAnswer a = shell.invoke_bytes("open_url", {0x68, 0x74});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(),
              "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC "
              "call used a bytes payload");
    // A command without arguments does not read the body.
    EXPECT_TRUE(shell.invoke_bytes("show_main", {1, 2, 3}).ok);
}

TEST_F(Dispatch, KnownCommandsWithoutHandlerAndMissingStatesAnswerClearFailures) {
    struct NeverRegistered {};
    install([](Dispatcher& d) {
        d.bind("gsi_status", [](CallContext& c) -> Reply {
            auto st = c.state<NeverRegistered>();
            if (!st) return fail(st.error());
            return Answer::null();
        });
        d.bind("cfg_status", [](CallContext&) -> Reply { return fail("the handler's own text"); });
        d.bind("cfg_manual_info", [](CallContext& c) -> Reply { return Answer::of(json(c.arg<std::string>("nope"))); });
    });
    // Commands of the table that no owner bound: a dispatcher of its own, so
    // the case does not depend on which owners are built.
    platform::HeadlessShell bare_shell;
    {
        app::App bare(bare_shell, web::AppContext{});
        auto none = std::make_shared<app::Dispatcher>(bare);
        app::install_dispatcher(bare, none);
        EXPECT_FALSE(bare_shell.invoke("deck_companion_count").ok);
        EXPECT_EQ(bare_shell.invoke("deck_companion_count").text(), command_unavailable_text("deck_companion_count"));
        // An asynchronous command without a handler still answers, from its task.
        EXPECT_EQ(bare_shell.invoke("inventory_value", R"({"steamId64":"1"})").text(),
                  command_unavailable_text("inventory_value"));
    }
    EXPECT_NE(command_unavailable_text("deck_companion_count").find("deck_companion_count"), std::string::npos);
    EXPECT_EQ(command_unavailable_text("deck_companion_count").find("not found"), std::string::npos);

    CommandAnswer missing = shell.invoke("gsi_status");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text(), "state `NeverRegistered` is not registered (needed by command gsi_status)");

    CommandAnswer own = shell.invoke("cfg_status");
    EXPECT_EQ(own.text(), "the handler's own text");

    // A handler that throws answers a failure instead of taking the caller down.
    CommandAnswer thrown = shell.invoke("cfg_manual_info");
    EXPECT_FALSE(thrown.ok);
    EXPECT_NE(thrown.text().find("cfg_manual_info"), std::string::npos);

}

// A record argument as an owner declares one.
struct ScenesArgs {
    std::int64_t n = 0;
    std::string scene;
};
constexpr auto json_record(const ScenesArgs*) {
    using R = ScenesArgs;
    return qivo::record("LensWsScenesArgs", qivo::required("n", &R::n), qivo::field("scene", &R::scene));
}

// Calls the dispatcher the way the shell does and notes on which thread the
// answer came and whether invoke_handler had returned by then.
struct Observed {
    std::promise<std::pair<std::thread::id, bool>> answered;
    std::atomic<bool> returned{false};
    CommandAnswer answer;
};

TEST_F(Dispatch, SynchronousCommandsAnswerBeforeReturningAsynchronousOnesFromATask) {
    install([](Dispatcher& d) {
        d.bind("lens_latency_test", [](CallContext& c) -> Reply {
            auto r = c.record<ScenesArgs>("args");
            if (!r) return fail(r.error());
            return Answer::value(*r);
        });
    });
    auto call = [&](const char* name, const char* args) {
        auto seen = std::make_shared<Observed>();
        auto done = seen->answered.get_future();
        CommandCall c;
        c.name = name;
        c.args_json = args;
        c.window = "main";
        c.responder = platform::CommandResponder([seen](CommandAnswer a) {
            seen->answer = std::move(a);
            seen->answered.set_value({std::this_thread::get_id(), seen->returned.load()});
        });
        EXPECT_TRUE(dispatcher->invoke_handler(c));
        seen->returned = true;
        EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto [thread, after_return] = done.get();
        return std::tuple{thread, after_return, seen->answer};
    };

    auto [t1, late1, a1] = call("open_url", R"({"url":"ftp://x"})");
    EXPECT_EQ(t1, std::this_thread::get_id());
    EXPECT_FALSE(late1);
    EXPECT_EQ(a1.text(), "Only http/https links can be opened.");

    // The argument failure of an asynchronous command comes from the task.
    auto [t2, late2, a2] = call("lens_latency_test", "{}");
    EXPECT_NE(t2, std::this_thread::get_id());
    EXPECT_FALSE(a2.ok);
    EXPECT_EQ(a2.text(),
              "invalid args `args` for command `lens_latency_test`: command lens_latency_test missing required key args");

    // A record its reader refuses is wrapped the same way.
    auto [t3, late3, a3] = call("lens_latency_test", R"({"args":7})");
    EXPECT_NE(t3, std::this_thread::get_id());
    EXPECT_EQ(a3.text(),
              "invalid args `args` for command `lens_latency_test`: invalid type: integer `7`, expected struct "
              "LensWsScenesArgs");
    auto [t5, late5, a5] = call("lens_latency_test", R"({"args":{"scene":"x"}})");
    EXPECT_EQ(a5.text(), "invalid args `args` for command `lens_latency_test`: missing field `n`");

    auto [t4, late4, a4] = call("lens_latency_test", R"({"args":[3,"live"]})");
    EXPECT_TRUE(a4.ok);
    EXPECT_EQ(a4.json, R"({"n":3,"scene":"live"})");
    (void)late2, (void)late3, (void)late4, (void)t5, (void)late5;
}

TEST_F(Dispatch, OverlappingCallsOfOneAsynchronousCommandAreEachAnsweredWithTheirOwnResult) {
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    install([&](Dispatcher& d) {
        d.bind("lens_latency_test", [&](CallContext& c) -> Reply {
            int n = c.json("args").value("n", 0);
            std::unique_lock lock(mu);
            ++inside;
            cv.notify_all();
            // Both calls are inside the handler at once before either answers
            // (one after the other, the first waits out a deadline only a
            // hang reaches).
            bool overlapped = cv.wait_for(lock, std::chrono::minutes(2), [&] { return inside >= 2; });
            return Answer::of(json{{"n", n}, {"overlapped", overlapped}});
        });
    });
    auto first = std::async(std::launch::async, [&] { return shell.invoke("lens_latency_test", R"({"args":{"n":1}})"); });
    auto second = std::async(std::launch::async, [&] { return shell.invoke("lens_latency_test", R"({"args":{"n":2}})"); });
    CommandAnswer a = first.get();
    CommandAnswer b = second.get();
    EXPECT_EQ(a.json, R"({"n":1,"overlapped":true})");
    EXPECT_EQ(b.json, R"({"n":2,"overlapped":true})");
}

// An asynchronous command that waits (on the network, a process...) until
// the test lets it go, counting the calls inside it.
struct SlowCommand {
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    bool released = false;

    Handler handler() {
        return [this](CallContext&) -> Reply {
            std::unique_lock lock(mu);
            ++inside;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
            return Answer::null();
        };
    }
    bool wait_inside(int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= n; });
    }
    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

TEST_F(Dispatch, SlowAsynchronousCommandsDoNotHoldUpAnother) {
    SlowCommand slow;
    install([&](Dispatcher& d) {
        d.bind("lens_obs_launch", slow.handler());
        d.bind("lens_latency_test", [](CallContext&) -> Reply { return Answer::text("fast"); });
    });
    constexpr int kSlow = 4;
    std::vector<std::future<CommandAnswer>> slow_calls;
    for (int i = 0; i < kSlow; ++i)
        slow_calls.push_back(std::async(std::launch::async, [&] {
            return shell.invoke("lens_obs_launch", "{}", "main", std::chrono::seconds(30));
        }));
    EXPECT_TRUE(slow.wait_inside(kSlow)) << "slow commands waited for each other";

    CommandAnswer fast = shell.invoke("lens_latency_test", R"({"args":{}})");
    EXPECT_TRUE(fast.ok) << fast.text();
    EXPECT_EQ(fast.json, R"("fast")");
    for (auto& f : slow_calls) EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    slow.release();
    for (auto& f : slow_calls) EXPECT_TRUE(f.get().ok);
}

TEST_F(Dispatch, AFullCommandPoolRefusesWithAClearText) {
    // One thread and one waiting place.
    app = std::make_unique<App>(shell, web::AppContext{}, Clock::system(), RuntimeOptions{1, 1, 1});
    SlowCommand slow;
    install([&](Dispatcher& d) { d.bind("lens_obs_launch", slow.handler()); });
    auto call = [&] {
        return std::async(std::launch::async,
                          [&] { return shell.invoke("lens_obs_launch", "{}", "main", std::chrono::seconds(30)); });
    };
    auto running = call();
    ASSERT_TRUE(slow.wait_inside(1));
    // Of two more calls one waits in the queue and one is refused at once.
    std::future<CommandAnswer> more[] = {call(), call()};
    int refused = -1;
    for (int tries = 0; refused < 0 && tries < 1000; ++tries)
        for (int i = 0; i < 2; ++i)
            if (more[i].wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) refused = i;
    ASSERT_GE(refused, 0) << "no call was refused";
    CommandAnswer refusal = more[refused].get();
    EXPECT_FALSE(refusal.ok);
    EXPECT_EQ(refusal.text(), commands_busy_text("lens_obs_launch"));
    EXPECT_EQ(refusal.text(),
              "command lens_obs_launch was not run: too many commands are waiting, try again in a moment");

    slow.release();
    EXPECT_TRUE(running.get().ok);
    EXPECT_TRUE(more[1 - refused].get().ok);
}

// Commands that answer later, from their own work's completion: with one
// pool thread and one waiting place, five such calls are all taken (none
// holds the thread while it waits), another command answers meanwhile, and
// each call gets the answer its handle gives. A handler that throws after
// taking its answer over answers the failure; a handle dropped unanswered
// answers that the command ended without an answer; a second answer is
// ignored.
TEST_F(Dispatch, CommandsThatAnswerLaterHoldNoThreadWhileTheyWait) {
    app = std::make_unique<App>(shell, web::AppContext{}, Clock::system(), RuntimeOptions{1, 1, 1});
    std::mutex mu;
    std::vector<LaterAnswer> waiting;
    install([&](Dispatcher& d) {
        d.bind("lens_obs_launch", [&](CallContext& c) -> Reply {
            std::lock_guard lock(mu);
            waiting.push_back(c.answer_later());
            return Answer::null();
        });
        d.bind("lens_latency_test", [](CallContext&) -> Reply { return Answer::text("fast"); });
        d.bind("lens_obs_patch_shortcuts", [](CallContext& c) -> Reply {
            (void)c.answer_later();
            throw std::runtime_error("boom");
        });
        d.bind("lens_obs_media_access_status", [](CallContext& c) -> Reply {
            (void)c.answer_later();  // dropped at once
            return Answer::null();
        });
    });
    constexpr int kCalls = 5;
    std::vector<std::future<CommandAnswer>> calls;
    for (int i = 0; i < kCalls; ++i) {
        calls.push_back(std::async(std::launch::async, [&] {
            return shell.invoke("lens_obs_launch", "{}", "main", std::chrono::seconds(30));
        }));
        // One at a time, so that the one waiting place is never needed twice.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mu);
                if (waiting.size() == static_cast<std::size_t>(i + 1)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    {
        std::lock_guard lock(mu);
        ASSERT_EQ(waiting.size(), static_cast<std::size_t>(kCalls)) << "a call was refused or never ran";
    }
    CommandAnswer fast = shell.invoke("lens_latency_test", R"({"args":{}})");
    EXPECT_EQ(fast.json, R"("fast")") << fast.text();
    for (auto& f : calls) EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    for (int i = 0; i < kCalls; ++i) {
        waiting[static_cast<std::size_t>(i)](Answer::text(std::to_string(i)));
        waiting[static_cast<std::size_t>(i)](Answer::text("again"));
    }
    std::multiset<std::string> answers;
    for (auto& f : calls) answers.insert(f.get().json);
    EXPECT_EQ(answers, (std::multiset<std::string>{R"("0")", R"("1")", R"("2")", R"("3")", R"("4")"}));

    EXPECT_EQ(shell.invoke("lens_obs_patch_shortcuts").text(),
              "command lens_obs_patch_shortcuts failed: boom");
    EXPECT_EQ(shell.invoke("lens_obs_media_access_status").text(), "the command ended without an answer");
}

TEST_F(Dispatch, BindingIsLimitedToTableNamesAndEndsAtInstall) {
    auto d = std::make_shared<Dispatcher>(*app);
    EXPECT_FALSE(d->bind("not_a_command", [](CallContext&) -> Reply { return Answer::null(); }));
    EXPECT_TRUE(d->bind("gsi_status", [](CallContext&) -> Reply { return Answer::text("first"); }));
    EXPECT_TRUE(d->bind("gsi_status", [](CallContext&) -> Reply { return Answer::text("second"); }));
    install_dispatcher(*app, d);
    EXPECT_FALSE(d->bind("gsi_status", [](CallContext&) -> Reply { return Answer::text("late"); }));
    EXPECT_EQ(shell.invoke("gsi_status").json, R"("second")");

    // Once the owner lets the dispatcher go, calls are no longer taken.
    d.reset();
    EXPECT_EQ(shell.invoke("gsi_status").text(), "Command gsi_status not found");
}

TEST(CommandResponder, AnswersOnceAndNeverLeavesACallerWaiting) {
    std::vector<CommandAnswer> got;
    {
        platform::CommandResponder r([&](CommandAnswer a) { got.push_back(std::move(a)); });
        r.answer(CommandAnswer::success("1"));
        r.answer(CommandAnswer::success("2"));
    }
    {
        platform::CommandResponder dropped([&](CommandAnswer a) { got.push_back(std::move(a)); });
        platform::CommandResponder moved = std::move(dropped);
        EXPECT_FALSE(dropped.pending());
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].json, "1");
    EXPECT_FALSE(got[1].ok);
}

// The program binds every command of the table to its owner's handler, so
// none answers that it is not available.
TEST(AllCommands, EveryCommandOfTheTableHasItsOwnersHandler) {
    testing::DispatchFixture f;
    f.install();
    for (const auto& spec : kCommandTable) EXPECT_TRUE(f.dispatcher->is_bound(spec.name)) << spec.name;
}

}  // namespace
}  // namespace qivo::app
