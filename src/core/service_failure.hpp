#pragma once
// The failure texts of a look-up at an outside service, as the front end
// turns them into sentences: a refusal by status, and an answer that does
// not read. A failure before any answer is the HTTP client's own text.
#include <string>
#include <string_view>

namespace qivo {

// "<service> answered HTTP <status>".
inline std::string answered_status(std::string_view service, long status) {
    return std::string(service) + " answered HTTP " + std::to_string(status);
}

// "<service> sent an answer Qivo cannot read".
inline std::string unreadable_answer(std::string_view service) {
    return std::string(service) + " sent an answer Qivo cannot read";
}

}  // namespace qivo
