/*
 * Formats scout log text and sends it both to a diagnostic output and to a size-limited file. Both
 * public writers end in append_to_file, which opens the file, rotates it if needed, writes and
 * closes it on each call under one mutex, so no descriptor is kept between calls. Neither writer
 * escapes its text, so a caller has to apply log_quoted first where that matters.
 */
#include "scout/scout_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "core/diag.hpp"
#include "core/fs.hpp"

namespace qivo::scout {

namespace {

// One writer at a time, so a rotation never interleaves with an append.
std::mutex& log_mutex() {
    static std::mutex mu;
    return mu;
}

// A write may take only part of the text, so the loop drops what was written and goes on with the
// rest. An interrupted call is retried; another error ends it silently.
void write_all(int fd, std::string_view rest) {
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

int open_log(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void append_to_file(std::string_view text) {
    std::lock_guard lock(log_mutex());
    auto path = scout_log_path();
    if (!path) return;
    int fd = open_log(*path);
    if (fd < 0) return;
    struct stat st {};
    // The incoming text counts towards the limit: 5,242,800 bytes on file plus 100 new ones exceed
    // 5,242,880, so the file is rotated first. An empty file is not rotated, since that would gain
    // no room for an oversized block.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) + text.size() > kScoutLogRotateBytes && st.st_size > 0) {
        ::close(fd);
        auto old = *path;
        old += ".1";
        // rename() replaces a link named ".1" itself, never what it points to.
        if (::rename(path->c_str(), old.c_str()) != 0) return;
        fd = open_log(*path);
        if (fd < 0) return;
    }
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) write_all(fd, text);
    ::close(fd);
}

}  // namespace

std::string log_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", u);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::optional<std::filesystem::path> scout_log_path() {
    auto dir = private_dir();
    if (!dir) return std::nullopt;
    return *dir / kScoutLogFile;
}

void roster_log(std::string_view text, const Clock& clock) {
    std::string line = "[" + std::to_string(unix_now_secs(clock)) + "] ";
    line += text;
    diag_line(line);
    line += '\n';
    append_to_file(line);
}

void scout_log_append(std::string_view block) {
    write_all(STDERR_FILENO, block);
    append_to_file(block);
}

}  // namespace qivo::scout
