#pragma once
// Driving the fake Steam client library (tests/fakes/fake_steam_api.cpp) and
// the fake sync helper: their scripts, what they recorded, and the Game
// Coordinator bodies the fake answers with.
#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/hex_text.hpp"
#include "support/proto_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo::sync::testing {

inline std::filesystem::path fake_steam_library(const std::string& variant = "full") {
    return std::filesystem::path(QIVO_FAKE_STEAM_DIR) / variant / "steam_api64.dll";
}

using qivo::fakes::hex;
using qivo::testing::ProtoWriter;

inline std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::istringstream in(qivo::testing::read_file(file).value_or(""));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The "send <type> ..." lines of a record, as types.
inline std::vector<std::string> sent_types(const std::filesystem::path& record) {
    std::vector<std::string> out;
    for (const auto& line : lines_of(record))
        if (line.starts_with("send ")) out.push_back(line.substr(5, line.find(' ', 5) - 5));
    return out;
}

// The user's Steam account id in the match records below.
inline constexpr std::uint32_t kSelfAccount = 106;

// One match record as the helper lists it: ten players, the user 106 on the
// second team, a replay address on the replay server.
struct MatchSpec {
    std::uint64_t match_id = 1;
    std::uint64_t reservation = 10;
    std::uint32_t started_at = 1'699'990'000;
    std::optional<std::int32_t> duration = 2400;
    std::string demo_url;
    std::vector<std::int32_t> team_scores = {9, 13};
};

inline ProtoWriter match_record(const MatchSpec& m) {
    ProtoWriter entry;
    entry.message(2, ProtoWriter().packed(1, {101, 102, 103, 104, 105, 106, 107, 108, 109, 110}));
    if (!m.demo_url.empty()) entry.bytes(3, m.demo_url);
    entry.packed(5, {1, 2, 3, 4, 5, 20, 7, 8, 9, 10}).packed(7, {5, 5, 5, 5, 5, 10, 5, 5, 5, 5});
    entry.packed(12, m.team_scores);
    if (m.duration) entry.int32(15, *m.duration);
    entry.packed(17, {0, 0, 0, 0, 0, 9, 0, 0, 0, 0});
    return ProtoWriter()
        .uint(1, m.match_id)
        .uint(2, m.started_at)
        .message(3, ProtoWriter().uint(13, m.reservation))
        .message(5, entry);
}

inline std::string match_list(const std::vector<MatchSpec>& matches) {
    ProtoWriter list;
    for (const auto& m : matches) list.message(4, match_record(m));
    return list.str();
}

// A hello answer carrying a Premier rating and a competitive one before it.
inline std::string premier_hello(std::uint32_t rating, float change) {
    using qivo::testing::ProtoWriter;
    ProtoWriter competitive, premier, hello;
    competitive.uint(2, 17).uint(6, 6);
    premier.uint(2, rating).fixed32(4, std::bit_cast<std::uint32_t>(change)).uint(6, 11);
    hello.message(20, competitive).message(20, premier);
    return hello.str();
}

// A players profile with one account showing `pins`.
inline std::string players_profile(std::uint32_t account, const std::vector<std::uint32_t>& pins) {
    using qivo::testing::ProtoWriter;
    ProtoWriter medals, profile, answer;
    for (auto pin : pins) medals.uint(7, pin);
    profile.uint(1, account).message(9, medals);
    answer.uint(1, 1).message(2, profile);
    return answer.str();
}

// Steam's registry file with an active user (none when `account` is 0).
inline std::string registry_vdf(std::uint32_t account) {
    std::string active = account ? "\"ActiveUser\" \"" + std::to_string(account) + "\"" : "";
    return "\"Registry\"\n{\n\"HKCU\"\n{\n\"Software\"\n{\n\"Valve\"\n{\n\"Steam\"\n{\n\"ActiveProcess\"\n{\n" + active +
           "\n}\n}\n}\n}\n}\n}\n";
}

}  // namespace qivo::sync::testing
