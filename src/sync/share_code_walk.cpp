/*
 * Follows a user's chain of share codes through the Steam Web API, then fetches the queued matches
 * and stores them. The start command and the startup check only raise a request flag; the thread
 * loop takes it and runs the walk in stages, whose Step results decide what runs next. Codes go
 * into the queue before the cursor moves past them, so an interrupted walk loses none. The
 * database lock is held for short stretches and released before web requests, match lookups and
 * pauses.
 */
#include "sync/share_code_walk.hpp"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/proxy_client.hpp"
#include "app/store_keys.hpp"
#include "core/json_parse.hpp"
#include "core/text.hpp"
#include "game/process.hpp"
#include "steam/steam_api.hpp"
#include "stats/stats_db.hpp"
#include "sync/demo_header.hpp"
#include "game/gc_capture_gate.hpp"
#include "sync/match_merge.hpp"
#include "sync/match_source.hpp"
#include "sync/share_code.hpp"
#include "sync/sync_run.hpp"

namespace qivo::sync {

namespace {

// Several requests made before the thread looks merge into one walk, since this is a flag and not
// a count.
std::atomic<bool> g_walk_requested{false};
// Serves status reports only; it does not keep a second walk out. That rests on walks being run
// from the one thread loop.
std::atomic<bool> g_walk_running{false};

// The first of the four settings a walk needs that is empty, by its name.
std::optional<const char*> first_missing_key(const app::StoreKeys& keys) {
    // The order decides which name the user sees: with both the API key and the SteamID64 empty,
    // only the API key is named.
    if (keys.api_key.empty()) return "Steam Web API key";
    if (keys.steam_id.empty()) return "SteamID64";
    if (keys.match_auth_code.empty()) return "match-history authentication code";
    if (keys.known_share_code.empty()) return "starting share code";
    return std::nullopt;
}

bool game_running() { return game::is_process_running(game::kGameExe); }

void emit_walk_error(app::App& app, const std::string& text) {
    (void)app.shell().emit(kShareCodeErrorEvent, write_json_text(text));
}

void emit_walk_progress(app::App& app, const char* phase, std::int64_t done, std::int64_t total) {
    (void)app.shell().emit(kShareCodeProgressEvent, write_json_text(ShareCodeProgress{phase, done, total}));
}

// What one discovery request gave.
struct NextCode {
    std::optional<std::string> code;   // the next code; none: discovery is complete
    std::optional<std::string> error;  // a failed request
};

// Gives one of three results: a code, an error, or neither, which means the chain has no further
// code for now. The caller must test the error first, because an empty code alone looks like the
// end of the chain.
NextCode request_next_code(const app::StoreKeys& keys, const std::string& cursor, std::stop_token stop) {
    auto response = app::proxied_get(steam::steam_api_base() + std::string(kNextCodePath))
                        .query("key", keys.api_key)
                        .query("steamid", keys.steam_id)
                        .query("steamidkey", keys.match_auth_code)
                        .query("knowncode", cursor)
                        .timeout(steam::kSteamApiTimeout)
                        .max_body(steam::kSteamApiMaxBody)
                        .stop_on(std::move(stop))
                        .send();
    // The query carries the API key and the auth code, so text from the transport or the JSON
    // parser passes through here before it can reach the front end.
    auto secret_free = [&](std::string text) {
        return without_secrets(std::move(text), {keys.api_key, keys.match_auth_code});
    };
    if (!response) {
        // Exceeding the size cap is not a connection failure, so its message goes out without the
        // "network error" prefix.
        if (response.error().kind == "BodyTooLarge") return {std::nullopt, secret_free(response.error().message)};
        return {std::nullopt, "network error: " + secret_free(response.error().text())};
    }
    const long status = response->status;
    // 202 counts as the end of the chain, not as a failure.
    if (status == 202) return {};
    if (status == 403) return {std::nullopt, "Steam rejected the request \u2014 check your Web API key, SteamID64, and match auth code"};
    if (status == 412) return {std::nullopt, "Invalid starting share code or match auth code"};
    if (status == 429) return {std::nullopt, "Steam API rate-limited"};
    // Must stay after the specific codes above, which it would otherwise swallow: 429 would read
    // "Steam API HTTP 429".
    if (status >= 400) return {std::nullopt, fmt::format("Steam API HTTP {}", status)};
    auto doc = parse_json_strict(response->body);
    if (!doc) return {std::nullopt, secret_free(doc.error())};
    // Points into doc, so doc has to stay alive and unchanged until the code has been copied out
    // below.
    const nlohmann::json* result = doc->is_object() && doc->contains("result") ? &(*doc)["result"] : nullptr;
    // An answer without a usable "nextcode" string is taken as the end of the chain; only a body
    // that is not JSON counts as an error.
    if (!result || !result->is_object() || !result->contains("nextcode")) return {};
    const nlohmann::json& next = (*result)["nextcode"];
    if (!next.is_string()) return {};
    std::string code = next.get<std::string>();
    if (code.empty() || code == "n/a") return {};
    return {std::move(code), std::nullopt};
}

// Go moves on to the next stage, Done skips the remaining stages but still reports completion, and
// Stopped leaves without a completion event.
enum class Step { Go, Done, Stopped };

// A walk in progress: what it reads once and what it reports at the end.
class Walk {
public:
    Walk(app::App& app, std::shared_ptr<stats::StatsDb> db, std::stop_token stop)
        : app_(app), db_(std::move(db)), stop_(std::move(stop)) {}

