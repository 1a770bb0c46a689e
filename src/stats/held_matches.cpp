/*
 * Keeps finished matches that the database refuses and stores them later. finish takes a match
 * from the recorder and stores it directly when nothing waits; otherwise hold appends it to held_
 * and drain stores from the front until one is refused. hold and drain save their changes to the
 * file first and then announce them to the window. Retries start from a timer, run on the blocking
 * pool and go through store_held. store_mu_ is taken before mu_ and covers a whole store, while
 * mu_ covers only the fields, so view can answer while the database is busy.
 */
#include "stats/held_matches.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "app/app.hpp"
#include "core/atomic_file.hpp"
#include "core/clock.hpp"
#include "core/diag.hpp"
#include "core/result.hpp"

namespace qivo::stats {

namespace {

// The map and mode come from the recorded part when the match has one, else from the figures; the
// scores and the result come from the figures in either case.
WaitingMatch item_of(const HeldMatch& held) {
    const FinishedMatch& m = held.match;
    WaitingMatch item;
    item.map = m.recorded ? m.recorded->map : m.figures.map;
    item.mode = m.recorded ? m.recorded->mode : m.figures.mode;
    item.ended_at = m.ended_at;
    item.score_self = m.figures.score_self;
    item.score_enemy = m.figures.score_enemy;
    item.result = m.figures.result;
    item.reason = held.reason;
    return item;
}

// A file that does not read is kept beside it under a name of its own.
bool set_aside(const std::filesystem::path& file, std::string_view bytes, const std::string& why) {
    // Tries ".unreadable", then ".unreadable-1" up to ".unreadable-99". A failed write of any kind
    // moves on to the next name, so a folder that takes no new file costs 100 tries before the
    // function gives up.
    for (int n = 0; n < 100; ++n) {
        std::filesystem::path aside = file;
        aside += n == 0 ? std::string(".unreadable") : fmt::format(".unreadable-{}", n);
        if (auto written = write_new_private_file(aside, bytes)) {
            diag("stats", "the matches held from an earlier run could not be read (" + why + "); kept as " +
                              aside.string());
            return true;
        }
    }
    diag("stats", "the matches held from an earlier run could not be read (" + why + ") nor set aside");
    return false;
}

}  // namespace

HeldMatches::HeldMatches(std::filesystem::path file, std::shared_ptr<StatsDb> db)
    : file_(std::move(file)), db_(std::move(db)) {}

std::shared_ptr<HeldMatches> HeldMatches::load(std::filesystem::path file, std::shared_ptr<StatsDb> db) {
    auto held = std::make_shared<HeldMatches>(std::move(file), std::move(db));
    auto bytes = read_file_bytes(held->file_);
    if (!bytes) {
        // A missing file is the normal case, since save_locked removes it when nothing waits, so
        // only other errors are told.
        if (!is_not_found(bytes.error()))
            diag("stats", "the matches held from an earlier run could not be read: " + os_error_text(bytes.error()));
        return held;
    }
    auto read = read_json_text<HeldMatchesFile>(*bytes);
    if (!read) {
        // Set aside, the file makes room for what this run holds; where it
        // cannot be, it stays as it is until this run holds a match.
        if (set_aside(held->file_, *bytes, read.error())) {
            std::error_code ec;
            std::filesystem::remove(held->file_, ec);
        }
        return held;
    }
    // No lock is needed, as nobody else has the object yet. No retry is set up here: the matches
    // wait until finish, store_held or schedule_retry is called.
    held->held_ = std::move(read->matches);
    if (!held->held_.empty())
        diag("stats", fmt::format("{} finished match(es) from an earlier run wait to be stored", held->held_.size()));
    return held;
}

HeldMatches::Finish HeldMatches::finish(app::App& app, MatchRecorder& recorder, const FinalizeArgs& args,
                                        int busy_timeout_ms) {
    // Held to the end, so that a retry cannot change the queue between the empty() test and the
    // store, on which the order of the history rests.
    std::lock_guard store(store_mu_);
    auto taken = take_finished_match(app, *db_, recorder, args, app.clock());
    if (!taken) return Finish{std::nullopt, std::move(taken.error()), false};
    const StoreOptions options{.busy_timeout_ms = busy_timeout_ms, .unless_stored = false, .tell_others = true};
    if (empty()) {
        auto stored = stats_store_finished_match(app, *db_, *taken, options);
        // Two layers: an error is the database's refusal, an empty optional means that nothing was
        // stored. Either way the match is held.
        if (stored && *stored) return Finish{std::move(**stored), std::nullopt, false};
        std::string reason = stored ? std::string("the match was not stored") : std::move(stored.error());
        if (!hold(app, std::move(*taken), reason)) return Finish{std::nullopt, std::move(reason), false};
        return Finish{std::nullopt, std::move(reason), true};
    }
    // Matches held before this one are stored first, so that the history
    // keeps the order they were played in.
    std::string reason;
    {
        std::lock_guard lock(mu_);
        // The new match has not been offered to the database yet, so it takes the reason of the
        // oldest one, which is what blocks it. drain replaces that reason if the match itself is
        // refused with other words.
        reason = held_.front().reason;
    }
    if (!hold(app, std::move(*taken), reason)) return Finish{std::nullopt, std::move(reason), false};
    Drained drained = drain(app, StoreOptions{.busy_timeout_ms = busy_timeout_ms, .unless_stored = true,
                                              .tell_others = true});
    std::lock_guard lock(mu_);
    // This match went to the back of the queue, so once the queue is empty, the last result drain
    // got is the one for this match and not for an older one.
    if (held_.empty() && drained.newest) return Finish{std::move(drained.newest), std::nullopt, false};
    return Finish{std::nullopt, held_.empty() ? reason : held_.front().reason, !held_.empty()};
}

bool HeldMatches::hold(app::App& app, FinishedMatch match, std::string reason) {
    {
        std::lock_guard lock(mu_);
        if (held_.size() >= kMaxHeldMatches) {
            diag("stats", fmt::format("a finished match could not be stored ({}) and {} matches already wait: it "
                                      "is not kept",
                                      reason, held_.size()));
            return false;
        }
        held_.push_back(HeldMatch{std::move(match), std::move(reason), unix_now_secs(app.clock())});
        save_locked();
    }
    // Both calls lock mu_ themselves, and a std::mutex must not be locked twice by one thread, so
    // the block above has to end first.
    announce(app);
    schedule_retry(app);
    return true;
}

std::size_t HeldMatches::store_held(app::App& app, StoreOptions options) {
    std::lock_guard store(store_mu_);
    // Set whatever the caller passed: a run that ended after a store but before the file was
    // rewritten leaves a stored match in the file, and it must not go in twice.
    options.unless_stored = true;
    const std::size_t stored = drain(app, options).stored;
    schedule_retry(app);
    return stored;
}

// Callers hold store_mu_. That keeps the front the same match while mu_ is released for the slow
// store: hold only appends, and nothing but this loop erases.
HeldMatches::Drained HeldMatches::drain(app::App& app, const StoreOptions& options) {
    Drained drained;
    for (;;) {
        FinishedMatch next;
        {
            std::lock_guard lock(mu_);
            if (held_.empty()) break;
            // A copy, not a move: if the database refuses the match, it must still be whole in the
            // queue and in the next save.
            next = held_.front().match;
        }
        auto stored = stats_store_finished_match(app, *db_, next, options);
        if (!stored) {
            {
                std::lock_guard lock(mu_);
                // The same refusal as last time changes neither the file nor the view, so repeated
                // retries write and announce nothing.
                if (held_.front().reason == stored.error()) break;
                held_.front().reason = stored.error();
                save_locked();
            }
            announce(app);
            break;
        }
        {
            std::lock_guard lock(mu_);
            held_.erase(held_.begin());
            save_locked();
        }
        ++drained.stored;
        drained.newest = std::move(*stored);  // none when a run before had stored it already
        announce(app);
    }
    if (drained.stored > 0) {
        std::lock_guard lock(mu_);
        // A success shows that the database takes matches again, so the next timer starts from the
        // shortest wait. A timer already set keeps the wait it was given.
        next_wait_ = kHeldFirstRetry;
        diag("stats", fmt::format("{} held match(es) stored; {} still wait", drained.stored, held_.size()));
    }
    return drained;
}

void HeldMatches::schedule_retry(app::App& app) {
    std::lock_guard lock(mu_);
    // timer_ stays nonzero until the timer has fired or is cancelled, so at most one retry is
    // pending however often this is called.
    if (held_.empty() || timer_ != 0 || stopped_) return;
    const auto wait = next_wait_;
    // With 2 s first and 60 s at most, the waits run 2, 4, 8, 16, 32, 60, 60: the doubled 64 is
    // cut to 60.
    next_wait_ = std::min(next_wait_ * 2, kHeldLongestRetry);
    // A weak pointer, so that a pending timer does not keep the object alive; once it is gone, the
    // retry does nothing.
    std::weak_ptr<HeldMatches> self = weak_from_this();
    timer_ = app.runtime().after(wait, [self, &app] {
        // The store talks to the database and to other rooms: off the
        // timer's thread.
        auto run = [self, &app] {
            if (auto held = self.lock()) held->retry(app);
        };
        if (!app.runtime().spawn_blocking(run)) {
            if (auto held = self.lock()) {
                {
                    std::lock_guard lock(held->mu_);
                    // Cleared first, or schedule_retry would see a pending timer and return
                    // without setting one. The lock ends before that call because it takes mu_
                    // again.
                    held->timer_ = 0;
                }
                held->schedule_retry(app);  // the pool is full: later
            }
        }
    });
}

void HeldMatches::retry(app::App& app) {
    {
        std::lock_guard lock(mu_);
        // The timer has fired, and clearing it lets store_held set the next one. stopped_ is
        // tested here because stop cannot cancel work already handed to the pool.
        timer_ = 0;
        if (stopped_) return;
    }
    (void)store_held(app, StoreOptions{.busy_timeout_ms = kHeldBusyMs, .unless_stored = true, .tell_others = true});
}

void HeldMatches::stop(app::App& app) {
    std::lock_guard lock(mu_);
    stopped_ = true;
    if (timer_ != 0) app.runtime().cancel_timer(timer_);
    timer_ = 0;
}

void HeldMatches::save_locked() {
    std::error_code ec;
    Status saved;
    if (held_.empty()) {
        // remove reports no error for a file that is not there, so an empty queue without a file
        // counts as saved.
        std::filesystem::remove(file_, ec);
        if (ec) saved = fail(os_error_text(ec));
    } else {
        saved = write_file_atomically(file_, write_json_text(HeldMatchesFile{held_}));
    }
    if (saved) {
        if (file_failure_ && !held_.empty())
            diag("stats", "the matches waiting to be stored are kept in " + file_.string() + " again");
        file_failure_.reset();
        return;
    }
    // Told once for each change of error: ten saves in a row failing with the same text give one
    // line, and a different text gives another.
    if (!file_failure_ || *file_failure_ != saved.error())
        diag("stats", "the matches waiting to be stored could not be kept in " + file_.string() + ": " +
                          saved.error() + " (they are kept while the program runs)");
    file_failure_ = saved.error();
}

HeldMatchesView HeldMatches::view_locked() const {
    HeldMatchesView view;
    for (const HeldMatch& h : held_) view.matches.push_back(item_of(h));
    view.file_failure = file_failure_;
    return view;
}

HeldMatchesView HeldMatches::view() const {
    std::lock_guard lock(mu_);
    return view_locked();
}

bool HeldMatches::empty() const {
    std::lock_guard lock(mu_);
    return held_.empty();
}

void HeldMatches::announce(app::App& app) const {
    (void)app.shell().emit(kHeldMatchesEvent, write_json_text(view()));
}

}  // namespace qivo::stats
