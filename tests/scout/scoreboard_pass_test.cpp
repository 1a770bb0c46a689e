// The scoreboard rating pass over scripted pictures and recognised lines,
// with the roster's calls noted and the files in a private temp folder.
#include "scout/scoreboard_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/atomic_file.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/headless/headless_text_recognizer.hpp"
#include "scout/live_rating.hpp"
#include "scout/roster_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using platform::RecognizedLine;
using Lines = std::vector<RecognizedLine>;

// The index ties the helpers together: name i stands in board row i and belongs to roster player
// i. Index 0, Alpha, is also the player named in the game state.
constexpr const char* kNames[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo",
                                  "Foxtrot", "Golf", "Hotel", "India", "Juliett"};

// A line whose centre is at `y` and whose left is at `x`, 18 px high.
RecognizedLine at(std::string text, float y, float x) {
    // The box starts 9 px above `y` because it is 18 px high and WordBox takes its top edge.
    return RecognizedLine{std::move(text), {platform::WordBox{x, y - 9, 60, 18}}};
}

// Rows are 40 px apart, with 80 px more before row 5: row 4 is at 260 and row 5 at 380, three
// pitches apart, which separates the two teams.
float row_y(int i) { return 100.0F + 40.0F * static_cast<float>(i) + (i >= 5 ? 80.0F : 0.0F); }

