#include "core/clock.hpp"

#include <limits>
#include <vector>

#include "core/text.hpp"

namespace qivo {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

bool SystemClock::sleep_until(Instant deadline, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // wait_until with a stop token returns the predicate: false on time-out.
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

ManualClock::ManualClock(WallTime wall_start) : base_(std::chrono::steady_clock::time_point{}), wall_base_(wall_start) {}

Clock::Instant ManualClock::now() const {
    std::lock_guard lock(mu_);
    return base_ + offset_;
}

Clock::WallTime ManualClock::wall_now() const {
    std::lock_guard lock(mu_);
    return wall_base_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

bool ManualClock::sleep_until(Instant deadline, std::stop_token stop) {
    std::unique_lock lock(mu_);
    auto slot = deadlines_.insert(deadline);
    sleepers_cv_.notify_all();
    bool reached = cv_.wait(lock, stop, [&] { return base_ + offset_ >= deadline; });
    deadlines_.erase(slot);
    return reached && !stop.stop_requested();
}

void ManualClock::advance(Duration d) {
    {
        std::lock_guard lock(mu_);
        offset_ += d;
    }
    cv_.notify_all();
}

bool ManualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return sleepers_cv_.wait_for(lock, timeout, [&] {
        auto now = base_ + offset_;
        return static_cast<std::size_t>(std::distance(deadlines_.upper_bound(now), deadlines_.end())) >= n;
    });
}

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(std::distance(deadlines_.upper_bound(base_ + offset_), deadlines_.end()));
}

std::int64_t unix_now_secs(const Clock& clock) {
    const auto since_epoch = clock.wall_now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs > 0 ? static_cast<std::int64_t>(secs) : 0;
}

std::int64_t secs_since(std::int64_t then, std::int64_t now) {
    std::int64_t out;
    if (__builtin_sub_overflow(now, then, &out))
        return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

namespace {

std::vector<std::string_view> split_all(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

bool is_leap_year(__int128 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t days_in_month(__int128 year, std::uint32_t month) {
    switch (month) {
    case 4: case 6: case 9: case 11:
        return 30;
    case 2:
        return is_leap_year(year) ? 29 : 28;
    default:
        return 31;
    }
}

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
__int128 days_from_civil(__int128 y, std::uint32_t m, std::uint32_t d) {
    y -= m <= 2 ? 1 : 0;
    const __int128 era = (y >= 0 ? y : y - 399) / 400;
    const __int128 yoe = y - era * 400;
    const __int128 mp = m > 2 ? m - 3 : m + 9;
    const __int128 doy = (153 * mp + 2) / 5 + d - 1;
    const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_iso8601_utc(std::string_view text) {
    text = trim_ws(text);
    std::string_view date = text;
    std::optional<std::string_view> time;
    if (auto t = text.find('T'); t != std::string_view::npos) {
        date = text.substr(0, t);
        time = text.substr(t + 1);
    }

    const auto date_parts = split_all(date, '-');
    if (date_parts.size() != 3) return std::nullopt;
    const auto year = parse_integer<std::int64_t>(date_parts[0]);
    const auto month = parse_integer<std::uint32_t>(date_parts[1]);
    const auto day = parse_integer<std::uint32_t>(date_parts[2]);
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;

    std::int64_t hour = 0, minute = 0, second = 0;
    if (time) {
        std::string_view t = *time;
        if (t.ends_with('Z'))
            t.remove_suffix(1);
        else if (t.size() > 5 && t.ends_with("+00:00"))
            t.remove_suffix(6);
        if (t.find('+') != std::string_view::npos) return std::nullopt;
        if (t.size() > 1 && t.find('-', 1) != std::string_view::npos) return std::nullopt;
        const auto pieces = split_all(t, ':');
        std::string_view sec_text = pieces.size() > 2 ? pieces[2] : "0";
        sec_text = sec_text.substr(0, sec_text.find('.'));
        const auto h = parse_integer<std::int64_t>(pieces[0]);
        const auto m = parse_integer<std::int64_t>(pieces.size() > 1 ? pieces[1] : "0");
        const auto s = parse_integer<std::int64_t>(sec_text);
        if (!h || !m || !s) return std::nullopt;
        if (*h < 0 || *h > 23 || *m < 0 || *m > 59 || *s < 0 || *s > 60) return std::nullopt;
        hour = *h;
        minute = *m;
        second = *s;
    }

    const __int128 total = days_from_civil(*year, *month, *day) * 86400 + hour * 3600 + minute * 60 + second;
    if (total < std::numeric_limits<std::int64_t>::min() || total > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(total);
}

}  // namespace qivo
