#pragma once
// Fresh identifiers for sessions, installations and relay secrets.
#include <string>

#include "core/result.hpp"

namespace qivo::streaming::chat {

// 16 bytes of the OS random source as 36 characters of lower-case
// hexadecimal in the form 8-4-4-4-12 with hyphens. Fails when the random
// source fails; there is no weaker fallback.
Result<std::string> new_session_id();

}  // namespace qivo::streaming::chat