// A scoreboard of `rows` rows: names at x 600, ratings (or what `cell`
// says for a row) at x 1000.
Lines board(int rows, const std::map<int, std::string>& cells = {}) {
    Lines out;
    for (int i = 0; i < rows; ++i) {
        out.push_back(at(kNames[i], row_y(i), 600));
        auto it = cells.find(i);
        // The default ratings differ from row to row, 10000, 10100, 10200 and so on, so a value
        // read for the wrong row would show.
        out.push_back(at(it != cells.end() ? it->second : std::to_string(10'000 + 100 * i), row_y(i), 1000));
    }
    return out;
}

BgraImage picture(std::int32_t w = 320, std::int32_t h = 200) {
    // The pixels are one flat value, since the recogniser's answers are scripted. The cast comes
    // first so that the whole product is computed as size_t.
    return BgraImage{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 90), w, h};
}

// Puts the states the pass looks up into an app on a headless shell. The roster starts empty, so a
// test that needs one calls set_roster before pass.
class ScoreboardPass : public ::testing::Test {
protected:
    ScoreboardPass() {
        app_.states().put(gsi_);
        app_.states().put(live_);
        app_.states().put(roster_);
        // The cast stores the recogniser under its interface type; otherwise it would be
        // registered as the headless class.
        app_.states().put(std::static_pointer_cast<platform::TextRecognizer>(ocr_));
        set_state(R"({"map": {"name": "de_mirage", "mode": "premier", "phase": "live"},
                      "player": {"name": "Alpha", "team": "CT"}})");
    }

    void set_state(const char* json) {
        // The state is replaced under its own lock, as for any other writer of the shared state.
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = nlohmann::json::parse(json);
    }
    void set_roster(int players = 10) {
        std::vector<RosterPlayer> list;
        for (int i = 0; i < players; ++i) {
            RosterPlayer p;
            p.steam_id64 = std::to_string(76561198000000000 + i);
            p.persona = kNames[i];
            // The first five are CT and the rest T, matching the two blocks that row_y lays out.
            p.side = i < 5 ? "CT" : "T";
            p.is_self = i == 0;
            list.push_back(std::move(p));
        }
        // The list is built before the lock is taken, so the lock covers only the move.
        std::lock_guard lock(roster_->published_mu);
        roster_->published_players = std::move(list);
    }
    // The pictures' lines, one list per picture; the column crops read
    // nothing.
    ScoreboardOcrDebug pass(std::deque<Result<Lines>> per_picture, bool write_debug = false,
                            bool count_attempt = true) {
        // The pictures are counted before the script is moved into the recogniser; after the move
        // the size could no longer be relied on.
        std::vector<BgraImage> pictures(per_picture.size(), picture());
        ocr_->script(std::move(per_picture));
        return scoreboard_ocr_pass(app_, pictures, write_debug, count_attempt);
    }
    // The scoreboard readings the roster session holds, and how often the
    // roster was published.
    std::pair<std::unordered_map<std::string, std::int64_t>, std::unordered_set<std::string>> ocr() {
        // Both containers are copied while session_mu is held, so the caller can inspect them
        // without the lock.
        std::lock_guard lock(roster_->session_mu);
        return {roster_->session.ocr_ratings, roster_->session.ocr_unranked};
    }
    std::size_t roster_updates() const {
        std::size_t n = 0;
        for (const auto& e : shell_.events()) n += e.event == "roster:updated";
        return n;
    }
    std::filesystem::path private_file(std::string_view name) const { return tmp_.path() / "qivo" / name; }

    qivo::testing::TempDir tmp_;
    // Declared after tmp_, whose path it needs, and destroyed before it. Files of the pass
    // therefore land in the temp folder.
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    ManualClock clock_;
    platform::HeadlessShell shell_;
    // Built from shell_ and clock_, so both must be declared above it.
    app::App app_{shell_, web::AppContext{}, clock_};
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::pair<std::uint32_t, std::uint32_t> attempts() const {
        // The pair is resolved attempts first, then unresolved ones.
        std::lock_guard lock(roster_->session_mu);
        return {roster_->session.ocr_resolved_attempts, roster_->session.ocr_unresolved_attempts};
    }

    std::shared_ptr<stats::LiveRatingState> live_ = std::make_shared<stats::LiveRatingState>();
    std::shared_ptr<RosterState> roster_ = std::make_shared<RosterState>();
    std::shared_ptr<platform::HeadlessTextRecognizer> ocr_ = std::make_shared<platform::HeadlessTextRecognizer>();
};

TEST_F(ScoreboardPass, NothingReadableEndsInItsNote) {
    set_roster();
    struct Case {
        const char* what;
        std::deque<Result<Lines>> pictures;
        std::string note;
    };
    // End screens are recognised whatever the letter case. The failure stands between two of them,
    // so neither the first nor the last picture alone decides the note.
    const Case cases[] = {
        {"end-of-match screens",
         {Lines{at("MATCH VICTORY", 50, 400)}, Lines{at("Your Skill Rating went up", 50, 400)}},
         kEndScreenNote},
        {"a failure outweighs end screens",
         {Lines{at("match victory", 50, 400)}, fail("engine down"), Lines{at("Rank Up!", 50, 400)}},
         "OCR failed: engine down"},
        {"blank pictures", {Lines{}, Lines{}}, kNothingReadNote},
    };
    for (const auto& c : cases) {
        // Each case starts without the folder, so an image found afterwards was written by that
        // case.
        std::filesystem::remove_all(tmp_.path() / "qivo");
        const auto record = pass(c.pictures, /*write_debug=*/true);
        EXPECT_TRUE(record.captured) << c.what;
        EXPECT_EQ(record.width, 320) << c.what;
        EXPECT_EQ(record.frames, 0) << c.what;
        EXPECT_EQ(record.note, c.note) << c.what;
        EXPECT_EQ(record.debug_image, private_file(kScoreboardDebugImage).string()) << c.what;
        EXPECT_TRUE(std::filesystem::exists(private_file(kScoreboardDebugImage))) << c.what;
        // The picture is kept even when nothing was read, but the JSON record is not.
        EXPECT_FALSE(std::filesystem::exists(private_file(kScoreboardDebugJson))) << c.what;
    }
    EXPECT_EQ(roster_updates(), 0u) << "the roster is not touched";
    EXPECT_TRUE(ocr().first.empty());

    std::filesystem::remove_all(tmp_.path() / "qivo");
    // Without pictures the pass ends before it writes anything, even though debug output is asked
    // for. Apart from the note, the record keeps its defaults.
    const auto empty = scoreboard_ocr_pass(app_, {}, true, true);
    EXPECT_EQ(empty, (ScoreboardOcrDebug{.note = kNoCaptureNote}));
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "qivo"));
}

