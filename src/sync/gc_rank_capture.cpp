#include "sync/gc_rank_capture.hpp"

#include <charconv>
#include <filesystem>

#include "core/diag.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "core/utf8_scan.hpp"
#include "game/process.hpp"
#include "platform/child_process.hpp"
#include "game/gc_capture_gate.hpp"
#include "sync/pins.hpp"

namespace qivo::sync {

namespace {

// The child prints two short lines; more than this is not read.
constexpr std::size_t kMaxChildOutput = 64 * 1024;

void capture_diag(std::string_view text) { diag_line("[gc-capture] " + std::string(text)); }

// A 32-bit float token: an optional sign, decimal or exponent form,
// "inf"/"infinity"/"nan" in any letter case; the whole token must read.
std::optional<float> parse_float_token(std::string_view token) {
    if (token.starts_with('+')) {
        token.remove_prefix(1);
        if (token.starts_with('-') || token.starts_with('+')) return std::nullopt;
    }
    float value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc{} || end != token.data() + token.size()) return std::nullopt;
    return value;
}

std::optional<CapturedRank> parse_rank_fields(std::string_view rest) {
    auto tokens = split_ws(rest);
    if (tokens.empty()) return std::nullopt;
    auto id = parse_integer<std::uint32_t>(tokens[0]);
    if (!id) return std::nullopt;
    CapturedRank rank{*id, 0};
    if (tokens.size() > 1) rank.rank_change = parse_float_token(tokens[1]).value_or(0.0f);
    return rank;
}

}  // namespace

void GcRankCache::store(Clock::Instant at, CapturedRank rank) {
    std::lock_guard lock(mu_);
    entry_ = std::pair{at, rank};
}

std::optional<CapturedRank> GcRankCache::get(Clock::Instant now) const {
    std::lock_guard lock(mu_);
    if (!entry_) return std::nullopt;
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry_->first);
    if (age >= kGcRankCacheAge) return std::nullopt;
    return entry_->second;
}

void GcRankCache::clear() {
    std::lock_guard lock(mu_);
    entry_.reset();
}

GcRankCache& gc_rank_cache() {
    static GcRankCache cache;
    return cache;
}

std::optional<CapturedRank> cached_gc_rank(const Clock& clock) { return gc_rank_cache().get(clock.now()); }

CaptureReport parse_capture_output(std::string_view output) {
    if (!utf8_valid(output)) output = {};
    std::optional<std::string_view> result_line, pins_line;
    while (!output.empty()) {
        auto nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
        line = trim_ws(line);
        if (line.starts_with(kGcPinsMarker))
            pins_line = line.substr(kGcPinsMarker.size());
        else if (line.starts_with(kGcMarker))
            result_line = line.substr(kGcMarker.size());
    }
    CaptureReport report;
    if (pins_line)
        if (auto pins = read_json_text<stats::EquippedPins>(trim_ws(*pins_line))) report.pins = std::move(*pins);
    if (result_line) {
        std::string_view rest = trim_ws(*result_line);
        if (rest.starts_with("RANK "))
            report.rank = parse_rank_fields(rest.substr(5));
        else if (rest.starts_with("ERR "))
            report.error = std::string(rest.substr(4));
    }
    return report;
}

CaptureOutcome capture_premier_rating(const std::filesystem::path& library_path, std::chrono::seconds capture_time,
                                      Clock& clock, const std::optional<std::filesystem::path>& executable,
                                      std::stop_token stop) {
    if (game::cs2_launch_window_open(clock)) return CaptureNone{};
    if (auto cached = cached_gc_rank(clock)) {
        capture_diag("cache hit \u2014 reusing rank from <" + std::to_string(kGcRankCacheAge.count()) + "s ago");
        return *cached;
    }
    std::lock_guard capture_lock(game::gc_capture_lock());
    if (auto cached = cached_gc_rank(clock)) {
        capture_diag("cache hit after lock \u2014 reusing the just-captured rank");
        return *cached;
    }

    std::filesystem::path program;
    if (executable) {
        program = *executable;
    } else {
        auto exe = current_exe();
        if (!exe) return CaptureError{"current_exe: " + exe.error()};
        program = std::move(*exe);
    }

    platform::ChildOptions options;
    options.program = program;
    options.env = {{"QIVO_GC_CAPTURE_DLL", library_path.string()},
                   {"QIVO_GC_CAPTURE_SECS", std::to_string(capture_time.count())}};
    options.in = platform::ChildStream::Null;
    options.out = platform::ChildStream::Pipe;
    options.err = platform::ChildStream::Inherit;
    auto child = platform::ChildProcess::spawn(options);
    if (!child) return CaptureError{"spawn GC capture child: " + child.error()};
    capture_diag("capture running in child pid " + std::to_string(child->pid()) +
                 " \u2014 Qivo's main process stays off appid 730");

    // The child is killed and reaped by its owner on every way out below.
    const Clock::Instant deadline = clock.now() + capture_time + kGcCaptureGrace;
    std::string output;
    for (;;) {
        child->read_stdout(output, kMaxChildOutput);
        auto exited = child->try_wait();
        if (!exited) {
            child->kill();
            child->wait();
            return CaptureError{"GC capture child wait failed: " + exited.error()};
        }
        if (*exited) break;
        if (game::is_process_running(game::kGameExe) || game::cs2_launch_window_open(clock)) {
            child->kill();
            child->wait();
            return CaptureNone{};
        }
        if (clock.now() >= deadline || stop.stop_requested()) {
            child->kill();
            child->wait();
            return CaptureNone{};
        }
        clock.sleep_for(kGcCapturePoll, stop);
    }
    child->read_stdout(output, kMaxChildOutput);

    CaptureReport report = parse_capture_output(output);
    if (report.pins) store_captured_pins(std::move(*report.pins));
    if (report.error) capture_diag("child reported error: " + *report.error);
    if (!report.rank) return CaptureNone{};
    gc_rank_cache().store(clock.now(), *report.rank);
    return *report.rank;
}

bool gc_sync_blocked() {
    return game::is_process_running(game::kGameExe) || game::is_process_running(game::kDemoManagerExe);
}

}  // namespace qivo::sync
