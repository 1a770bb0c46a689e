#pragma once
// The bases of a relay run by the maker: one the remote configuration may
// move, then a fixed fallback.
#include <string>
#include <string_view>
#include <vector>

namespace qivo::streaming::config {

// The runtime key `key` (else `default_base`) without its trailing "/" when
// that leaves text, then `fallback_base` unless already listed. Never empty.
std::vector<std::string> relay_bases(std::string_view key, std::string_view default_base,
                                     std::string_view fallback_base);

}  // namespace qivo::streaming::config
