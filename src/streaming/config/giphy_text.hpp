#pragma once
// Text clean-up shared by the GIF record rules.
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace qivo::streaming::alerts {

// Removes Unicode white space at both ends of `s`, in place.
inline void trim_in_place(std::string& s) {
    const std::string_view t = trim_ws(s);
    if (t.size() == s.size()) return;
    const auto start = static_cast<std::size_t>(t.data() - s.data());
    s.erase(start + t.size());
    s.erase(0, start);
}

// Every entry trimmed and the empty ones removed; order, case and repeats kept.
inline void trim_drop_empty(std::vector<std::string>& list) {
    for (std::string& s : list) trim_in_place(s);
    std::erase_if(list, [](const std::string& s) { return s.empty(); });
}

}  // namespace qivo::streaming::alerts
