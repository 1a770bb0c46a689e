#include "game/console_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>

#include "core/text.hpp"
#include "game/text_file.hpp"

namespace qivo::game {

namespace {

using namespace std::chrono_literals;

constexpr auto kGameCheck = 3s;
constexpr auto kPathCheck = 5s;
constexpr auto kTick = 4s;
// How many of the last bytes read are checked to be still in place before
// the next tick reads on from them.
constexpr std::size_t kCheckBytes = 64;

constexpr std::size_t kTagLimit = 40;  // "] " must begin at this byte or earlier
constexpr std::string_view kMarker = "---------players";
constexpr std::string_view kEnd = "#end";
constexpr std::string_view kStatusHeading = "----- Status -----";
constexpr std::size_t kHeaderFallbackLines = 40;
constexpr std::uint32_t kPlaceholderUserId = 65535;

// "1:02:03" gives 3723, "00:21" gives 21; anything that does not read,
// including a total too large to hold, gives 0.
std::int64_t connected_seconds(std::string_view column) {
    if (column.find(':') == std::string_view::npos) return 0;
    std::int64_t total = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = column.find(':', start);
        std::string_view piece =
            column.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        auto value = parse_integer<std::int64_t>(trim_ws(piece));
        if (!value) return 0;
        if (__builtin_mul_overflow(total, std::int64_t{60}, &total) || __builtin_add_overflow(total, *value, &total))
            return 0;
        if (colon == std::string_view::npos) return total;
        start = colon + 1;
    }
}

// The token that follows `rest` after its leading white space, up to the
// next white space, read as an unsigned 32-bit number.
std::optional<std::uint32_t> number_token(std::string_view rest) {
    auto tokens = split_ws(rest);
    if (tokens.empty()) return std::nullopt;
    return parse_integer<std::uint32_t>(tokens.front());
}

// One header line's part: the last "source ... slot N" and "players : N"
// lines win, the first line with a map does.
void take_header_line(std::string_view line, ConsoleStatus& status) {
    std::string_view t = trim_start_ws(line);
    if (t.starts_with("source")) {
        if (auto at = t.find("slot "); at != std::string_view::npos) status.slot = number_token(t.substr(at + 5));
    } else if (t.starts_with("players")) {
        if (auto at = t.find(':'); at != std::string_view::npos) status.player_count = number_token(t.substr(at + 1));
    } else if (!status.map) {
        auto open = t.find("[1: ");
        if (open == std::string_view::npos) return;
        auto close = t.find(" |", open + 4);
        if (close == std::string_view::npos) return;
        std::string_view map = trim_ws(t.substr(open + 4, close - open - 4));
        if (!map.empty()) status.map = std::string(map);
    }
}

void parse_header(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end,
                  ConsoleStatus& status) {
    for (std::size_t i = begin; i < end; ++i) take_header_line(lines[i], status);
}

// A line without the log's bracketed tag: the text after its first "] "
// when that begins at byte 40 or earlier.
std::string_view without_tag(std::string_view line) {
    if (auto tag = line.substr(0, kTagLimit + 2).find("] "); tag != std::string_view::npos) line.remove_prefix(tag + 2);
    return line;
}

bool is_marker(std::string_view line) { return trim_start_ws(line).starts_with(kMarker); }
bool is_heading(std::string_view line) { return trim_start_ws(line).find(kStatusHeading) != std::string_view::npos; }

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// The log opened for one tick: its length and identity, then the bytes from
// a chosen offset to its end.
class LogFile {
public:
    explicit LogFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st;
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
            length_ = static_cast<std::uint64_t>(st.st_size);
            identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            sized_ = true;
        }
    }
    ~LogFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool sized() const { return sized_; }
    std::uint64_t length() const { return length_; }
    std::pair<std::uint64_t, std::uint64_t> identity() const { return identity_; }

    // Whether the file still holds `bytes` just before `end`.
    bool holds_before(std::uint64_t end, std::string_view bytes) const {
        if (!sized_ || end > length_ || end < bytes.size()) return false;
        std::string here(bytes.size(), '\0');
        std::size_t got = 0;
        while (got < here.size()) {
            ssize_t n = ::pread(fd_, here.data() + got, here.size() - got,
                                static_cast<off_t>(end - bytes.size() + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return here == bytes;
    }

    // The bytes from `offset` (at most the length) to the end as sized;
    // nothing when they cannot be read.
    std::optional<std::string> read_from(std::uint64_t offset) const {
        if (!sized_) return std::nullopt;
        if (offset >= length_) return std::string();
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return std::nullopt;
        std::string out;
        out.reserve(static_cast<std::size_t>(length_ - offset));
        char buf[1 << 16];
        while (out.size() < length_ - offset) {
            ssize_t n = ::read(fd_, buf, std::min<std::uint64_t>(sizeof buf, length_ - offset - out.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_;
    bool sized_ = false;
    std::uint64_t length_ = 0;
    std::pair<std::uint64_t, std::uint64_t> identity_{};
};

}  // namespace

std::vector<std::string_view> console_log_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line;
        if (nl == std::string_view::npos) {
            line = text.substr(pos);
            pos = text.size();
        } else {
            line = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        lines.push_back(without_tag(line));
    }
    return lines;
}

std::optional<ConsoleStatusRow> parse_status_row(std::string_view line) {
    std::string_view t = trim_start_ws(line);
    auto tokens = split_ws(t);
    if (tokens.empty()) return std::nullopt;
    auto user_id = parse_integer<std::uint32_t>(tokens.front());
    if (!user_id || *user_id == kPlaceholderUserId) return std::nullopt;

    auto first_quote = t.find('\'');
    auto last_quote = t.rfind('\'');
    if (first_quote == std::string_view::npos || first_quote == last_quote) return std::nullopt;
    std::string_view name = t.substr(first_quote + 1, last_quote - first_quote - 1);
    if (name.empty()) return std::nullopt;

    auto before = split_ws(t.substr(0, first_quote));
    std::int64_t secs = 0;
    if (before.size() >= 2) {
        if (ascii_iequals(before[1], "bot")) return std::nullopt;
        secs = connected_seconds(before[1]);
    }
    const bool local = std::any_of(before.begin() + (before.empty() ? 0 : 1), before.end(), [](std::string_view token) {
        return token == "loopback" || token.starts_with("loopback:");
    });
    return ConsoleStatusRow{std::string(name), secs, *user_id, local};
}

std::optional<ConsoleStatus> parse_newest_status_block(const std::vector<std::string_view>& lines) {
    std::size_t marker = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (is_marker(lines[i])) {
            marker = i;
            break;
        }
    }
    if (marker == lines.size()) return std::nullopt;

    ConsoleStatus status;
    for (std::size_t i = marker + 1; i < lines.size(); ++i) {
        if (trim_start_ws(lines[i]).starts_with(kEnd)) break;
        if (auto row = parse_status_row(lines[i])) status.rows.push_back(std::move(*row));
    }

    std::size_t header = marker >= kHeaderFallbackLines ? marker - kHeaderFallbackLines : 0;
    for (std::size_t i = marker; i-- > 0;) {
        if (is_heading(lines[i])) {
            header = i;
            break;
        }
    }
    parse_header(lines, header, marker, status);
    return status;
}

std::optional<ConsoleStatus> parse_console_status(std::string_view text) {
    return parse_newest_status_block(console_log_lines(text));
}

// What the follower knows of the lines fed so far: the newest block and
// whether its rows are still being read, and what a block that begins on a
// later line would take as its header (the lines since the newest heading,
// folded, or without any heading the last forty lines).
struct ConsoleStatusFollower::State {
    std::optional<ConsoleStatus> block;
    bool in_rows = false;
    bool heading_seen = false;
    ConsoleStatus since_heading;     // the header fields of the lines from the newest heading on
    std::deque<std::string> recent;  // the last kHeaderFallbackLines lines while no heading was seen

    void take(std::string_view line) {
        if (is_marker(line)) {
            ConsoleStatus next;
            if (heading_seen) {
                next.map = since_heading.map;
                next.slot = since_heading.slot;
                next.player_count = since_heading.player_count;
            } else {
                for (const std::string& earlier : recent) take_header_line(earlier, next);
            }
            block = std::move(next);
            in_rows = true;
        } else if (in_rows) {
            if (trim_start_ws(line).starts_with(kEnd)) {
                in_rows = false;
            } else if (auto row = parse_status_row(line)) {
                block->rows.push_back(std::move(*row));
            }
        }
        if (is_heading(line)) {
            heading_seen = true;
            since_heading = ConsoleStatus{};
            recent.clear();
        }
        if (heading_seen) {
            take_header_line(line, since_heading);
        } else {
            recent.emplace_back(line);
            if (recent.size() > kHeaderFallbackLines) recent.pop_front();
        }
    }
};

namespace {

// A line of raw log bytes as the whole text's reading sees it: repaired
// where it is not UTF-8, without its tag.
template <typename F>
void with_line_text(std::string_view raw, F&& take) {
    if (is_valid_utf8(raw)) {
        take(without_tag(raw));
    } else {
        const std::string repaired = lossy_utf8(raw);
        take(without_tag(repaired));
    }
}

// An unended line longer than this keeps only its first part: no line of a
// `status` block comes near it.
constexpr std::size_t kLongestLine = 64 * 1024;

}  // namespace

ConsoleStatusFollower::ConsoleStatusFollower() : state_(std::make_unique<State>()) {}
ConsoleStatusFollower::~ConsoleStatusFollower() = default;

void ConsoleStatusFollower::reset() {
    *state_ = State{};
    partial_.clear();
}

void ConsoleStatusFollower::feed(std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t nl = piece.find('\n');
        if (nl == std::string_view::npos) {
            if (partial_.size() < kLongestLine)
                partial_.append(piece.substr(0, kLongestLine - partial_.size()));
            return;
        }
        std::string_view line = piece.substr(0, nl);
        piece.remove_prefix(nl + 1);
        std::string_view whole = line;
        if (!partial_.empty()) {
            if (partial_.size() < kLongestLine) partial_.append(line.substr(0, kLongestLine - partial_.size()));
            whole = partial_;
        }
        if (!whole.empty() && whole.back() == '\r') whole.remove_suffix(1);
        with_line_text(whole, [&](std::string_view text) { state_->take(text); });
        partial_.clear();
    }
}

std::optional<ConsoleStatus> ConsoleStatusFollower::current() const {
    if (partial_.empty()) return state_->block;
    State tentative = *state_;
    with_line_text(partial_, [&](std::string_view text) { tentative.take(text); });
    return std::move(tentative.block);
}

std::optional<std::filesystem::path> console_log_path(const CfgDirFinder& find_cfg_dir) {
    if (!find_cfg_dir) return std::nullopt;
    auto cfg = find_cfg_dir();
    if (!cfg) return std::nullopt;
    std::filesystem::path dir = cfg->has_filename() ? *cfg : cfg->parent_path();
    if (!dir.has_relative_path()) return std::nullopt;  // a root has no parent
    std::filesystem::path parent = dir.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent / "console.log";
}

std::optional<ConsoleStatus> ConsoleLogTail::tick(const std::filesystem::path& path, std::uint64_t offset) {
    const LogFile log(path);
    if (!log.sized()) {
        fed_ = false;
        return std::nullopt;
    }
    const std::uint64_t first = offset <= log.length() ? offset : 0;
    const bool goes_on = fed_ && fed_from_ == first && read_to_ <= log.length() && file_ == log.identity() &&
                         log.holds_before(read_to_, last_bytes_);
    auto piece = log.read_from(goes_on ? read_to_ : first);
    if (!piece) return std::nullopt;
    if (!goes_on) {
        follower_.reset();
        fed_ = true;
        fed_from_ = first;
        file_ = log.identity();
        read_to_ = first;
        last_bytes_.clear();
    }
    follower_.feed(*piece);
    read_to_ += piece->size();
    if (piece->size() >= kCheckBytes) {
        last_bytes_.assign(*piece, piece->size() - kCheckBytes, kCheckBytes);
    } else {
        last_bytes_ += *piece;
        if (last_bytes_.size() > kCheckBytes) last_bytes_.erase(0, last_bytes_.size() - kCheckBytes);
    }
    return follower_.current();
}

void console_log_watcher(const ConsoleLogWatch& w, std::stop_token stop) {
    for (;;) {
        while (!w.game_running())
            if (!w.clock.sleep_for(kGameCheck, stop)) return;

        auto path = w.log_path();
        if (!path) {
            // Searched again only once the game has ended and started anew.
            do {
                if (!w.clock.sleep_for(kPathCheck, stop)) return;
            } while (w.game_running());
            continue;
        }

        // What the log held before watching began is never read.
        std::string last_map = w.map_name();
        std::uint64_t start = file_length(*path).value_or(0);
        ConsoleLogTail tail;

        while (w.game_running()) {
            std::string map = w.map_name();
            if (!map.empty()) {
                if (map != last_map) {
                    last_map = map;
                    start = file_length(*path).value_or(0);
                    w.floor.store(0);
                }
                auto status = tail.tick(*path, std::max(start, w.floor.load()));
                if (status && !status->rows.empty()) w.hand_over(std::move(*status));
            }
            if (!w.clock.sleep_for(kTick, stop)) return;
        }
    }
}

}  // namespace qivo::game
