#include "sync/gc_capture_child.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/fs.hpp"
#include "core/text.hpp"

namespace qivo::sync {

std::uint64_t parse_capture_secs(std::optional<std::string_view> value) {
    if (!value) return 22;
    return parse_integer_trimmed<std::uint64_t>(*value).value_or(22);
}

namespace {

// Shortest decimal that reads back to the same float, no exponent, no ".0".
std::string float_text(float v) {
    if (v == 0) return "0";
    for (int precision = 1; precision <= 12; ++precision) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", precision, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) {
            std::string s(buf);
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
            if (s == "-0") s = "0";
            return s;
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

}  // namespace

std::string capture_result_line(const CaptureOutcome& outcome) {
    std::string line(kGcMarker);
    if (std::holds_alternative<CaptureNone>(outcome)) {
        line += " NONE";
    } else if (auto* r = std::get_if<CapturedRank>(&outcome)) {
        line += " RANK " + std::to_string(r->rank_id) + " " + float_text(r->rank_change);
    } else {
        line += " ERR " + std::get<CaptureError>(outcome).message;
    }
    return line;
}

CaptureOutcome gc_capture_session(const std::string& library_path, std::chrono::seconds /*capture_time*/) {
    ::setenv("SteamAppId", "730", 1);
    ::setenv("SteamGameId", "730", 1);

    std::filesystem::path path(library_path);
    std::error_code ec;
    if (path.has_parent_path()) {
        auto appid = path.parent_path() / "steam_appid.txt";
        if (std::filesystem::is_directory(path.parent_path(), ec) && !std::filesystem::exists(appid, ec)) {
            std::ofstream out(appid, std::ios::binary);
            out << "730";  // a failure here is of no consequence
        }
    }
    if (!metadata_readable(path)) return CaptureError{"steam_api64.dll not found at " + library_path};
    // Talking to the Game Coordinator needs the Steam client library, which
    // this build does not load.
    return CaptureError{"the Game Coordinator capture is not available in this build"};
}

void run_gc_capture_child() {
    auto dll = env_var("QIVO_GC_CAPTURE_DLL");
    if (!dll) return;
    auto secs_env = env_var("QIVO_GC_CAPTURE_SECS");
    std::uint64_t secs = parse_capture_secs(secs_env ? std::optional<std::string_view>(*secs_env) : std::nullopt);
    CaptureOutcome outcome = gc_capture_session(*dll, std::chrono::seconds(static_cast<std::int64_t>(
                                                          std::min<std::uint64_t>(secs, 1ull << 40))));
    std::string line = capture_result_line(outcome);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace qivo::sync
