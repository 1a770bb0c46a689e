#pragma once
// The co-play child role: the program started again with QIVO_COPLAY_DLL set
// reads the recent co-play list through the Steam client library and reports
// it as one marked line on standard output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::scout {

inline constexpr std::string_view kCoplayMarker = "@@QIVOCOPLAY@@";

struct CoplayChildEnv {
    std::string dll_path;
    std::optional<std::uint32_t> self_account;
    std::int64_t recent_secs = 0;
    std::optional<std::int64_t> map_started;
};

// Reads the child's variables; nothing when QIVO_COPLAY_DLL is absent.
std::optional<CoplayChildEnv> read_coplay_child_env();

// Opens the Steam session for the co-play reads.
Status coplay_read_session(const std::string& dll_path);

// Returns at once when QIVO_COPLAY_DLL is absent; otherwise prints the
// result line and ends the process with exit code 0.
void coplay_child_main();

}  // namespace qivo::scout
