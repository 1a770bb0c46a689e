#pragma once
// The short friend code the game shows for a Steam account.
#include <cstdint>
#include <string>

namespace qivo::sync {

// Ten characters, "XXXXX-XXXX", from the account id (the low 32 bits of a
// SteamID64) and an MD5 digest of the id tagged "CSGO".
std::string encode_friend_code(std::uint32_t account_id);

}  // namespace qivo::sync
