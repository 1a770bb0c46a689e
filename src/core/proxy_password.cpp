#include "core/proxy_password.hpp"

#include "core/text.hpp"

namespace qivo {

namespace {

// The start of the text the proxy URL parser looks at after its scheme.
std::size_t authority_start(std::string_view url) {
    std::string_view trimmed = trim_ws(url);  // a view into `url`
    std::size_t lead = trimmed.empty() ? url.size() : static_cast<std::size_t>(trimmed.data() - url.data());
    std::string_view s = url.substr(lead);
    if (s.starts_with("socks5://")) return lead + 9;
    if (s.starts_with("http://")) return lead + 7;
    auto scheme = s.find("://");
    return scheme == std::string_view::npos ? lead : lead + scheme + 3;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> proxy_password_span(std::string_view url) {
    std::size_t start = authority_start(url);
    auto at = url.rfind('@');
    if (at == std::string_view::npos || at < start) return std::nullopt;
    auto colon = url.substr(start, at - start).find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::size_t begin = start + colon + 1;
    return std::pair<std::size_t, std::size_t>{begin, at - begin};
}

std::string proxy_url_password(std::string_view url) {
    auto span = proxy_password_span(url);
    return span ? std::string(url.substr(span->first, span->second)) : std::string();
}

std::string with_proxy_password(std::string_view url, std::string_view password) {
    auto span = proxy_password_span(url);
    if (!span) return std::string(url);
    std::string out(url);
    out.replace(span->first, span->second, password);
    return out;
}

}  // namespace qivo
