#pragma once
// The Discord webhook as the status display shows it.
#include <string>
#include <string_view>

namespace qivo::streaming::alerts {

// "…" followed by the last four characters of the webhook id (the text after
// the first "/webhooks/" up to the next "/"), all of them when the id is
// shorter; the ellipsis alone when the address has no "/webhooks/". The
// token part of the address never shows.
std::string discord_webhook_label(std::string_view url);

}  // namespace qivo::streaming::alerts
