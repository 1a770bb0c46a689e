#include "sync/gc_messages.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "sync/protobuf_wire.hpp"

namespace qivo::sync {

namespace {

bool decode_ranking(ProtoReader& r, PlayerRankingInfo& out) {
    while (r.next()) {
        switch (r.field()) {
            case 1: r.read_uint32(out.account_id); break;
            case 2: r.read_uint32(out.rank_id); break;
            case 3: r.read_uint32(out.wins); break;
            case 4: r.read_float(out.rank_change); break;
            case 6: r.read_uint32(out.rank_type_id); break;
            default: r.skip();
        }
    }
    return r.ok();
}

bool decode_medals(ProtoReader& r, PlayerMedalsInfo& out) {
    while (r.next()) {
        switch (r.field()) {
            case 7: r.read_repeated_uint32(out.display_items_defidx); break;
            case 8: r.read_uint32(out.featured_display_item_defidx); break;
            default: r.skip();
        }
    }
    return r.ok();
}

bool decode_hello(ProtoReader& r, CMsgGcCStrike15V2MatchmakingGc2ClientHello& out) {
    while (r.next()) {
        switch (r.field()) {
            case 1: r.read_uint32(out.account_id); break;
            case 7: r.read_message(out.ranking, decode_ranking); break;
            case 9: r.read_message(out.medals, decode_medals); break;
            case 20: r.read_message(out.rankings, decode_ranking); break;
            default: r.skip();
        }
    }
    return r.ok();
}

bool decode_rank_update(ProtoReader& r, CMsgGcCStrike15V2ClientGcRankUpdate& out) {
    while (r.next()) {
        if (r.field() == 1) {
            r.read_message(out.rankings, decode_ranking);
        } else {
            r.skip();
        }
    }
    return r.ok();
}

bool decode_players_profile(ProtoReader& r, CMsgGcCStrike15V2PlayersProfile& out) {
    while (r.next()) {
        switch (r.field()) {
            case 1: r.read_uint32(out.request_id); break;
            case 2: r.read_message(out.account_profiles, decode_hello); break;
            default: r.skip();
        }
    }
    return r.ok();
}

template <class T, class Decode>
std::optional<T> decode_whole(std::string_view body, Decode decode) {
    T out{};
    ProtoReader r(body);
    if (!decode(r, out)) return std::nullopt;
    return out;
}

bool is_premier(const PlayerRankingInfo& info) { return info.rank_type_id == kPremierRankType; }

const PlayerRankingInfo* first_premier(const std::vector<PlayerRankingInfo>& rankings) {
    auto it = std::find_if(rankings.begin(), rankings.end(), is_premier);
    return it == rankings.end() ? nullptr : &*it;
}

// The reading of a chosen record, when it has a rating.
std::optional<CapturedRank> rank_of(const PlayerRankingInfo* info) {
    if (!info || !info->rank_id) return std::nullopt;
    return CapturedRank{*info->rank_id, info->rank_change.value_or(0.0f)};
}

void put_u32_le(std::string& out, std::uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<CMsgGcCStrike15V2MatchmakingGc2ClientHello> decode_gc_client_hello(std::string_view body) {
    return decode_whole<CMsgGcCStrike15V2MatchmakingGc2ClientHello>(body, decode_hello);
}

std::optional<CMsgGcCStrike15V2ClientGcRankUpdate> decode_gc_rank_update(std::string_view body) {
    return decode_whole<CMsgGcCStrike15V2ClientGcRankUpdate>(body, decode_rank_update);
}

std::optional<CMsgGcCStrike15V2PlayersProfile> decode_gc_players_profile(std::string_view body) {
    return decode_whole<CMsgGcCStrike15V2PlayersProfile>(body, decode_players_profile);
}

std::string encode_varint_field(std::uint32_t field, std::uint32_t value) {
    return static_cast<char>((field << 3) & 0xFF) + encode_varint(value);
}

std::string encode_players_profile_request(std::uint32_t account_id) {
    return encode_varint_field(3, account_id) + encode_varint_field(4, 32);
}

std::string encode_client_hello(std::uint32_t client_version) { return encode_varint_field(1, client_version); }

void gc_send_message(GcSendMessageFn send, void* gc, std::uint32_t type, std::string_view body) {
    std::string frame;
    frame.reserve(body.size() + 8);
    put_u32_le(frame, type | kGcProtobufFlag);
    put_u32_le(frame, 0);
    frame += body;
    (void)send(gc, type | kGcProtobufFlag, frame.data(), static_cast<std::uint32_t>(frame.size()));
}

std::string_view gc_message_body(std::string_view message) {
    return message.size() >= 8 ? message.substr(8) : message;
}

std::optional<GcRetrievedMessage> gc_retrieve_message(void* gc, GcRetrieveMessageFn retrieve,
                                                      std::uint32_t announced_size) {
    std::string buffer(std::clamp<std::uint32_t>(announced_size, 64, kGcMaxMessageBytes), '\0');
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    const auto call = [&] {
        return retrieve(gc, &type, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &size);
    };
    int result = call();
    if (result == kGcResultBufferTooSmall) {
        // The size asked for comes from outside: a larger one than any
        // message this program reads is refused rather than allocated.
        if (size > kGcMaxMessageBytes) return std::nullopt;
        buffer.assign(std::max<std::uint32_t>(size, 1), '\0');
        result = call();
    }
    if (result != kGcResultOk) return std::nullopt;
    buffer.resize(std::min<std::size_t>(buffer.size(), size));
    return GcRetrievedMessage{type & ~kGcProtobufFlag, std::move(buffer)};
}

std::optional<CapturedRank> find_premier_ranking(std::string_view body) {
    if (auto hello = decode_gc_client_hello(body)) {
        const PlayerRankingInfo* chosen = first_premier(hello->rankings);
        if (!chosen && hello->ranking && is_premier(*hello->ranking)) chosen = &*hello->ranking;
        if (auto rank = rank_of(chosen)) return rank;
    }
    if (auto update = decode_gc_rank_update(body)) return rank_of(first_premier(update->rankings));
    return std::nullopt;
}

std::optional<CapturedRank> rank_from_gc_message(std::uint32_t type, std::string_view message) {
    if (type != kGcMatchmakingHelloReply && type != kGcRankInfo && type != kGcRankUpdate) return std::nullopt;
    return find_premier_ranking(gc_message_body(message));
}

std::optional<stats::EquippedPins> pins_from_players_profile(std::string_view body, std::uint32_t account_id,
                                                      std::uint64_t captured_at) {
    auto profile = decode_gc_players_profile(body);
    if (!profile || profile->account_profiles.empty()) return std::nullopt;
    const auto& profiles = profile->account_profiles;
    auto chosen = std::find_if(profiles.begin(), profiles.end(),
                               [&](const auto& p) { return p.account_id == account_id; });
    if (chosen == profiles.end()) {
        if (profiles.size() != 1) return std::nullopt;
        chosen = profiles.begin();
    }
    if (!chosen->medals) return std::nullopt;
    return stats::EquippedPins{chosen->medals->display_items_defidx, chosen->medals->featured_display_item_defidx,
                        captured_at};
}

std::optional<stats::EquippedPins> pins_from_gc_message(std::uint32_t type, std::string_view message, bool user_found,
                                                 std::uint32_t account_id) {
    if (type != kGcPlayersProfile || !user_found) return std::nullopt;
    const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(unix_now_secs(), 0));
    return pins_from_players_profile(gc_message_body(message), account_id, now);
}

}  // namespace qivo::sync
