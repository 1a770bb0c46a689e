#pragma once
// What the headless shell's sources share (its record, its windows and its
// page bridge), and nothing else includes.
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace qivo::platform::headless {

inline std::string window_missing(std::string_view label) { return "window not found: " + std::string(label); }

// The refusal of a call or an event from a window that shows a page outside
// the program.
inline constexpr std::string_view kOutsidePage = "the window shows a page outside the program";

// Appends `item`, keeping the latest `limit` entries (none when 0).
template <class T>
void keep_latest(std::deque<T>& entries, std::size_t limit, T item) {
    if (limit == 0) return;
    if (entries.size() >= limit) entries.pop_front();
    entries.push_back(std::move(item));
}

}  // namespace qivo::platform::headless
