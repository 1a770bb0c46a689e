#pragma once
// Failures are values: a Result carries either the value or the exact text
// that the front end (or a diagnostic line) shows.
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace qivo {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

// "<system message> (os error N)", the form every I/O failure takes.
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);
// The text for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace qivo