    // Steps 1 to 3; Done ends the walk without resolution.
    Step start() {
        auto keys = app::load_store_keys(app_);
        // A failed settings load shows up only as last_error in the completion event; a missing
        // key, below, is also sent as an error event.
        if (!keys) return end(std::move(keys.error()));
        keys_ = std::move(*keys);
        if (auto missing = first_missing_key(keys_)) {
            std::string text = fmt::format("Add your {} in Settings \u2192 Integrations to back-fill match history.",
                                           *missing);
            emit_walk_error(app_, text);
            return end(std::move(text));
        }
        auto lock = db_->lock();
        // A stored cursor wins over the starting code from the settings, which is used only when
        // no cursor can be read.
        if (auto stored = read_share_code_cursor(lock.conn())) {
            cursor_ = std::move(*stored);
            return Step::Go;
        }
        // The starting code is itself a match to resolve, so it is queued and not just used as the
        // cursor.
        enqueue_share_code(lock.conn(), keys_.known_share_code, now());
        if (auto written = write_share_code_cursor(lock.conn(), keys_.known_share_code, now()); !written)
            return end(std::move(written.error()));
        cursor_ = keys_.known_share_code;
        return Step::Go;
    }

    // Discovery; Done ends the walk without resolution.
    Step discover() {
        // With 2000 requests and a pause of 1.1 s after each, a full run spends at least 2200 s,
        // about 37 minutes, in pauses.
        for (int i = 0; i < kMaxDiscoveryRequests; ++i) {
            NextCode next = request_next_code(keys_, cursor_, stop_);
            // Tested before the error, so that a request cut short by the stop is not reported to
            // the user as a failure.
            if (stop_.stop_requested()) return Step::Stopped;
            if (next.error) {
                emit_walk_error(app_, *next.error);
                // Go, not Done: codes queued earlier can still be resolved when the Web API fails.
                // The error goes out as an event and does not become the walk's outcome.
                return Step::Go;
            }
            if (!next.code) return Step::Go;
            {
                auto lock = db_->lock();
                // Queue first, then cursor. If the cursor moved first and the process died in
                // between, the next walk would start after this code and never queue it.
                enqueue_share_code(lock.conn(), *next.code, now());
                if (auto written = write_share_code_cursor(lock.conn(), *next.code, now()); !written)
                    return end(std::move(written.error()));
            }
            cursor_ = std::move(*next.code);
            // The total is 0 because the length of the chain is unknown until its end is reached.
            emit_walk_progress(app_, "discovering", i + 1, 0);
            if (!app_.clock().sleep_for(kDiscoveryPause, stop_)) return Step::Stopped;
        }
        // The request cap: another walk goes on from the cursor.
        g_walk_requested.store(true);
        return Step::Go;
    }

