#pragma once
// Messages to and from the Game Coordinator: their frame, the request bodies
// the rank capture sends, the retrieval through the Game Coordinator
// interface, and the decoding of the Premier rating and the profile pins.
//
// Frame (little-endian): message type with bit 31 set on sending, header
// length (0 on sending), then the body, one Protocol Buffers record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/equipped_pins.hpp"

namespace qivo::sync {

inline constexpr std::uint32_t kGcProtobufFlag = 0x80000000u;

inline constexpr std::uint32_t kGcClientHello = 4006;
inline constexpr std::uint32_t kGcClientWelcome = 4004;
inline constexpr std::uint32_t kGcMatchmakingHello = 9109;
inline constexpr std::uint32_t kGcMatchmakingHelloReply = 9110;
inline constexpr std::uint32_t kGcRankInfo = 9116;
inline constexpr std::uint32_t kGcRankUpdate = 9194;
inline constexpr std::uint32_t kGcPlayersProfileRequest = 9127;
inline constexpr std::uint32_t kGcPlayersProfile = 9128;

// The largest message the retrieval takes; a larger one is left unread.
inline constexpr std::uint32_t kGcMaxMessageBytes = 16u << 20;

inline constexpr std::uint32_t kPremierRankType = 11;

// The rating reading of one capture.
struct CapturedRank {
    std::uint32_t rank_id = 0;
    float rank_change = 0;

    bool operator==(const CapturedRank&) const = default;
};

struct PlayerRankingInfo {
    std::optional<std::uint32_t> account_id;    // 1
    std::optional<std::uint32_t> rank_id;       // 2, the rating for Premier
    std::optional<std::uint32_t> wins;          // 3
    std::optional<float> rank_change;           // 4, fixed32
    std::optional<std::uint32_t> rank_type_id;  // 6, 11 for Premier
};

struct PlayerMedalsInfo {
    std::vector<std::uint32_t> display_items_defidx;            // 7
    std::optional<std::uint32_t> featured_display_item_defidx;  // 8
};

struct CMsgGcCStrike15V2MatchmakingGc2ClientHello {
    std::optional<std::uint32_t> account_id;     // 1
    std::optional<PlayerRankingInfo> ranking;    // 7
    std::optional<PlayerMedalsInfo> medals;      // 9
    std::vector<PlayerRankingInfo> rankings;     // 20
};

struct CMsgGcCStrike15V2ClientGcRankUpdate {
    std::vector<PlayerRankingInfo> rankings;  // 1
};

struct CMsgGcCStrike15V2PlayersProfile {
    std::optional<std::uint32_t> request_id;                                  // 1
    std::vector<CMsgGcCStrike15V2MatchmakingGc2ClientHello> account_profiles;  // 2
};

// Decoders of the records above; nothing when the bytes do not decode.
std::optional<CMsgGcCStrike15V2MatchmakingGc2ClientHello> decode_gc_client_hello(std::string_view body);
std::optional<CMsgGcCStrike15V2ClientGcRankUpdate> decode_gc_rank_update(std::string_view body);
std::optional<CMsgGcCStrike15V2PlayersProfile> decode_gc_players_profile(std::string_view body);

// One key byte (field number × 8, wire type 0; field numbers below 16) and
// the value as a varint.
std::string encode_varint_field(std::uint32_t field, std::uint32_t value);
// Body of the players-profile request for an account.
std::string encode_players_profile_request(std::uint32_t account_id);
// Body of the client hello for a game client version.
std::string encode_client_hello(std::uint32_t client_version);

// The three methods of the Game Coordinator interface, called on its object.
using GcSendMessageFn = int (*)(void* gc, std::uint32_t type, const void* data, std::uint32_t size);
using GcIsMessageAvailableFn = bool (*)(void* gc, std::uint32_t* size);
using GcRetrieveMessageFn = int (*)(void* gc, std::uint32_t* type, void* buffer, std::uint32_t buffer_size,
                                    std::uint32_t* message_size);

inline constexpr int kGcResultOk = 0;
inline constexpr int kGcResultBufferTooSmall = 2;

// Frames the body (type | bit 31, header length 0) and sends it; the
// interface's result is not looked at.
void gc_send_message(GcSendMessageFn send, void* gc, std::uint32_t type, std::string_view body);

// The record of a received message: the bytes after the 8-byte header, or
// all of them when the message is shorter than 8 bytes.
std::string_view gc_message_body(std::string_view message);

struct GcRetrievedMessage {
    std::uint32_t type = 0;  // bit 31 cleared
    std::string bytes;       // the whole message, header included
};

// Retrieves the waiting message of (about) `announced_size` bytes: a buffer
// of that size (64 bytes at least, kGcMaxMessageBytes at most), once more
// with the size the interface asks for when it was too small. Nothing when
// the interface reports no message or asks for more than kGcMaxMessageBytes.
std::optional<GcRetrievedMessage> gc_retrieve_message(void* gc, GcRetrieveMessageFn retrieve,
                                                      std::uint32_t announced_size);

// The Premier ranking (rank_type_id 11) of a hello, rank-info or rank-update
// body: the first such record of `rankings`, else `ranking`; when that gives
// no rating, the body is read as a rank update. The change is 0 when absent.
std::optional<CapturedRank> find_premier_ranking(std::string_view body);

// The rating carried by a message (header included) of type 9110, 9116 or
// 9194.
std::optional<CapturedRank> rank_from_gc_message(std::uint32_t type, std::string_view message);

// The pins of the user's profile in a players-profile body: the profile of
// the own account, else the only one; nothing without medals.
std::optional<stats::EquippedPins> pins_from_players_profile(std::string_view body, std::uint32_t account_id,
                                                      std::uint64_t captured_at);

// The pins carried by a message (header included) of type 9128, when Steam reported a signed-in
// user; stamped with the current Unix time.
std::optional<stats::EquippedPins> pins_from_gc_message(std::uint32_t type, std::string_view message, bool user_found,
                                                 std::uint32_t account_id);

}  // namespace qivo::sync
