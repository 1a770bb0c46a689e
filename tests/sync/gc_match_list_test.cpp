/*
 * Builds protobuf match lists by hand, runs them through decode_gc_match_list and hands decoded
 * records to convert_gc_match. An Entry becomes a round message through entry(), list_of wraps
 * matches into a list, and convert_one carries a one-match list to a SyncedMatch for one account.
 * The decoding tests cover merging, text validation, malformed bytes and record limits; the
 * conversion tests cover which player and team an account gets and what absent fields turn into.
 * The numbers passed to ProtoWriter are wire field numbers, so changing one tests a different
 * field.
 */
#include "sync/gc_match_list.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/damaged_bytes.hpp"
#include "support/proto_writer.hpp"

namespace qivo::sync {
namespace {

using qivo::testing::for_each_damaged;
using qivo::testing::ProtoWriter;

// One round-statistics entry with the fields the conversion reads.
struct Entry {
    std::vector<std::int32_t> ids;  // account ids of the reservation; none when empty
    std::optional<std::int32_t> round;
    // Position i in these lists belongs to ids[i], except in team_scores, which holds one value
    // per team.
    std::vector<std::int32_t> kills, deaths, assists, scores, headshots, mvps, team_scores;
    std::optional<std::string> map;
    std::optional<std::int32_t> duration;
};

// An empty ids leaves field 2 out altogether, so the entry has no reservation and its scoreboard
// comes out empty. Unset optionals are not written either, which differs from writing zero: a case
// that needs a duration of 0 on the wire sets it explicitly.
ProtoWriter entry(const Entry& e) {
    ProtoWriter w;
    if (!e.ids.empty()) w.message(2, ProtoWriter().packed(1, e.ids));
    if (e.map) w.bytes(3, *e.map);
    if (e.round) w.int32(4, *e.round);
    w.packed(5, e.kills).packed(6, e.assists).packed(7, e.deaths).packed(8, e.scores);
    w.packed(12, e.team_scores);
    if (e.duration) w.int32(15, *e.duration);
    w.packed(17, e.headshots).packed(21, e.mvps);
    return w;
}

std::vector<std::int32_t> ten_ids() { return {101, 102, 103, 104, 105, 106, 107, 108, 109, 110}; }

// A match of one final entry, user 106 at index 5.
ProtoWriter standard_match() {
    Entry last;
    last.ids = ten_ids();
    // Index 5 is the first place in the second half of ten, so user 106 belongs to team 1. The
    // neighbours hold other figures, so reading one place off shows up: 21 kills stand between 5
    // and 7, and 15 deaths between 14 and 16.
    last.kills = {1, 2, 3, 4, 5, 21, 7, 8, 9, 10};
    last.deaths = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    last.assists = {0, 0, 0, 0, 0, 4, 0, 0, 0, 0};
    last.mvps = {0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
    last.headshots = {0, 0, 0, 0, 0, 11, 0, 0, 0, 0};
    last.team_scores = {13, 9};
    last.map = "http://r.example/1.dem.bz2";
    last.duration = 2400;
    ProtoWriter watchable;
    // Field 13 becomes the second part of share_code, after the match id that field 1 of the match
    // carries.
    watchable.bytes(10, "de_mirage").uint(13, 987654321);
    return ProtoWriter().uint(1, 3230642215713767580ull).uint(2, 1700000000).message(3, watchable).message(5, entry(last));
}

std::string list_of(const std::vector<ProtoWriter>& matches) {
    ProtoWriter list;
    for (const auto& m : matches) list.message(4, m);
    return list.str();
}

// Uses EXPECT because the fatal ASSERT macros need a function returning void. A failed check
// therefore runs on, and the early return keeps the index below off an empty list. The error text
// is evaluated only when the check fails, so error() is not called on a list that decoded.
SyncedMatch convert_one(const std::string& bytes, std::uint32_t account) {
    auto list = decode_gc_match_list(bytes);
    EXPECT_TRUE(list) << list.error();
    if (!list || list->size() != 1) return {};
    auto m = convert_gc_match((*list)[0], account);
    EXPECT_TRUE(m);
    return m.value_or(SyncedMatch{});
}

TEST(GcMatchList, UserInTheSecondHalfTakesTheSecondTeamsScore) {
    const SyncedMatch m = convert_one(list_of({standard_match()}), 106);
    // The user's team is 1, so score_self is team_scores[1] = 9 and score_enemy is team_scores[0]
    // = 13. 9 against 13 is a loss, and 13 + 9 gives the 22 rounds.
    EXPECT_EQ(m.score_self, 9);
    EXPECT_EQ(m.score_enemy, 13);
    EXPECT_EQ(m.result, "loss");
    EXPECT_EQ(m.rounds_played, 22);
    EXPECT_EQ(m.kills, 21);
    EXPECT_EQ(m.deaths, 15);
    EXPECT_EQ(m.assists, 4);
    EXPECT_EQ(m.mvps, 3);
    EXPECT_EQ(m.hs_kills, 11);
    EXPECT_EQ(m.share_code, "3230642215713767580-987654321");
    EXPECT_EQ(m.started_at, 1700000000);
    EXPECT_EQ(m.map, "de_mirage");
    EXPECT_EQ(m.mode, "premier");
    EXPECT_EQ(m.demo_url, "http://r.example/1.dem.bz2");
    EXPECT_EQ(m.duration, 2400);
    EXPECT_EQ(m.cs_rating, std::nullopt);
    EXPECT_EQ(m.total_dmg, 0);
    ASSERT_EQ(m.scoreboard.size(), 10u);
    EXPECT_TRUE(m.scoreboard[5].is_self);
}

Entry with_map(std::string map) {
    Entry e;
    e.map = std::move(map);
    return e;
}

TEST(GcMatchList, ConversionOfPartialRecords) {
    struct Case {
        const char* what;
        ProtoWriter match;
        std::uint32_t account;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*check)(const SyncedMatch&);
    };
    // Writes a match id but neither a time (field 2) nor watchable info (field 3). That is why a
    // case built with it sees started_at 0 and the share code "123-0".
    const auto one_entry = [](const Entry& e) { return ProtoWriter().uint(1, 123).message(5, entry(e)); };
    // Account 999 is not among 101 to 110, so the figures fall back to index 0, whose 7 kills
    // stand out from the 1s, and 13 against 9 reads as a win. The fallback fills the summary only:
    // no scoreboard line is marked as the user.
    Entry not_listed;
    not_listed.ids = ten_ids();
    not_listed.kills = {7, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    not_listed.team_scores = {13, 9};
    // Half of one player is 0 in integer division, so a bare "index at or past half" test would
    // put index 0 in team 1. The case fixes it to team 0, which gives 4 against 8.
    Entry single;
    single.ids = {555};
    single.team_scores = {4, 8};
    // The duration 0 is present on the wire yet converts to none, like the -3 further down. The
    // text "htt" is one character short of "http", so it is not taken as a demo address.
    Entry web_map;
    web_map.team_scores = {5, 5};
    web_map.duration = 0;
    web_map.map = "htt";
    Entry negative;
    negative.duration = -3;
    negative.map = "ftp://r.example/x.dem";
    const Case cases[] = {
        {"the user not listed takes the first player and team 0", one_entry(not_listed), 999,
         [](const SyncedMatch& m) {
             EXPECT_EQ(m.kills, 7);
             EXPECT_EQ(m.score_self, 13);
             EXPECT_EQ(m.result, "win");
             for (const auto& line : m.scoreboard) EXPECT_FALSE(line.is_self);
         }},
        {"a single account id is team 0", one_entry(single), 555,
         [](const SyncedMatch& m) {
             EXPECT_EQ(m.score_self, 4);
             EXPECT_EQ(m.score_enemy, 8);
         }},
        {"a tie, no duration, a short map text and no watchable info", one_entry(web_map), 0,
         [](const SyncedMatch& m) {
             EXPECT_EQ(m.result, "tie");
             EXPECT_EQ(m.duration, std::nullopt);
             EXPECT_EQ(m.demo_url, std::nullopt);
             EXPECT_EQ(m.map, "");
             EXPECT_EQ(m.share_code, "123-0");
             EXPECT_EQ(m.started_at, 0);
             EXPECT_TRUE(m.scoreboard.empty());
         }},
        {"a negative duration and a map text that is no web address", one_entry(negative), 0,
         [](const SyncedMatch& m) {
             EXPECT_EQ(m.duration, std::nullopt);
             EXPECT_EQ(m.demo_url, std::nullopt);
         }},
        {"a game map that is a web address leaves the map empty",
         ProtoWriter().message(3, ProtoWriter().bytes(10, "https://x")).message(5, entry(single)), 555,
         [](const SyncedMatch& m) {
             EXPECT_EQ(m.map, "");
             EXPECT_EQ(m.share_code, "0-0");
         }},
        {"an empty game map", ProtoWriter().message(3, ProtoWriter().bytes(10, "")).message(5, entry(single)), 555,
         [](const SyncedMatch& m) { EXPECT_EQ(m.map, ""); }},
        {"a game map shorter than 4 bytes is a map name",
         ProtoWriter().message(3, ProtoWriter().bytes(10, "htt")).message(5, entry(single)), 555,
         [](const SyncedMatch& m) { EXPECT_EQ(m.map, "htt"); }},
        {"a demo address of just the scheme", one_entry(with_map("http")), 0,
         [](const SyncedMatch& m) { EXPECT_EQ(m.demo_url, "http"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(convert_one(list_of({c.match}), c.account));
    }
}

// Decoding and conversion treat a match without rounds differently. The decoder keeps it in its
// place, so three matches give three records with ids 7 and 8 in the last two; convert_gc_match is
// what returns nothing for it. Empty input is a valid list of no matches, not an error.
TEST(GcMatchList, ListsInFileOrderSkippingRecordsWithoutRounds) {
    EXPECT_EQ(decode_gc_match_list("").value().size(), 0u);

    const ProtoWriter without_rounds = ProtoWriter().uint(1, 7).uint(2, 5);
    auto list = decode_gc_match_list(list_of({standard_match(), without_rounds, ProtoWriter().uint(1, 8)}));
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[1].matchid, 7u);
    EXPECT_EQ((*list)[2].matchid, 8u);
    EXPECT_FALSE(convert_gc_match((*list)[1], 106));
    EXPECT_TRUE(convert_gc_match((*list)[0], 106));
}

TEST(GcMatchList, RepeatedFieldsFollowTheWireRules) {
    // Packed and unpacked lists read alike and add up across occurrences; the
    // last scalar wins; a message given twice merges.
    ProtoWriter round;
    // Field 2 is a single message, so its two occurrences merge into one reservation and the ids
    // join up as {1, 2} + {3}. Kills join across encodings in wire order: {4, -1} unpacked, then
    // {6} packed.
    round.message(2, ProtoWriter().packed(1, {1, 2})).message(2, ProtoWriter().unpacked(1, {3}));
    round.unpacked(5, {4, -1}).packed(5, {6}).int32(15, 10).int32(15, 20);
    ProtoWriter match;
    match.uint(1, 1).uint(1, 2);
    // The second occurrence carries only field 13. It replaces 5 with 6 but must leave "de_nuke"
    // from the first alone, so a decoder that started a fresh message here would lose the map.
    match.message(3, ProtoWriter().bytes(10, "de_nuke").uint(13, 5)).message(3, ProtoWriter().uint(13, 6));
    match.message(5, round);
    auto list = decode_gc_match_list(list_of({match}));
    ASSERT_TRUE(list) << list.error();
    const auto& r = (*list)[0];
    EXPECT_EQ(r.matchid, 2u);
    ASSERT_TRUE(r.watchablematchinfo);
    EXPECT_EQ(r.watchablematchinfo->game_map, "de_nuke");
    EXPECT_EQ(r.watchablematchinfo->reservation_id, 6u);
    ASSERT_EQ(r.roundstatsall.size(), 1u);
    const auto& e = r.roundstatsall[0];
    EXPECT_EQ(e.reservation->account_ids, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(e.kills, (std::vector<std::int32_t>{4, -1, 6}));
    EXPECT_EQ(e.match_duration, 20);
}

// The kills sit on varint size borders: 127 is the last value of one byte, 128 the first of two
// and 16384 the first of three, while a negative int32 takes ten bytes in protobuf. The smallest
// int32 is written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
TEST(GcMatchList, PackedListsAndTextsReadBackExactly) {
    // One-byte values, multi-byte ones and negative ones in one list, and
    // texts whose first non-ASCII byte sits before, on and after an 8-byte
    // boundary.
    const std::vector<std::int32_t> kills = {0, 127, 128, 300, -1, 5, 16384, 2147483647, -2147483647 - 1};
    // The first non-ASCII byte is at index 8 in the third text, at index 7 in the fourth, where
    // the three-byte character straddles the boundary, and at index 16 in the last.
    const std::string texts[] = {"", "de_mirage", "01234567\xC3\xA9", "0123456\xE2\x82\xAC", "0123456789abcdef\xF0\x9F\x98\x80x"};
    for (const auto& text : texts) {
        ProtoWriter match;
        match.message(3, ProtoWriter().bytes(10, text));
        match.message(5, ProtoWriter().packed(5, kills).packed(6, {1, 2, 3}));
        auto list = decode_gc_match_list(list_of({match}));
        ASSERT_TRUE(list) << list.error();
        const auto& r = (*list)[0];
        EXPECT_EQ(r.watchablematchinfo->game_map, text);
        EXPECT_EQ(r.roundstatsall[0].kills, kills);
        EXPECT_EQ(r.roundstatsall[0].assists, (std::vector<std::int32_t>{1, 2, 3}));
    }
    // In order: a two-byte lead with nothing after it, a byte that UTF-8 never uses, a lead
    // followed by "(" instead of a continuation byte, and an encoded surrogate (U+D800), which
    // UTF-8 forbids.
    const std::string bad_texts[] = {"01234567\xC3", "0123456789abcdef\xFF", "0123456\xC3\x28xxxxxxxx", "abcdefgh\xED\xA0\x80"};
    for (const auto& text : bad_texts) {
        EXPECT_FALSE(decode_gc_match_list(list_of({ProtoWriter().message(3, ProtoWriter().bytes(10, text))})))
            << "text of " << text.size() << " bytes";
    }
}

TEST(GcMatchList, MalformedInputFailsTheWholeList) {
    const std::string valid = list_of({standard_match()});
    // Wire types 3 and 4 open and close a group. All the starts come first and then all the ends,
    // so the groups nest; levels is the greatest depth reached, and the table puts the limit
    // between 100 and 101.
    const auto deep_groups = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += ProtoWriter::key(9, 3);
        for (int i = 0; i < levels; ++i) s += ProtoWriter::key(9, 4);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool decodes;
    };
    // Two rules run through the table. An unknown field is skipped whatever its wire type, as long
    // as it is well formed, but a known field with an unexpected wire type fails rather than being
    // skipped. Several cases put the bad bytes after a complete valid match, so a decoder that
    // returned the matches read so far would be caught.
    const Case cases[] = {
        {"a key above 32 bits", valid + ProtoWriter::varint(std::uint64_t{1} << 35) + "\x01", false},
        {"wire type 6", valid + ProtoWriter::key(9, 6), false},
        {"wire type 7", ProtoWriter::key(9, 7), false},
        {"field number 0", ProtoWriter::key(0, 0) + "\x01", false},
        {"a length past the end of the input", ProtoWriter::key(4, 2) + ProtoWriter::varint(100) + "ab", false},
        {"a length past its enclosing message, within the input",
         ProtoWriter::key(4, 2) + ProtoWriter::varint(2) + ProtoWriter::key(1, 2) + ProtoWriter::varint(5) +
             std::string(10, '\0'),
         false},
        {"a truncated varint", ProtoWriter::key(9, 0) + "\x80", false},
        {"matches as a varint", ProtoWriter().uint(4, 1).str(), false},
        {"round with wire type 2",
         list_of({ProtoWriter().message(5, ProtoWriter().bytes(4, "x"))}), false},
        {"team scores as fixed32", list_of({ProtoWriter().message(5, ProtoWriter().fixed32(12, 1))}), false},
        {"reservation as a varint", list_of({ProtoWriter().message(5, ProtoWriter().uint(2, 1))}), false},
        {"invalid UTF-8 in game_map",
         list_of({ProtoWriter().message(3, ProtoWriter().bytes(10, "de_\xC3\x28"))}), false},
        {"invalid UTF-8 in the round's map text",
         list_of({ProtoWriter().message(5, ProtoWriter().bytes(3, "\xFF"))}), false},
        {"a truncated packed list", list_of({ProtoWriter().message(5, ProtoWriter().bytes(5, "\x01\x80"))}), false},
        {"groups nested 200 deep", valid + deep_groups(200), false},
        {"groups nested 101 deep", valid + deep_groups(101), false},
        {"groups nested 100 deep", valid + deep_groups(100), true},
        {"an end of group with no start", valid + ProtoWriter::key(9, 4), false},
        {"a group closed by another field", ProtoWriter::key(9, 3) + ProtoWriter::key(8, 4), false},
        {"a group never closed", ProtoWriter::key(9, 3) + ProtoWriter().uint(1, 1).str(), false},
        {"a few levels of unknown groups with fields inside",
         ProtoWriter::key(9, 3) + ProtoWriter().uint(1, 5).bytes(2, "x").fixed32(3, 1).str() + deep_groups(3) +
             ProtoWriter::key(9, 4) + valid,
         true},
        {"unknown fields of every wire type",
         ProtoWriter().uint(1, 1).bytes(2, "x").fixed32(3, 4).str() + ProtoWriter::key(5, 1) + std::string(8, '\0') +
             valid,
         true},
    };
    for (const auto& c : cases) {
        auto list = decode_gc_match_list(c.bytes);
        EXPECT_EQ(list.has_value(), c.decodes) << c.what;
        // The accepted inputs hold the valid match once, so skipping the unknown fields must
        // neither lose it nor add a record.
        if (list && c.decodes) {
            EXPECT_EQ(list->size(), 1u) << c.what;
        }
    }
}

// Every truncation and every single-bit flip of a valid list decodes or fails
// without reading out of bounds (the sanitizer build checks the reads), and
// whatever decodes also converts.
TEST(GcMatchList, DamagedInputDecodesOrFailsCleanly) {
    Entry first;
    first.ids = {1, 2};
    first.round = 1;
    first.kills = {1, 0};
    first.deaths = {0, 1};
    first.team_scores = {1, 0};
    // Starts from a copy, so the ids, deaths and team scores of the first entry carry over and
    // only the fields set below differ.
    Entry second = first;
    second.round = 2;
    second.kills = {1, 3};
    second.map = "http://r.example/2.dem.bz2";
    second.duration = 90;
    ProtoWriter match = ProtoWriter()
                            .uint(1, 77)
                            .message(3, ProtoWriter().bytes(10, "de_inferno").uint(13, 4))
                            .message(5, entry(first))
                            .message(5, entry(second));
    const std::string valid = list_of({match, standard_match()});
    // Checks no values itself. It has to walk the records, because a wrong length or count that
    // survived decoding would otherwise not be touched.
    const auto exercise = [](std::string_view bytes) {
        auto list = decode_gc_match_list(bytes);
        if (!list) return;
        // Account 2 is listed in the first match but not in the standard one, so undamaged bytes
        // already run conversion both with a listed user and with the fallback.
        for (const auto& r : *list) (void)convert_gc_match(r, 2);
    };
    for_each_damaged(valid, exercise);
    // If the undamaged list did not decode, the sweep above would mostly exercise early failures
    // and prove little.
    ASSERT_TRUE(decode_gc_match_list(valid));
}

TEST(GcMatchList, RecordsAreBoundedSoTinyRecordsCannotGrowIntoLargeOnes) {
    // Each empty record takes two bytes on the wire and far more decoded.
    const auto empties = [](std::size_t n) {
        ProtoWriter w;
        for (std::size_t i = 0; i < n; ++i) w.message(5, ProtoWriter());
        return w;
    };
    // The round limit counts over the whole list, not per match: two matches with half the limit
    // each are accepted, and one more entry in the second is refused although neither match
    // exceeds the limit alone.
    EXPECT_TRUE(decode_gc_match_list(list_of({empties(kMaxGcRoundRecords / 2), empties(kMaxGcRoundRecords / 2)})));
    auto rounds = decode_gc_match_list(list_of({empties(kMaxGcRoundRecords / 2), empties(kMaxGcRoundRecords / 2 + 1)}));
    ASSERT_FALSE(rounds);
    EXPECT_NE(rounds.error().find("too many round records"), std::string::npos) << rounds.error();

    // Empty match messages count as well. Exactly the limit decodes and one more fails the list,
    // so the comparison must not be off by one in either direction.
    EXPECT_TRUE(decode_gc_match_list(list_of(std::vector<ProtoWriter>(kMaxGcMatchRecords))));
    auto matches = decode_gc_match_list(list_of(std::vector<ProtoWriter>(kMaxGcMatchRecords + 1)));
    ASSERT_FALSE(matches);
    EXPECT_EQ(matches.error(), "match list does not decode: too many match records");
}

}  // namespace
}  // namespace qivo::sync