    // Resolution of the pending codes; its outcome is kept for the end.
    Step resolve() {
        // The early exits through outcome() leave the remaining codes pending and still return Go,
        // so the demo pass and the merge run over what is already stored.
        if (game_running()) return outcome(kWalkGameOpenText);
        auto source = resolve_sidecar_source(app_);
        if (auto ready = source->check_ready(); !ready) return outcome(std::move(ready.error()));
        // The lambda confines the lock to the query. The loop below sleeps for long stretches and
        // calls mark_share_code, which takes the lock itself.
        Result<std::vector<std::string>> pending = [&] {
            auto lock = db_->lock();
            return pending_share_codes(lock.conn());
        }();
        if (!pending) return outcome("Couldn't read the backfill queue: " + pending.error());
        const auto total = static_cast<std::int64_t>(pending->size());
        std::int64_t handled = 0;
        // Read once, so one walk keeps the same pause throughout.
        const auto cooldown = std::chrono::seconds{resolve_cooldown_secs()};
        for (std::size_t k = 0; k < pending->size(); ++k) {
            const std::string& code = (*pending)[k];
            if (game_running() || game::cs2_launch_window_open(app_.clock())) return outcome(kWalkGameStartingText);
            // No pause before the first code: three pending codes at the default 45 s cost two
            // pauses, 90 s, plus any busy retries.
            if (k > 0 && !app_.clock().sleep_for(cooldown, stop_)) return Step::Stopped;
            auto parts = decode_share_code(code);
            if (!parts) {
                // A code that does not decode will not decode later either, so it is marked Failed
                // to keep it out of later walks.
                mark_share_code(*db_, code, ShareCodeState::Failed, now());
                ++handled;
                continue;
            }
            // Repeats the lookup only for busy answers. With a limit of 3, the first three each
            // wait one cooldown and the fourth ends the walk, so at 45 s a code waits 135 s before
            // it is left pending.
            for (int busy = 0;;) {
                auto match = source->match_by_share_code(parts->text());
                if (match) {
                    Result<bool> stored = [&] {
                        auto lock = db_->lock();
                        return upsert_synced_match(lock.conn(), *match);
                    }();
                    // A match that could not be stored stays pending, so a
                    // later walk fetches it again.
                    if (stored) mark_share_code(*db_, code, ShareCodeState::Resolved, now());
                    break;
                }
                const std::string& error = match.error();
                // The error kinds are told apart by their wording, so changing these texts at
                // their source changes what happens here. "No match info" is final for the code,
                // "busy" is retried, and anything else ends resolution with the code still
                // pending.
                if (error.find("No match info") != std::string::npos) {
                    mark_share_code(*db_, code, ShareCodeState::Failed, now());
                    break;
                }
                if (error.find("busy") == std::string::npos)
                    return outcome("The sync helper couldn't fetch a match from the Game Coordinator: " + error);
                if (++busy > kMaxBusyRetries) return outcome(kWalkRateLimitedText);
                if (game_running()) return outcome(kWalkGameMidResolveText);
                if (!app_.clock().sleep_for(cooldown, stop_)) return Step::Stopped;
            }
            // Counts codes dealt with, not matches stored; one whose match could not be stored is
            // included.
            ++handled;
            emit_walk_progress(app_, "resolving", handled, total);
        }
        return Step::Go;
    }

    // The demo pass and the merge after resolution; their results do not
    // change the walk's outcome.
    void after_resolution() {
        backfill_demo_details(*db_, kWalkDemoPassLimit, app_.clock(), app_.workers().stop_token());
        (void)merge_synced_matches(*db_, std::nullopt, app_.clock());
    }

    // The running flag is cleared before the snapshot reads it; in the other order the completion
    // event would say that the walk still runs.
    void finish() {
        g_walk_running.store(false);
        ShareCodeWalkStatus status;
        {
            auto lock = db_->lock();
            status = share_code_walk_snapshot(lock.conn());
        }
        status.last_error = outcome_;
        (void)app_.shell().emit(kShareCodeCompleteEvent, write_json_text(status));
    }

private:
    // Keeps the reason and ends the walk before resolution; outcome() below keeps one too but lets
    // the later stages run.
    Step end(std::string text) {
        outcome_ = std::move(text);
        return Step::Done;
    }
    Step outcome(std::string text) {
        outcome_ = std::move(text);
        return Step::Go;
    }
    std::int64_t now() const { return unix_now_secs(app_.clock()); }

