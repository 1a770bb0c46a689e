/*
 * Covers the Game Coordinator message layer in both directions without a live connection. Requests
 * are encoded and framed through a recording send function, replies are assembled with ProtoWriter
 * and read for a Premier rank or equipped pins, and retrieval runs against a scripted function. A
 * framed message is a 4-byte little-endian type, four more header bytes and the protobuf body. The
 * rank and pin readers are tested both on bare bodies and on whole messages, where the message
 * type decides whether the body is read.
 */
#include "sync/gc_messages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "support/damaged_bytes.hpp"
#include "support/proto_writer.hpp"

namespace qivo::sync {
namespace {

using qivo::testing::for_each_damaged;
using qivo::testing::ProtoWriter;

// Takes unsigned values so that bytes above 0x7F need no casts in the braces, and appends them one
// at a time so that zero bytes are kept; a string built from a C literal would stop at the first
// zero.
std::string bytes_of(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values) out += static_cast<char>(v);
    return out;
}

// What the send method was handed.
struct SentFrames {
    std::vector<std::uint32_t> types;
    std::vector<std::string> frames;
};

// Matches the send function's signature, with the opaque gc pointer standing for the SentFrames.
// The frame is copied by its size, since it contains zero bytes and the buffer belongs to the
// caller.
int record_send(void* gc, std::uint32_t type, const void* data, std::uint32_t size) {
    auto* sent = static_cast<SentFrames*>(gc);
    sent->types.push_back(type);
    sent->frames.emplace_back(static_cast<const char*>(data), size);
    return 0;
}

// A body and what decoding it gives.
template <class T>
struct BodyCase {
    const char* what;
    std::string body;
    std::optional<T> expected;
};

TEST(GcMessages, FramesAndRequestBodies) {
    SentFrames sent;
    gc_send_message(record_send, &sent, kGcClientHello, encode_client_hello(2000244));
    gc_send_message(record_send, &sent, kGcMatchmakingHello, "");
    gc_send_message(record_send, &sent, kGcPlayersProfileRequest, encode_players_profile_request(1));
    ASSERT_EQ(sent.frames.size(), 3u);
    EXPECT_EQ(sent.types, (std::vector<std::uint32_t>{4006 | 0x80000000u, 9109 | 0x80000000u, 9127 | 0x80000000u}));
    // 4006 is 0x0FA6 and the flag sets the top bit, so the type is sent low byte first as A6 0F 00
    // 80. In the body 08 is field 1 as a varint, and F4 8A 7A is 116 + 10 * 128 + 122 * 16384 =
    // 2000244.
    EXPECT_EQ(sent.frames[0], bytes_of({0xA6, 0x0F, 0x00, 0x80, 0, 0, 0, 0, 0x08, 0xF4, 0x8A, 0x7A}));
    EXPECT_EQ(sent.frames[1], bytes_of({0x95, 0x23, 0x00, 0x80, 0, 0, 0, 0}));
    EXPECT_EQ(sent.frames[2].substr(8), bytes_of({0x18, 0x01, 0x20, 0x20}));

    // A key byte is the field number times 8 plus the wire type, so field 15 gives 0x78. The value
    // 0 is still written rather than left out, and the largest 32-bit value takes five bytes.
    EXPECT_EQ(encode_varint_field(15, 0), bytes_of({0x78, 0x00}));
    EXPECT_EQ(encode_varint_field(3, 0xFFFFFFFFu), bytes_of({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(encode_players_profile_request(300), bytes_of({0x18, 0xAC, 0x02, 0x20, 0x20}));
}

// Copies the bits instead of converting the number, because a protobuf float travels as the
// fixed32 with the same bits. memcpy does this without breaking the aliasing rules.
std::uint32_t float_bits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// An unset rank or change is left off the wire, which is how the cases tell "absent" from 0. Field
// 6 is the ranking type: 11 is the Premier one that the search accepts.
ProtoWriter ranking(std::uint32_t type, std::optional<std::uint32_t> rank, std::optional<float> change) {
    ProtoWriter w;
    w.uint(1, 42);
    if (rank) w.uint(2, *rank);
    w.uint(3, 17);
    if (change) w.fixed32(4, float_bits(*change));
    w.uint(6, type);
    return w;
}

TEST(GcMessages, PremierRankingIsFoundInEveryForm) {
    // The search order is field 20, then field 7, then the rank-update form with records in field
    // 1. It does not follow wire order: field 7 is written first in the second case and field 20
    // still wins. Field 1 is a number in the hello and a message in the rank update, so the forms
    // cannot be confused. A missing rating gives no result, while a missing change counts as 0.
    const BodyCase<CapturedRank> cases[] = {
        {"Premier after a competitive record in rankings",
         ProtoWriter().message(20, ranking(6, 9, 1.0f)).message(20, ranking(11, 15234, -12.5f)).str(),
         CapturedRank{15234, -12.5f}},
        {"the first Premier record of rankings wins over ranking",
         ProtoWriter().message(7, ranking(11, 1, 0)).message(20, ranking(11, 2, 3.0f)).str(), CapturedRank{2, 3.0f}},
        {"Premier only in ranking", ProtoWriter().uint(1, 42).message(7, ranking(11, 20500, 0.5f)).str(),
         CapturedRank{20500, 0.5f}},
        {"no change reads 0", ProtoWriter().message(20, ranking(11, 18000, std::nullopt)).str(),
         CapturedRank{18000, 0}},
        {"ranking that is not Premier", ProtoWriter().message(7, ranking(6, 12, 0)).str(), std::nullopt},
        {"Premier without a rating, and no rank-update form",
         ProtoWriter().message(20, ranking(11, std::nullopt, 2.0f)).str(), std::nullopt},
        {"the rank-update form (field 1 a message fails the hello)",
         ProtoWriter().message(1, ranking(6, 3, 0)).message(1, ranking(11, 16000, 7.0f)).str(),
         CapturedRank{16000, 7.0f}},
        {"a rank update whose Premier record has no rating",
         ProtoWriter().message(1, ranking(11, std::nullopt, 7.0f)).str(), std::nullopt},
        {"rank_change of the wrong wire type fails the record",
         ProtoWriter().message(20, ProtoWriter().uint(2, 5).uint(4, 1).uint(6, 11)).str(), std::nullopt},
        {"an empty body", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_premier_ranking(c.body), c.expected) << c.what;
}

// The shifts put the low byte first whatever the byte order of the host. The protobuf flag is not
// set in the type here.
std::string message_of(std::uint32_t type, std::string_view body) {
    std::string m;
    for (unsigned i = 0; i < 4; ++i) m += static_cast<char>((type >> (8 * i)) & 0xFF);
    m += std::string(4, '\0');
    m += body;
    return m;
}

TEST(GcMessages, RankComesOnlyFromTheRankMessages) {
    const std::string body = ProtoWriter().message(20, ranking(11, 15000, 0)).str();
    for (std::uint32_t type : {kGcMatchmakingHelloReply, kGcRankInfo, kGcRankUpdate})
        EXPECT_EQ(rank_from_gc_message(type, message_of(type, body)), (CapturedRank{15000, 0})) << type;
    EXPECT_EQ(rank_from_gc_message(kGcPlayersProfile, message_of(kGcPlayersProfile, body)), std::nullopt);
    EXPECT_EQ(rank_from_gc_message(kGcClientWelcome, message_of(kGcClientWelcome, body)), std::nullopt);

    // Eight bytes are a header with an empty body; fewer are read whole as
    // the body (here a 7-byte rank update carrying rating 150).
    EXPECT_EQ(gc_message_body(std::string(8, 'x')), "");
    // 0A 05 opens field 1 with five bytes, 10 96 01 is field 2 with 22 + 128 = 150, and 30 0B is
    // field 6 with type 11. Cutting eight bytes off as a header would leave nothing to read.
    const std::string seven = bytes_of({0x0A, 0x05, 0x10, 0x96, 0x01, 0x30, 0x0B});
    EXPECT_EQ(gc_message_body(seven), seven);
    EXPECT_EQ(rank_from_gc_message(kGcRankUpdate, seven), (CapturedRank{150, 0}));
}

// nullopt leaves field 9 out, while an empty writer sends it with no content. The pin tests depend
// on the difference: the first gives no pins, the second an empty set of them.
ProtoWriter profile(std::uint32_t account, std::optional<ProtoWriter> medals) {
    ProtoWriter p;
    p.uint(1, account).message(20, ranking(11, 100, 0));
    if (medals) p.message(9, *medals);
    return p;
}

TEST(GcMessages, PinsOfTheOwnProfile) {
    const ProtoWriter medals_a = ProtoWriter().packed(7, {4550, 4551}).uint(8, 4551);
    const ProtoWriter medals_b = ProtoWriter().unpacked(7, {874}).unpacked(7, {6001});
    // With account 42 asking, its own profile wins wherever it stands in the list. A lone profile
    // is accepted even for another account, but with two foreign ones there is no telling which to
    // take, so the result is none. 77 is the capture time passed in, returned unchanged.
    const BodyCase<stats::EquippedPins> cases[] = {
        {"the own profile among others",
         ProtoWriter().uint(1, 9).message(2, profile(5, medals_a)).message(2, profile(42, medals_b)).str(),
         stats::EquippedPins{{874, 6001}, std::nullopt, 77}},
        {"the only profile, of another account", ProtoWriter().message(2, profile(5, medals_a)).str(),
         stats::EquippedPins{{4550, 4551}, 4551, 77}},
        {"two profiles of other accounts",
         ProtoWriter().message(2, profile(5, medals_a)).message(2, profile(6, medals_b)).str(), std::nullopt},
        {"no medals", ProtoWriter().message(2, profile(42, std::nullopt)).str(), std::nullopt},
        {"empty medals", ProtoWriter().message(2, profile(42, ProtoWriter())).str(), stats::EquippedPins{{}, std::nullopt, 77}},
        {"no profiles", ProtoWriter().uint(1, 9).str(), std::nullopt},
        {"a profile that does not decode", ProtoWriter().message(2, ProtoWriter().bytes(1, "x")).str(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pins_from_players_profile(c.body, 42, 77), c.expected) << c.what;

    const std::string message = message_of(kGcPlayersProfile, ProtoWriter().message(2, profile(42, medals_a)).str());
    // pins_from_gc_message stamps the time itself, so the test can only bracket it between a
    // reading before and one after the call.
    const auto before = static_cast<std::uint64_t>(unix_now_secs());
    auto pins = pins_from_gc_message(kGcPlayersProfile, message, true, 42);
    ASSERT_TRUE(pins);
    EXPECT_EQ(pins->display_items_defidx, (std::vector<std::uint32_t>{4550, 4551}));
    EXPECT_GE(pins->captured_at, before);
    EXPECT_LE(pins->captured_at, static_cast<std::uint64_t>(unix_now_secs()));
    // The same valid message gives nothing when the flag argument is false, or when the type
    // argument is not the players profile.
    EXPECT_FALSE(pins_from_gc_message(kGcPlayersProfile, message, false, 42));
    EXPECT_FALSE(pins_from_gc_message(kGcMatchmakingHelloReply, message, true, 42));
}

TEST(GcMessages, PinsWriteAsTheirCompactJsonForm) {
    // An absent featured item is written as null rather than dropped, and the reader below also
    // accepts text where the key is missing.
    EXPECT_EQ(write_json_text(stats::EquippedPins{{1, 2}, std::nullopt, 5}),
              R"({"displayItemsDefidx":[1,2],"featuredDisplayItemDefidx":null,"capturedAt":5})");
    auto read = read_json_text<stats::EquippedPins>(R"({"displayItemsDefidx":[3],"capturedAt":9})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (stats::EquippedPins{{3}, std::nullopt, 9}));
}

// A scripted Game Coordinator interface: each call of retrieve takes the next
// answer and notes the buffer size it was given.
struct ScriptedRetrieve {
    struct Answer {
        int result;
        std::uint32_t size;
        std::string bytes;
    };
    std::deque<Answer> answers;
    std::vector<std::uint32_t> buffer_sizes;
};

// The buffer size is noted before the script is consulted, so a call past its end is counted too.
// The reported size is independent of the bytes given, which lets a script lie about it, and the
// copy is capped so that it cannot overrun the buffer.
int scripted_retrieve(void* gc, std::uint32_t* type, void* buffer, std::uint32_t buffer_size, std::uint32_t* size) {
    auto* s = static_cast<ScriptedRetrieve*>(gc);
    s->buffer_sizes.push_back(buffer_size);
    if (s->answers.empty()) return 1;
    auto answer = s->answers.front();
    s->answers.pop_front();
    *type = kGcPlayersProfile | kGcProtobufFlag;
    *size = answer.size;
    std::memcpy(buffer, answer.bytes.data(), std::min<std::size_t>(answer.bytes.size(), buffer_size));
    return answer.result;
}

// Result 0 delivers a message and 2 asks for a larger buffer, which is granted once. The buffer
// has at least 64 bytes, so an announced 10 is raised to 64 and the message is then cut back to
// the reported 10. The protobuf flag is stripped from the returned type.
TEST(GcMessages, RetrievalGrowsOnceAndRefusesHugeAsks) {
    {
        ScriptedRetrieve gc{{{0, 10, "0123456789"}}, {}};
        auto m = gc_retrieve_message(&gc, scripted_retrieve, 10);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->type, kGcPlayersProfile);
        EXPECT_EQ(m->bytes, "0123456789");
        EXPECT_EQ(gc.buffer_sizes, (std::vector<std::uint32_t>{64}));
    }
    {
        const std::string big(1024, 'b');
        ScriptedRetrieve gc{{{2, 1024, ""}, {0, 1024, big}}, {}};
        auto m = gc_retrieve_message(&gc, scripted_retrieve, 100);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->bytes, big);
        EXPECT_EQ(gc.buffer_sizes, (std::vector<std::uint32_t>{100, 1024}));
    }
    {
        // 17 MiB is over the limit, so the ask is refused without a second call.
        ScriptedRetrieve gc{{{2, 17u << 20, ""}}, {}};
        EXPECT_FALSE(gc_retrieve_message(&gc, scripted_retrieve, 100));
        EXPECT_EQ(gc.buffer_sizes.size(), 1u);
    }
    {
        // The second call again reports a buffer that is too small; retrieval gives up there
        // instead of growing to 4000.
        ScriptedRetrieve gc{{{2, 2000, ""}, {2, 4000, ""}}, {}};
        EXPECT_FALSE(gc_retrieve_message(&gc, scripted_retrieve, 100));
        EXPECT_EQ(gc.buffer_sizes.size(), 2u);
    }
    {
        // A reported size above the buffer keeps the buffer; no message at all
        // for any other result.
        ScriptedRetrieve gc{{{0, 500, "abc"}}, {}};
        EXPECT_EQ(gc_retrieve_message(&gc, scripted_retrieve, 0)->bytes.size(), 64u);
        ScriptedRetrieve none{{{3, 10, "x"}}, {}};
        EXPECT_FALSE(gc_retrieve_message(&none, scripted_retrieve, 10));
    }
    {
        // An announced size past the limit starts from the limit.
        ScriptedRetrieve gc{{{1, 0, ""}}, {}};
        EXPECT_FALSE(gc_retrieve_message(&gc, scripted_retrieve, 0xFFFFFFFFu));
        EXPECT_EQ(gc.buffer_sizes, (std::vector<std::uint32_t>{kGcMaxMessageBytes}));
    }
}

TEST(GcMessages, DamagedProfileDecodesOrFailsCleanly) {
    const std::string valid = ProtoWriter()
                                  .uint(1, 3)
                                  .message(2, profile(42, ProtoWriter().packed(7, {4550, 4551}).uint(8, 4551)))
                                  .message(2, profile(43, ProtoWriter().unpacked(7, {1, 2})))
                                  .str();
    ASSERT_TRUE(pins_from_players_profile(valid, 42, 0));
    // Both readers run on the same damaged bytes and their results are dropped, since most damage
    // may fairly give either outcome. The check before it makes sure that the sweep starts from a
    // body that does decode.
    for_each_damaged(valid, [](std::string_view bytes) {
        (void)pins_from_players_profile(bytes, 42, 0);
        (void)find_premier_ranking(bytes);
    });
}

}  // namespace
}  // namespace qivo::sync
