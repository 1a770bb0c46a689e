#pragma once
// Whether the server ends a hub socket with nothing more sent on it.
#include <chrono>

#include "streaming/clients/ws_connect.hpp"

namespace qivo::testing {

// Reads `ws` until the server closes it (true) or sends a message (false);
// false too when it is still open after a while.
inline bool ends_without_a_message(streaming::chat::WsConnection& ws) {
    using streaming::chat::WsEventKind;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        auto ev = ws.read();
        if (ev.kind == WsEventKind::Close || ev.kind == WsEventKind::Failed) return true;
        if (ev.kind == WsEventKind::Text || ev.kind == WsEventKind::Binary) return false;
    }
    return false;
}

}  // namespace qivo::testing
