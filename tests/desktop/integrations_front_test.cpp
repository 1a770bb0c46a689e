// Settings › Integrations in the real program's main window: the Steam Web
// API key, the SteamID64, the match-history code and the last share code
// saved into the settings keys the program reads (the key and the code
// sealed, never shown again), wrong values refused at their field, and the
// lifetime figures then read from a Steam Web API on 127.0.0.1 with the key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "probed_program.hpp"
#include "support/json_reply.hpp"
#include "support/loopback_server.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using nlohmann::json;

constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";
// Kept as text because 17 digits go past 2^53, where a JavaScript number would start rounding. It
// lies 39734273 above the lowest id the form accepts.
constexpr const char* kId = "76561198000000001";

// Adds a local Steam Web API to the probe fixture. GoogleTest builds a new fixture for each test,
// so the request log read at the end of the first test holds that test's requests alone.
class IntegrationsFront : public testing::ProbedProgram {
protected:
    // The key is checked before the path, so no figures leave this server without it. Lifetime
    // figures in the view therefore show that the program could still read back the key it had
    // sealed and sent it along.
    testing::LoopbackHttpServer steam_{[](const testing::SeenRequest& r) -> testing::Reply {
        if (r.query_value("key") != kKey) return testing::reply(403, "<html><body>Forbidden</body></html>");
        if (r.path() == "/ISteamUserStats/GetUserStatsForGame/v2/") {
            json stats = json::array();
            // The list type is spelled out because nested braces alone give the loop no type to
            // deduce. Each pair becomes one name and value object, the shape in which the reply
            // lists its stats.
            for (auto [name, value] : std::initializer_list<std::pair<const char*, int>>{
                     {"total_kills", 1200}, {"total_deaths", 1000}, {"total_kills_headshot", 540},
                     {"total_matches_won", 61}, {"total_matches_played", 120}, {"total_rounds_played", 2600},
                     {"total_mvps", 150}, {"total_time_played", 720000}})
                stats.push_back({{"name", name}, {"value", value}});
            return testing::json_reply(json{{"playerstats", {{"steamID", kId}, {"gameName", "ValveTestApp260"}, {"stats", stats}}}});
        }
        // json::array keeps "games" a list although it has a single entry.
        if (r.path() == "/IPlayerService/GetOwnedGames/v1/")
            return testing::json_reply(json{{"response", {{"game_count", 1}, {"games", json::array({{{"appid", 730}, {"playtime_forever", 12000}}})}}}});
        // A request to an unexpected path gets no figures, so a wrong endpoint shows up as a
        // failed lifetime check.
        return testing::reply(404, "not found");
    }};
};

