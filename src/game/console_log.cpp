#include "game/console_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/text.hpp"
#include "game/text_file.hpp"

namespace qivo::game {

namespace {

using namespace std::chrono_literals;

constexpr auto kGameCheck = 3s;
constexpr auto kPathCheck = 5s;
constexpr auto kTick = 4s;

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

void parse_header(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end,
                  ConsoleStatus& status) {
    for (std::size_t i = begin; i < end; ++i) {
        std::string_view t = trim_start_ws(lines[i]);
        if (t.starts_with("source")) {
            if (auto at = t.find("slot "); at != std::string_view::npos) status.slot = number_token(t.substr(at + 5));
        } else if (t.starts_with("players")) {
            if (auto at = t.find(':'); at != std::string_view::npos) status.player_count = number_token(t.substr(at + 1));
        } else if (!status.map) {
            auto open = t.find("[1: ");
            if (open == std::string_view::npos) continue;
            auto close = t.find(" |", open + 4);
            if (close == std::string_view::npos) continue;
            std::string_view map = trim_ws(t.substr(open + 4, close - open - 4));
            if (!map.empty()) status.map = std::string(map);
        }
    }
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// The bytes of the log from `offset` (0 when the file is now shorter than
// that) to its end; nothing when it cannot be opened, sized or read.
std::optional<std::string> read_log_tail(const std::filesystem::path& path, std::uint64_t offset) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    auto length = static_cast<std::uint64_t>(st.st_size);
    if (offset > length) offset = 0;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(length - offset));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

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
        if (auto tag = line.substr(0, kTagLimit + 2).find("] "); tag != std::string_view::npos)
            line.remove_prefix(tag + 2);
        lines.push_back(line);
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
    return ConsoleStatusRow{std::string(name), secs, *user_id};
}

std::optional<ConsoleStatus> parse_newest_status_block(const std::vector<std::string_view>& lines) {
    std::size_t marker = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (trim_start_ws(lines[i]).starts_with(kMarker)) {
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
        if (trim_start_ws(lines[i]).find(kStatusHeading) != std::string_view::npos) {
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

        while (w.game_running()) {
            std::string map = w.map_name();
            if (!map.empty()) {
                if (map != last_map) {
                    last_map = map;
                    start = file_length(*path).value_or(0);
                    w.floor.store(0);
                }
                std::uint64_t offset = std::max(start, w.floor.load());
                if (auto raw = read_log_tail(*path, offset)) {
                    std::string text = is_valid_utf8(*raw) ? std::move(*raw) : lossy_utf8(*raw);
                    auto status = parse_console_status(text);
                    if (status && !status->rows.empty()) w.hand_over(std::move(*status));
                }
            }
            if (!w.clock.sleep_for(kTick, stop)) return;
        }
    }
}

}  // namespace qivo::game
