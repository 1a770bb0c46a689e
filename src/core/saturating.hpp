#pragma once
// Sums of outside counts that stop at the ends of the 64-bit range instead
// of overflowing.
#include <cstdint>
#include <limits>

namespace qivo {

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace qivo