// The refused save comes first, while the settings are still empty: a null "steam" entry then
// proves that a refused form wrote nothing. The valid save follows, and the history view is opened
// last because its request needs the saved key.
TEST_F(IntegrationsFront, TheFourValuesAreSavedTheSecretsSealedAndTheLifetimeFiguresRead) {
    // The page's text does not include what an input field holds, so the script records the key
    // field's value and the search of the page text separately. The lifetime step waits for either
    // figures or an outcome message, so a failed load is reported with its words instead of
    // running into a timeout.
    std::string env_steps = R"JS(
    await openArea("settings");
    await type("#integrations-steam-id", "12345");
    await type("#integrations-auth-code", "not a code");
    await click("#integrations-save");
    await until(() => textOf("#integrations-steamId-error") && textOf("#integrations-authCode-error"));
    const refused = { id: textOf("#integrations-steamId-error"), code: textOf("#integrations-authCode-error"),
      stored: await q.invoke("store_get", { key: "steam" }) };
    await type("#integrations-api-key", "@KEY@");
    await type("#integrations-steam-id", "@ID@");
    await type("#integrations-auth-code", "AAAA-BBBBB-CCCC");
    await type("#integrations-share-code", "CSGO-abcde-fghij-klmno-pqrst-uvwxy");
    await click("#integrations-save");
    await until(() => textOf("#integrations-outcome").startsWith("Saved"));
    await until(() => textOf("#integrations-api-key-state").startsWith("A key is saved"));
    await note("saved", { refused, outcome: textOf("#integrations-outcome"), keyState: textOf("#integrations-api-key-state"),
      keyField: $("#integrations-api-key").value, page: document.body.textContent.includes("@KEY@") });
    await openArea("history");
    await click('.history-area .tabs button[data-view="profile"]');
    await click("#lifetime-load");
    await until(() => $("#lifetime dl") || textOf("#lifetime-outcome"));
    await note("lifetime", { facts: $("#lifetime dl") ? textOf("#lifetime dl") : "", outcome: textOf("#lifetime-outcome"),
      missing: textOf("#lifetime-missing") });
)JS";
    // The raw script cannot name C++ constants, so marks are swapped in here. @KEY@ occurs twice,
    // once typed and once in the page search, hence the inner loop. It ends because neither value
    // contains a mark.
    for (auto [mark, value] : {std::pair<std::string, std::string>{"@KEY@", kKey}, {"@ID@", kId}})
        for (auto at = env_steps.find(mark); at != std::string::npos; at = env_steps.find(mark))
            env_steps.replace(at, mark.size(), value);
    if (!x_.display().empty()) {
        auto env = probe_env(json::object(), testing::probe_script(env_steps));
        // Must be set before the program is launched below, since a process gets its environment
        // at its start.
        env.set["QIVO_PAGE_PROBE_SERVICES"] = steam_.url("");
        qivo_.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env);
    } else {
        // GTEST_SKIP returns from the test body, so everything below can count on a running
        // program.
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    }

    json saved = note("saved");
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["refused"]["id"], "A SteamID64 is the 17 digits of a Steam account, from 76561197960265728.");
    EXPECT_EQ(saved["refused"]["code"], "The code looks like AAAA-AAAAA-AAAA.");
    // The bad id and the bad code were sent in one save, and neither left a "steam" entry behind.
    EXPECT_TRUE(saved["refused"]["stored"].is_null()) << saved["refused"]["stored"];
    EXPECT_EQ(saved["outcome"], "Saved. The Steam features use these from now on.");
    EXPECT_EQ(saved["keyField"], "");
    EXPECT_FALSE(saved["page"].get<bool>());

    const json disk = on_disk();
    const std::string api_key = disk["steam"]["apiKey"];
    EXPECT_TRUE(api_key.starts_with("qvs1:")) << api_key;
    // Searching the whole settings dump, not just the apiKey field, also catches a plain copy
    // stored under some other name.
    EXPECT_EQ(disk.dump().find(kKey), std::string::npos);
    EXPECT_EQ(disk["steam"]["steamId"], kId);
    const std::string code = disk["integrations"]["matchAuthCode"];
    EXPECT_TRUE(code.starts_with("qvs1:")) << code;
    EXPECT_EQ(disk.dump().find("AAAA-BBBBB-CCCC"), std::string::npos);
    // The share code and the SteamID64 are stored as typed; only the key and the match-history
    // code carry the sealed prefix.
    EXPECT_EQ(disk["integrations"]["knownShareCode"], "CSGO-abcde-fghij-klmno-pqrst-uvwxy");

    json lifetime = note("lifetime");
    ASSERT_TRUE(lifetime.is_object());
    EXPECT_EQ(lifetime["missing"], "");
    const std::string facts = lifetime["facts"];
    EXPECT_NE(facts.find("1200 / 1000"), std::string::npos) << facts << " / " << lifetime["outcome"];
    EXPECT_NE(facts.find("61 won of 120"), std::string::npos) << facts;
    bool asked = false;
    // The whole log is scanned because the program may call other endpoints too, in any order.
    for (const auto& r : steam_.requests()) asked |= r.path() == "/ISteamUserStats/GetUserStatsForGame/v2/" && r.query_value("key") == kKey;
    EXPECT_TRUE(asked);
}

