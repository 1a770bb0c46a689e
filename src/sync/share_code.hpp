#pragma once
// Match share codes ("CSGO-xxxxx-xxxxx-xxxxx-xxxxx-xxxxx"): the three numbers
// a code packs. The program only reads codes; it never makes one.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::sync {

struct ShareCodeParts {
    std::uint64_t match_id = 0;
    std::uint64_t outcome_id = 0;
    std::uint16_t token = 0;

    // "{matchId}-{outcomeId}-{token}" in decimal, the form the share-code
    // queue stores and the match source receives.
    std::string text() const;

    bool operator==(const ShareCodeParts&) const = default;
};

// Hyphens are dropped wherever they stand (nothing else is); the rest must be
// "CSGO" and 25 symbols of the share-code alphabet. Fails with
// "share code must start with CSGO", "share code must have 25 characters,
// got N" or "invalid share-code character: C" (the last one in the code).
Result<ShareCodeParts> decode_share_code(std::string_view code);

}  // namespace qivo::sync
