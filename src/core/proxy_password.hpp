#pragma once
// The password inside a proxy address ("scheme://user:password@host:port"),
// where the settings keep it apart, sealed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qivo {

// Where the password of "scheme://user:password@host:port" lies in `url`
// (offset and length), or nothing when the URL carries no "user:" part.
std::optional<std::pair<std::size_t, std::size_t>> proxy_password_span(std::string_view url);
std::string proxy_url_password(std::string_view url);
std::string with_proxy_password(std::string_view url, std::string_view password);

}  // namespace qivo
