#pragma once
// A record's name as a template argument, so that records of one shape can
// be one template and still name themselves in failure texts:
//   using HubRecap = HubPanel<"HubRecap">;
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace qivo::streaming::config {

template <std::size_t N>
struct RecordName {
    char text[N]{};
    constexpr RecordName(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit on purpose
    constexpr std::string_view view() const { return {text, N - 1}; }
};

}  // namespace qivo::streaming::config
