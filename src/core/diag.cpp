#include "core/diag.hpp"

#include <unistd.h>

#include <string>

namespace qivo {

namespace {
void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        s.remove_prefix(static_cast<size_t>(n));
    }
}
}  // namespace

void diag(std::string_view area, std::string_view text) {
    std::string line;
    line.reserve(8 + area.size() + text.size());
    line += "Qivo ";
    line += area;
    line += ": ";
    line += text;
    line += '\n';
    write_all(STDERR_FILENO, line);
}

void diag_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    write_all(STDERR_FILENO, line);
}

}  // namespace qivo
