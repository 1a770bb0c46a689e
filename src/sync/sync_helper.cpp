/*
 * Runs the external sync helper as a child process and turns the file it writes into a list of
 * matches. run_helper takes the capture lock, starts the child, polls it until it exits or has to
 * be stopped, then reads and decodes the output. The exit code decides whether the file is read at
 * all. The output file is removed on success and on failure alike, so no run leaves its data to
 * the next.
 */
#include "sync/sync_helper.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/diag.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "game/process.hpp"
#include "platform/child_process.hpp"
#include "game/gc_capture_gate.hpp"

namespace qivo::sync {

namespace {

// The output file: a regular file opened without following a link, read up
// to kHelperOutputCap bytes (a larger one fails).
Result<std::string> read_output_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return fail(os_error_text(err));
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            // Tested before appending, so the buffer never holds more than the cap.
            if (bytes.size() + static_cast<std::size_t>(n) > kHelperOutputCap) {
                ::close(fd);
                return fail("the file is larger than " + std::to_string(kHelperOutputCap >> 20) + " MiB");
            }
            bytes.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // A signal interrupted the read before any data arrived; nothing is lost by trying again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return fail(os_error_text(err));
        }
        break;
    }
    ::close(fd);
    return bytes;
}

void remove_output(const std::filesystem::path& path) {
    // The error_code overload does not throw, and a missing file is no error to it, so this can be
    // called whether or not the helper wrote anything.
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::string list_text(const std::vector<std::int32_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(values[i]);
    }
    return out + "]";
}

}  // namespace

// nullopt means there is nothing to report. For 5, run_helper turns that into a successful, empty
// list.
std::optional<std::string> helper_exit_error(int code) {
    switch (code) {
        case 0:
        case 5:
            return std::nullopt;
        case 2:
        case 3:
            return "Steam is not running or not logged in";
        case 4:
        case 8:
            // The share-code walk retries a lookup when the error contains "busy", so that word
            // matters here and in the deadline message of run_helper.
            return "Game Coordinator busy (already connected) \u2014 retry shortly";
        case 6:
            return "Close CS2 and retry \u2014 the sync helper can't run while CS2 is open";
        default:
            return "Sync helper error (exit " + std::to_string(code) + ")";
    }
}

Result<std::filesystem::path> helper_output_path() {
    auto dir = private_dir();
    if (!dir) return fail(dir.error());
    // The process id keeps two running instances apart. Runs within one process share the name,
    // and the capture lock keeps them from overlapping.
    return *dir / ("qivo-gc-" + std::to_string(::getpid()) + ".bin");
}

std::vector<std::string> gc_dump_lines(const std::vector<CDataGcCStrike15V2MatchInfo>& matches) {
    if (matches.empty()) return {"[gc-dump] first match: (match list empty)"};
    const auto& rounds = matches.front().roundstatsall;
    std::vector<std::string> lines{"[gc-dump] first match: roundstatsall.len()=" + std::to_string(rounds.size())};
    if (rounds.empty()) return lines;
    // Only the last round entry of the first match is printed.
    const auto& last = rounds.back();
    lines.push_back("[gc-dump]   final.scores      = " + list_text(last.scores));
    lines.push_back("[gc-dump]   final.kills       = " + list_text(last.kills));
    lines.push_back("[gc-dump]   final.deaths      = " + list_text(last.deaths));
    lines.push_back("[gc-dump]   final.match_duration = " +
                    (last.match_duration ? "Some(" + std::to_string(*last.match_duration) + ")" : std::string("None")));
    std::string ids = "None";
    if (last.reservation) {
        ids = "Some([";
        for (std::size_t i = 0; i < last.reservation->account_ids.size(); ++i) {
            if (i) ids += ", ";
            ids += std::to_string(last.reservation->account_ids[i]);
        }
        ids += "])";
    }
    lines.push_back("[gc-dump]   account_ids       = " + ids);
    return lines;
}

Result<std::vector<CDataGcCStrike15V2MatchInfo>> run_helper(const std::filesystem::path& helper,
                                                            const std::filesystem::path& helper_dir,
                                                            const std::vector<std::string>& extra_args,
                                                            Clock& clock, std::stop_token stop_token) {
    // Held until the function returns, so the child's whole life and the reading of its file fall
    // under one lock.
    std::lock_guard capture_lock(game::gc_capture_lock());
    // Checked after the lock is obtained, since the wait for it may be long and the game may have
    // been launched meanwhile.
    if (game::cs2_launch_window_open(clock)) return fail(kGameStartingText);

    auto output = helper_output_path();
    if (!output) return fail("Sync helper failed to start: " + output.error());
    // A file left by an earlier run that crashed is never read.
    remove_output(*output);

    platform::ChildOptions options;
    options.program = helper;
    // The output path must come first; the caller's arguments follow it.
    options.args.push_back(output->string());
    options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
    options.cwd = helper_dir;
    options.in = options.out = options.err = platform::ChildStream::Null;
    auto child = platform::ChildProcess::spawn(options);
    if (!child) {
        remove_output(*output);
        return fail("Sync helper failed to start: " + child.error());
    }

    // The helper is killed and reaped by its owner on every way out below.
    auto stop = [&](std::string text) -> Result<std::vector<CDataGcCStrike15V2MatchInfo>> {
        // Kill, wait, then remove: once the child has been reaped it can no longer write the file
        // again after the removal.
        child->kill();
        child->wait();
        remove_output(*output);
        return fail(std::move(text));
    };
    const Clock::Instant deadline = clock.now() + kHelperDeadline;
    int code = 0;
    for (;;) {
        // The exit is checked before the stop, game and deadline tests, so a helper that has
        // already finished keeps its result even if one of them applies by now.
        auto exited = child->try_wait();
        if (!exited) return stop("Sync helper wait failed: " + exited.error());
        // The outer value says that the check worked; the inner one is empty while the child still
        // runs and holds the exit code afterwards.
        if (*exited) {
            code = **exited;
            break;
        }
        if (stop_token.stop_requested()) return stop(kHelperStoppedText);
        if (game::is_process_running(game::kGameExe) || game::cs2_launch_window_open(clock)) return stop(kGameStartingText);
        if (clock.now() >= deadline)
            return stop(
                "Game Coordinator didn't respond (busy) \u2014 the sync helper was stopped so it can't hold the "
                "connection open. It will retry.");
        // The result can be ignored because the next turn tests the stop token itself.
        clock.sleep_for(kHelperPoll, stop_token);
    }

    if (code != 0) {
        remove_output(*output);
        if (auto error = helper_exit_error(code)) return fail(*error);
        return std::vector<CDataGcCStrike15V2MatchInfo>{};
    }
    auto bytes = read_output_file(*output);
    // Removed before the read is checked, so a failed read leaves no file behind either.
    remove_output(*output);
    if (!bytes) return fail("Failed to read sync helper output: " + bytes.error());
    auto matches = decode_gc_match_list(*bytes);
    if (!matches) return fail("Failed to parse GC response");
    if (env_var("QIVO_GC_DUMP"))
        for (const auto& line : gc_dump_lines(*matches)) diag_line(line);
    return matches;
}

}  // namespace qivo::sync