    app::App& app_;
    std::shared_ptr<stats::StatsDb> db_;
    std::stop_token stop_;
    // Filled by start() and not reloaded, so settings changed during a walk apply from the next
    // one.
    app::StoreKeys keys_;
    // Moves only after the same code has been written to the database, so it does not run ahead of
    // the stored cursor.
    std::string cursor_;
    // Becomes last_error in the completion event; empty when resolution got through the whole
    // list.
    std::optional<std::string> outcome_;
};

}  // namespace

// `text` with every occurrence of the secrets, as given and as they travel
// in a query, replaced: a transport error must never carry the user's key.
std::string without_secrets(std::string text, std::initializer_list<std::string_view> secrets) {
    for (std::string_view secret : secrets) {
        // An empty secret matches at every position, and each insertion lengthens the text, so the
        // replacement loop would not end.
        if (secret.empty()) continue;
        for (const std::string& form : {std::string(secret), app::percent_encode(secret)}) {
            // The search resumes after the three inserted asterisks, so a secret that itself
            // contains "*" is not found again in its own replacement: for the secret "*", "a*b*"
            // becomes "a***b***" and the loop ends.
            for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 3))
                text.replace(at, form.size(), "***");
        }
    }
    return text;
}

std::atomic<bool>& share_code_walk_requested() { return g_walk_requested; }
std::atomic<bool>& share_code_walk_running() { return g_walk_running; }

// --- the queue and the cursor ---------------------------------------------------

std::optional<std::string> read_share_code_cursor(SqliteConnection& db) {
    // A failed statement and a missing row both give nullopt, so the caller cannot tell them
    // apart.
    auto stmt = db.prepare_cached("SELECT last_code FROM sharecode_cursor WHERE id = 1");
    if (!stmt) return std::nullopt;
    auto more = (*stmt)->step();
    if (!more || !*more) return std::nullopt;
    auto code = (*stmt)->row().text(0);
    if (!code) return std::nullopt;
    return std::move(*code);
}

Status write_share_code_cursor(SqliteConnection& db, const std::string& code, std::int64_t now) {
    // The fixed id 1 keeps the cursor to a single row: the first write inserts it, later ones
    // update it.
    auto stmt = db.prepare_cached(
        "INSERT INTO sharecode_cursor (id, last_code, updated_at) VALUES (1, ?1, ?2) "
        "ON CONFLICT(id) DO UPDATE SET last_code = excluded.last_code, updated_at = excluded.updated_at");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(code, now); !st) return st;
    return (*stmt)->run();
}

void enqueue_share_code(SqliteConnection& db, const std::string& code, std::int64_t now) {
    auto parts = decode_share_code(code);
    // The literal 0 is ShareCodeState::Pending and must stay in step with the enum. A code queued
    // before keeps its state, so finding it again does not reopen a resolved or failed one.
    auto stmt = db.prepare_cached(
        "INSERT OR IGNORE INTO sharecode_queue (code, match_id, resolved, discovered_at) VALUES (?1, ?2, 0, ?3)");
    if (!stmt || !(*stmt)->bind_all(code, parts ? parts->text() : std::string(), now)) return;
    (void)(*stmt)->run();
}

void mark_share_code(stats::StatsDb& db, const std::string& code, ShareCodeState state, std::int64_t now) {
    auto lock = db.lock();
    auto stmt = lock->prepare_cached("UPDATE sharecode_queue SET resolved = ?1, resolved_at = ?2 WHERE code = ?3");
    // Errors are dropped. A row that was not updated keeps its old state, so a pending code is
    // taken up again by the next walk.
    if (!stmt || !(*stmt)->bind_all(static_cast<std::int64_t>(state), now, code)) return;
    (void)(*stmt)->run();
}

std::int64_t count_share_codes(SqliteConnection& db, std::optional<ShareCodeState> state) {
    Result<std::int64_t> count = state ? db.query_int64("SELECT COUNT(*) FROM sharecode_queue WHERE resolved = ?1",
                                                        static_cast<std::int64_t>(*state))
                                       : db.query_int64("SELECT COUNT(*) FROM sharecode_queue");
    return count.value_or(0);
}

Result<std::vector<std::string>> pending_share_codes(SqliteConnection& db) {
    // Newest first, so a walk that ends early has covered the most recent matches. Times are in
    // whole seconds and can be equal; the code as second key keeps the order stable.
    auto stmt = db.prepare_cached(
        "SELECT code FROM sharecode_queue WHERE resolved = 0 ORDER BY discovered_at DESC, code DESC");
    if (!stmt) return fail(std::move(stmt.error()));
    std::vector<std::string> codes;
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        if (auto code = row.text(0)) codes.push_back(std::move(*code));
    });
    if (!walked) return fail(std::move(walked.error()));
    return codes;
}

