#pragma once
// Random tokens come from the OS random source only; comparisons of secrets
// take the same time whatever the contents.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo {

// 16 random bytes as 32 lower-case hexadecimal digits. Fails when the random
// source fails; there is no weaker fallback.
Result<std::string> new_random_token();

// `n` random bytes from the OS source.
Result<std::string> random_bytes(std::size_t n);

// Lower-case hexadecimal of the bytes.
std::string hex_encode(std::string_view bytes);

// Constant-time equality (length differences are not hidden).
bool constant_time_equals(std::string_view a, std::string_view b);

// A presented token against the stored one: an empty stored token accepts
// nothing.
bool token_matches(std::string_view stored, std::string_view presented);

// A token renewal that saves first: makes a new token, has `save` write the
// record that holds it, and only when that succeeded has `install` put it in
// use. Otherwise the failure's text (the save's own error text), with the old
// token still in use and still stored.
Result<std::string> renew_token(const std::function<Status(const std::string&)>& save,
                                const std::function<void(const std::string&)>& install);

}  // namespace qivo
