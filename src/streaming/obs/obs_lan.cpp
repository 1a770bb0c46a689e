#include "streaming/obs/obs_lan.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::obs {

// LAN mode comes with its own feature; until then no address is found
// (a test may script one as a JSON string).
std::optional<std::string> detect_lan_ip(app::App& app) {
    app::note_stand_in(app, "detect_lan_ip");
    auto scripted = app::stand_in_answer(app, "detect_lan_ip");
    if (!scripted || scripted->size() < 2 || scripted->front() != '"' || scripted->back() != '"') return std::nullopt;
    return scripted->substr(1, scripted->size() - 2);
}

}  // namespace qivo::streaming::obs