// The game's own post names the account playing, one of the SteamID64s
// past 7656119…: Settings › Integrations fills it in although the post came
// after the view was open, and saves it; ids outside the individual
// accounts' range are refused, and a refusal replaces the words of the save
// before it. Play shows that post's score with the sides
// named, the user's first, and the round just over as the round shown.
TEST_F(IntegrationsFront, TheGamesPostFillsTheSteamIdAndPlayNamesTheSides) {
    // Stored as the program's gsi token and repeated in the post's auth block; the two must match.
    constexpr const char* kToken = "00112233445566778899aabbccddeeff";
    // 76561197960265728 plus 4000000001: an account number past 2^31 but still within 32 bits, so
    // it does not fit a signed 32-bit integer.
    constexpr const char* kPosted = "76561201960265729";
    // Page and test take turns: the script notes the empty field, then waits up to a minute for
    // the post that the test sends only after reading that note. The posted id is typed again at
    // the end because the range checks have replaced it by then.
    if (!start_probe(R"JS(
    await note("port", (await q.invoke("gsi_status")).port);
    await openArea("settings");
    await until(() => $("#integrations-steam-id"));
    await note("empty", $("#integrations-steam-id").value);
    await until(() => $("#integrations-steam-id").value !== "", 60000);
    const filled = { id: $("#integrations-steam-id").value, said: textOf("#integrations-form") };
    await type("#integrations-steam-id", "76561202255233024");
    await click("#integrations-save");
    await until(() => textOf("#integrations-steamId-error"));
    filled.past = textOf("#integrations-steamId-error");
    await type("#integrations-steam-id", "76561202255233023");
    await click("#integrations-save");
    await until(() => textOf("#integrations-outcome").startsWith("Saved"));
    filled.last = (await q.invoke("store_get", { key: "steam" })).steamId;
    // Refused after that save: the save's words give way to the refusal's.
    await type("#integrations-steam-id", "7656119");
    await click("#integrations-save");
    await until(() => textOf("#integrations-steamId-error"));
    filled.refused = { outcome: textOf("#integrations-outcome"), failed: !!$("#integrations-outcome.failed"),
      kept: (await q.invoke("store_get", { key: "steam" })).steamId };
    await type("#integrations-steam-id", ")JS" + std::string(kPosted) + R"JS(");
    await click("#integrations-save");
    await until(async () => (await q.invoke("store_get", { key: "steam" })).steamId === ")JS" + std::string(kPosted) + R"JS(");
    await openArea("play");
    await until(() => textOf("#live-score") !== "–");
    await note("filled", { ...filled, score: textOf("#live-score"), round: textOf("#live-round-number"), phase: textOf("#live-phase") });
)JS",
                     json{{"gsi", {{"token", kToken}, {"installed", false}, {"port", 42781}}}}))
        GTEST_SKIP() << "Xvfb could not start, so there is no display to test on: " << x_.log();
    // The post goes to the port the program reports, not to the 42781 put in its settings.
    const json port = note("port");
    ASSERT_TRUE(port.is_number()) << qivo_->err();
    // Has to be read before the post below, or the field might already be filled.
    EXPECT_EQ(note("empty"), "") << "no id saved and no post yet";
    // The end of round 10 of a match the user plays on T, 6 : 4 up.
    post_game(port.get<std::uint16_t>(),
              json::array({{{"auth", {{"token", kToken}}},
                            {"provider", {{"name", "Counter-Strike 2"}, {"appid", 730}, {"steamid", kPosted}}},
                            {"map", {{"mode", "competitive"}, {"name", "de_mirage"}, {"phase", "live"}, {"round", 10},
                                     {"team_ct", {{"score", 4}}}, {"team_t", {{"score", 6}}}}},
                            {"round", {{"phase", "over"}, {"win_team", "T"}}},
                            {"player", {{"steamid", kPosted}, {"name", "Host"}, {"team", "T"}, {"activity", "playing"}}}}}));
    const json filled = note("filled");
    ASSERT_TRUE(filled.is_object()) << qivo_->err();
    EXPECT_EQ(filled["id"], kPosted);
    EXPECT_NE(filled["said"].get<std::string>().find("Filled in from the game's posts"), std::string::npos) << filled;
    EXPECT_EQ(filled["past"], "A SteamID64 is the 17 digits of a Steam account, from 76561197960265728.");
    // 76561197960265728 plus 4294967295, the largest 32-bit account number. The id one higher is
    // the one refused above.
    EXPECT_EQ(filled["last"], "76561202255233023") << "the last individual account";
    EXPECT_EQ(filled["refused"]["outcome"], "Nothing was saved: correct the value marked above and save again.") << filled;
    EXPECT_TRUE(filled["refused"]["failed"].get<bool>()) << filled;
    // The refused "7656119" left the earlier saved id in place.
    EXPECT_EQ(filled["refused"]["kept"], "76561202255233023") << filled;
    EXPECT_EQ(on_disk()["steam"]["steamId"], kPosted);
    // The player's team is T, so T's 6 comes first although the post names team_ct first.
    EXPECT_EQ(filled["score"], "T (you) 6 : 4 CT");
    // With 6 + 4 = 10 rounds scored, the post's round count already includes the one just over, so
    // nothing is added to it.
    EXPECT_EQ(filled["round"], "10") << "round 10 is over, not round 11";
    EXPECT_EQ(filled["phase"], "over");
}

}  // namespace
}  // namespace qivo
