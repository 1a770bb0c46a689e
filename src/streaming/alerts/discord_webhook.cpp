#include "streaming/alerts/discord_webhook.hpp"

namespace qivo::streaming::alerts {

namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";  // U+2026

// The last `n` characters of UTF-8 text (a character starts at every byte
// that is not a continuation byte).
std::string_view last_chars(std::string_view s, std::size_t n) {
    std::size_t at = s.size();
    while (at > 0 && n > 0) {
        --at;
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) --n;
    }
    return s.substr(at);
}

}  // namespace

std::string discord_webhook_label(std::string_view url) {
    std::string label(kEllipsis);
    constexpr std::string_view marker = "/webhooks/";
    auto at = url.find(marker);
    if (at == std::string_view::npos) return label;
    std::string_view id = url.substr(at + marker.size());
    id = id.substr(0, id.find('/'));
    label += last_chars(id, 4);
    return label;
}

}  // namespace qivo::streaming::alerts
