#pragma once
// The co-play child role: the program started again with QIVO_COPLAY_DLL set
// reads the recent co-play list through the Steam client library and reports
// it as one marked line on standard output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "scout/coplay_records.hpp"

namespace qivo::scout {

// The app id the Steam session runs as when QIVO_COPLAY_APPID gives none.
inline constexpr std::string_view kCoplayDefaultAppId = "730";

struct CoplayChildEnv {
    std::string dll_path;
    std::optional<std::uint32_t> self_account;
    std::int64_t recent_secs = 0;
    std::optional<std::int64_t> map_started;
    bool operator==(const CoplayChildEnv&) const = default;
};

// The value of an environment variable by name; nothing when it is not set.
using EnvLookup = FunctionRef<std::optional<std::string>(const char* name)>;

// Reads the child's variables; nothing when QIVO_COPLAY_DLL is absent (its
// value is the library path, whatever bytes it holds). A number variable
// that is not UTF-8 counts as absent; the numbers are read after
// trimming white space, as decimal digits with an optional "+" (and "-" for
// the two signed ones); an unreadable number counts as absent (the window
// then as 0).
std::optional<CoplayChildEnv> read_coplay_child_env(EnvLookup lookup);
// The same from the process environment.
std::optional<CoplayChildEnv> read_coplay_child_env();

// The app id for the session: the value of QIVO_COPLAY_APPID as it stands
// when it is UTF-8 and not blank, else "730".
std::string coplay_app_id(const std::optional<std::string>& appid_var);

// Opens the Steam session for the co-play reads.
Status coplay_read_session(const std::string& dll_path);

// Returns at once when QIVO_COPLAY_DLL is absent; otherwise prints the
// result line and ends the process with exit code 0.
void coplay_child_main();

}  // namespace qivo::scout