// The counts belong together because the caller holds the lock across all the queries. last_error
// is left empty here; finish() fills it in for the completion event.
ShareCodeWalkStatus share_code_walk_snapshot(SqliteConnection& db) {
    ShareCodeWalkStatus s;
    s.cursor = read_share_code_cursor(db);
    s.total_discovered = count_share_codes(db);
    s.total_resolved = count_share_codes(db, ShareCodeState::Resolved);
    s.total_pending = count_share_codes(db, ShareCodeState::Pending);
    s.total_failed = count_share_codes(db, ShareCodeState::Failed);
    s.running = g_walk_running.load();
    s.cs2_blocked = game_running();
    return s;
}

// --- settings and environment ---------------------------------------------------

bool share_code_keys_ready(app::App& app) {
    auto keys = app::load_store_keys(app);
    return keys && !first_missing_key(*keys);
}

std::uint64_t resolve_cooldown_secs() {
    auto value = env_var("QIVO_GC_RESOLVE_COOLDOWN_SECS");
    if (!value) return kDefaultResolveCooldownSecs;
    std::string_view text = *value;
    // std::from_chars accepts no leading "+", so one is removed first. "+30" gives 30, while "30s"
    // stops before the "s" and falls back to 45, as do "-5" and "++5".
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t secs = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), secs);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || secs == 0)
        return kDefaultResolveCooldownSecs;
    return secs;
}

// --- the walk -------------------------------------------------------------------

void run_share_code_walk(app::App& app, std::stop_token stop) {
    auto db = app.states().get<stats::StatsDb>();
    if (!db) return;
    g_walk_running.store(true);
    Walk walk(app, std::move(db), stop);
    Step step = walk.start();
    // Each stage runs only if the one before returned Go, so a stop or an early end falls through
    // to the checks below.
    if (step == Step::Go) step = walk.discover();
    if (step == Step::Go) step = walk.resolve();
    if (step == Step::Stopped) {
        // Clears the flag here because finish(), which otherwise does so, is skipped.
        g_walk_running.store(false);
        return;
    }
    if (step == Step::Go) walk.after_resolution();
    walk.finish();
}

void resume_share_code_walk(app::App& app) {
    if (!share_code_keys_ready(app)) return;
    auto db = app.states().get<stats::StatsDb>();
    if (!db) return;
    std::int64_t pending = 0;
    {
        // The lock covers only the count.
        auto lock = db->lock();
        pending = count_share_codes(lock.conn(), ShareCodeState::Pending);
    }
    if (pending > 0) g_walk_requested.store(true);
}

void share_code_walk_thread(app::App& app, std::stop_token stop) {
    Clock& clock = app.clock();
    if (!clock.sleep_for(kWalkThreadStartDelay, stop)) return;
    resume_share_code_walk(app);
    while (!stop.stop_requested()) {
        // The flag is taken before the walk starts, so a request raised during it, by the user or
        // by discovery reaching its cap, survives and starts another walk after the next poll.
        if (g_walk_requested.exchange(false)) run_share_code_walk(app, stop);
        if (!clock.sleep_for(kWalkThreadPoll, stop)) return;
    }
}

// --- commands -------------------------------------------------------------------

void bind_share_code_commands(app::Dispatcher& d) {
    d.bind("sharecode_start_walk", [](app::CallContext& c) -> app::Reply {
        auto keys = app::load_store_keys(c.app());
        if (!keys) return fail(std::move(keys.error()));
        // Checked here as well as in the walk, so that the caller gets the missing setting as a
        // direct reply.
        if (auto missing = first_missing_key(*keys))
            return fail(fmt::format("Add your {} in Settings \u2192 Integrations first.", *missing));
        // Returns without waiting; the thread notices the flag at its next poll, within about 2 s
        // when idle.
        g_walk_requested.store(true);
        return app::Answer::null();
    });
    d.bind("sharecode_walk_status", [](app::CallContext& c) -> app::Reply {
        auto db = c.state<stats::StatsDb>();
        if (!db) return fail(db.error());
        auto lock = (*db)->lock();
        return app::Answer::value(share_code_walk_snapshot(lock.conn()));
    });
}

}  // namespace qivo::sync