TEST_F(ScoreboardPass, SettledFramesGiveRanksAndTheOwnReadIsVoted) {
    set_roster();
    {
        // With a status block in the session, this pass is counted as a resolved attempt, 1 and 0
        // below.
        std::lock_guard lock(roster_->session_mu);
        roster_->session.status_block.emplace();
    }
    // Bravo (row 1) read 15000 twice and as a dash twice: resolved; Charlie
    // (row 2) 15000 once, 10200 once and a dash twice: unranked.
    const auto record = pass({board(10, {{0, "12000"}, {1, "15000"}, {2, "15000"}}),
                              board(10, {{0, "12000"}, {1, "15000"}, {2, "-"}}),
                              board(10, {{0, "12000"}, {1, "-"}, {2, "-"}}),
                              board(10, {{0, "12000"}, {1, "\u2014"}})},
                             /*write_debug=*/false);
    // The fourth picture names no cell for row 2, so Charlie gets the default 10000 + 100 * 2 =
    // 10200. Bravo's repeated rating wins over an equal number of dashes, while Charlie's two
    // different ratings do not.
    ASSERT_EQ(record.frames, 4);
    EXPECT_EQ(record.self_rating, 12'000);
    EXPECT_TRUE(record.note.starts_with("Merged 4/4 settled frames (hi-res column): read ")) << record.note;
    const auto bravo = std::find_if(record.rating_reads.begin(), record.rating_reads.end(),
                                    [](const auto& r) { return r.first == "76561198000000001"; });
    ASSERT_NE(bravo, record.rating_reads.end()) << record.note;
    EXPECT_EQ(bravo->second, 15'000);
    EXPECT_NE(std::ranges::find(record.unranked_reads, "76561198000000002"), record.unranked_reads.end())
        << record.note;
    EXPECT_EQ(record.rating_column_x, 1000.0);

    const auto [ratings, unranked] = ocr();
    EXPECT_EQ(ratings.at("76561198000000001"), 15'000);
    EXPECT_TRUE(unranked.contains("76561198000000002"));
    // Four pictures still lead to one publication, because the roster is updated once for the
    // merged result.
    EXPECT_EQ(roster_updates(), 1u) << "the new readings are published";
    EXPECT_EQ(attempts(), (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
    // The own rating goes in as one vote per picture: 12000 with a count of 4.
    EXPECT_EQ(live_->votes(), (std::vector<stats::LiveRatingVote>{{12'000, 4}}));
}

TEST_F(ScoreboardPass, AColumnOfFiveCellsIsNotSettled) {
    set_roster();
    // Five cells are one short of the six that a settled column needs, and a second identical
    // picture does not make up for it.
    const auto record = pass({board(5), board(5)});
    EXPECT_EQ(record.frames, 2);
    EXPECT_TRUE(record.note.starts_with("Board not fully drawn (2 frame(s), <6 rating cells) \u2014 held no ranks; "
                                        "resolved "))
        << record.note;
    // Alpha's cell reads 10000 in both pictures, yet an unsettled board yields neither an own
    // rating nor a vote.
    EXPECT_EQ(record.self_rating, std::nullopt);
    EXPECT_TRUE(record.rating_reads.empty());
    EXPECT_TRUE(ocr().first.empty());
    EXPECT_EQ(roster_updates(), 0u) << "nothing new to publish";
    // The pass still counts as an attempt, here an unresolved one.
    EXPECT_EQ(attempts(), (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
    EXPECT_TRUE(live_->votes().empty());
}

TEST_F(ScoreboardPass, TheOwnRatingIsTheMostFrequentRead) {
    struct Case {
        std::vector<const char*> own;
        std::optional<std::int64_t> self;
    };
    // Two reads of 12000 beat one of 13000. On a tie the higher rating is taken, whichever came
    // first, as the last two cases show by swapping the order.
    const Case cases[] = {
        {{"12000", "12000", "13000"}, 12'000},
        {{"12000", "13000"}, 13'000},
        {{"13000", "12000"}, 13'000},
    };
    // live_ is shared by all rounds, so the votes must be taken at the start of each; otherwise
    // the second round would count 3 + 2 instead of 2.
    for (const auto& c : cases) {
        (void)stats::take_live_rating(*live_);
        std::deque<Result<Lines>> pictures;
        for (const char* own : c.own) pictures.push_back(board(10, {{0, own}}));
        const auto record = pass(pictures);
        EXPECT_EQ(record.self_rating, c.self) << c.own.size();
        // The own rating is found through the game state's player name, so it is reported although
        // no roster was set.
        EXPECT_EQ(record.note, kNoRosterNote);
        EXPECT_EQ(roster_updates(), 0u) << "no roster: nothing applied";
        EXPECT_EQ(attempts(), (std::pair<std::uint32_t, std::uint32_t>{0, 0})) << "nor counted";
        // Every own read is voted, not only the chosen one.
        std::uint64_t votes = 0;
        for (const auto& v : live_->votes()) votes += v.count;
        EXPECT_EQ(votes, c.own.size());
    }
}

TEST_F(ScoreboardPass, WithoutGameStateThereIsNoOwnRead) {
    // The board still shows Alpha with 12000, but without a player in the state no row can be
    // known as the own one.
    set_state("{}");
    const auto record = pass({board(10, {{0, "12000"}})});
    EXPECT_EQ(record.self_rating, std::nullopt);
    EXPECT_TRUE(live_->votes().empty());
}

TEST_F(ScoreboardPass, TheLaterOfEquallyLongFramesIsShown) {
    Lines first = board(10), second = board(10, {{3, "9999"}});
    // The extra lines lie far below the rows and serve as a mark: the last line tells which
    // picture the record shows.
    for (int i = 0; i < 20; ++i) {
        first.push_back(at("first", 900, 100));
        second.push_back(at("second", 900, 100));
    }
    // Both pictures have 20 board lines plus 20 marks; with unequal lengths the tie would not be
    // tested.
    ASSERT_EQ(first.size(), 40u);
    const auto record = pass({first, second});
    EXPECT_EQ(record.ocr_line_count, 40);
    EXPECT_EQ(record.ocr_lines.back(), "second");
    // Twenty lines at x 100 outnumber the ten ratings at x 1000, and the rating column must still
    // be found at 1000.
    EXPECT_EQ(record.rating_column_x, 1000.0);
}

TEST_F(ScoreboardPass, TheRecordIsWrittenIndentedToThePrivateFolder) {
    const auto record = pass({board(10, {{0, "12000"}})}, /*write_debug=*/true);
    ASSERT_TRUE(record.debug_image);
    const auto json = private_file(kScoreboardDebugJson);
    ASSERT_TRUE(std::filesystem::exists(json));
    // Only the owner may read and write the file; the mask leaves out bits other than the
    // permissions.
    EXPECT_EQ(std::filesystem::status(json).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto text = *read_file_bytes(json);
    // The file holds exactly the text that scoreboard_debug_text gives, with nothing added.
    EXPECT_EQ(text, *scoreboard_debug_text(record));
    EXPECT_TRUE(text.starts_with("{\n  \"captured\": true,\n  \"width\": 320,\n")) << text;
    EXPECT_NE(text.find("\"selfRating\": 12000,\n  \"ratingColumnX\": 1000.0,"), std::string::npos) << text;

    ScoreboardOcrDebug pairs;
    // A record with one reading and defaults elsewhere fixes the whole layout: absent values are
    // written as null, empty lists as [], and a reading as an array of id and rating.
    pairs.rating_reads = {{"7656", 15'000}};
    EXPECT_EQ(*scoreboard_debug_text(pairs),
              "{\n  \"captured\": false,\n  \"width\": 0,\n  \"height\": 0,\n  \"ocrLineCount\": 0,\n"
              "  \"ocrLines\": [],\n  \"resolved\": [],\n  \"selfRating\": null,\n  \"ratingColumnX\": null,\n"
              "  \"frames\": 0,\n  \"ratingReads\": [\n    [\n      \"7656\",\n      15000\n    ]\n  ],\n"
              "  \"unrankedReads\": [],\n  \"debugImage\": null,\n  \"note\": \"\"\n}");
}

}  // namespace
}  // namespace qivo::scout
