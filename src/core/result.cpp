#include "core/result.hpp"

#include <cerrno>
#include <cstring>

namespace qivo {

std::string os_error_text(int errnum) {
    char buf[256];
    // GNU strerror_r returns the message pointer (possibly not buf).
    const char* msg = strerror_r(errnum, buf, sizeof buf);
    std::string out(msg);
    out += " (os error ";
    out += std::to_string(errnum);
    out += ')';
    return out;
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace qivo
