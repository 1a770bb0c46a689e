#pragma once
// The failure of the product's relay and sign-in services (the Kick sign-in
// through the token proxy, the Twitch device flow, the Telegram relay), and
// the text a command answers for it.
#include <expected>
#include <string>
#include <utility>

namespace qivo::streaming::commands {

struct StreamingError {
    enum class Kind {
        NotConfigured,  // `text` is the display name of the missing setting
        Relay,          // `text` is the failure's message
        Parse,          // `text` is the failure's message
    };
    Kind kind = Kind::Relay;
    std::string text;
    // The HTTP status of the refusal `text` describes; 0 when no answer
    // came (or the failure is not a refused request).
    int status = 0;
};

inline std::unexpected<StreamingError> relay_error(std::string text) {
    return std::unexpected(StreamingError{StreamingError::Kind::Relay, std::move(text)});
}
inline std::unexpected<StreamingError> parse_error(std::string text) {
    return std::unexpected(StreamingError{StreamingError::Kind::Parse, std::move(text)});
}

// "<setting> not configured" ("Kick proxy URL not configured") for a missing
// setting, else the failure's own message.
std::string streaming_error_message(const StreamingError& error);

}  // namespace qivo::streaming::commands
