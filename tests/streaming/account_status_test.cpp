// Account status, the account queries and the usage-report list over a real
// settings file.
#include <gtest/gtest.h>

#include <limits>

#include "accounts_fixture.hpp"
#include "app/remote_config.hpp"
#include "streaming/clients/discord_webhook.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/telemetry_accounts.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;

// Each test stores a complete record with put(), calls the functions under test with app_, and
// checks either their results or the events recorded by shell_. A new put() replaces the earlier
// record, so accounts stored by an earlier step are gone.
class AccountStatusTest : public AccountsFixture {
protected:
    // The payload of the last "streaming:auth_status" emitted.
    json last_status() {
        // The walk starts at the newest event, because a test may emit several times. The expiry
        // test emits once per case and must see its own case, not the first one.
        auto events = shell_.events();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->event == kAuthStatusEvent) return json::parse(it->payload);
        // ADD_FAILURE records the failure but does not end the test. The null returned here lets
        // the caller go on, since indexing a non-const null json by key yields null, and its
        // comparisons then fail as well.
        ADD_FAILURE() << "no auth status emitted";
        return nullptr;
    }
};

// The shape of an entry with no usable account. The "account" key is still present and holds null,
// so an entry that merely left the key out would not compare equal.
const json kDisconnected = json::parse(R"({"state":"disconnected","account":null})");
const json kNotConfigured = json::parse(R"({"configured":false,"label":null})");

TEST_F(AccountStatusTest, NothingStoredIsDisconnectedEverywhere) {
    emit_auth_status(app_);
    auto events = shell_.events();
    ASSERT_EQ(events.size(), 1u);
    // Compares the raw text rather than parsed JSON, so the order of the keys and the written
    // nulls are checked too. A parsed comparison would accept any key order.
    EXPECT_EQ(events[0].payload,
              R"({"twitch":{"state":"disconnected","account":null},)"
              R"("twitchStreamer":{"state":"disconnected","account":null},)"
              R"("twitchBot":{"state":"disconnected","account":null},)"
              R"("kick":{"state":"disconnected","account":null},)"
              R"("discord":{"configured":false,"label":null},"telegram":{"configured":false,"label":null}})");
    EXPECT_FALSE(twitch_streamer_connected(app_));
    EXPECT_FALSE(kick_connected(app_));
    EXPECT_FALSE(primary_streamer_account(app_));
    EXPECT_FALSE(streamer_login(app_));
    EXPECT_FALSE(twitch_streamer_credentials(app_));
    EXPECT_FALSE(kick_credentials(app_));
    auto accounts = telemetry_accounts(app_);
    // The store can be read and holds no accounts, so the result has a value that is an empty
    // list. An unreadable store gives no value at all.
    ASSERT_TRUE(accounts);
    EXPECT_TRUE(accounts->empty());
}

TEST_F(AccountStatusTest, OnlyABotIsTheTwitchEntryButGivesNoCredentials) {
    put(json{{"twitchBot", {{"accessToken", "bot-tok"}, {"login", "helper"}, {"userId", "77"}, {"identity", "bot"}}}});
    emit_auth_status(app_);
    auto status = last_status();
    // With no streamer stored, the "twitch" entry repeats the bot's entry, while "twitchStreamer"
    // below stays disconnected.
    EXPECT_EQ(status["twitch"], status["twitchBot"]);
    EXPECT_EQ(status["twitchBot"], json::parse(R"({"state":"connected","account":{"login":"helper","userId":"77",
        "scopes":[],"isAffiliate":false,"identity":"bot"}})"));
    EXPECT_EQ(status["twitchStreamer"], kDisconnected);
    EXPECT_FALSE(twitch_streamer_connected(app_));
    // Asking for the bot as sender is not enough: chat credentials also carry the broadcaster's
    // user id, which comes from the streamer account. Without that account both calls give
    // nothing.
    EXPECT_FALSE(twitch_chat_credentials(app_, true));
    EXPECT_FALSE(twitch_chat_credentials(app_, false));
    EXPECT_EQ(twitch_bot_user_id(app_), "77");
    // The bot's login is not reported as a connected login, so both halves of the pair are empty
    // although "helper" is stored.
    EXPECT_EQ(connected_logins(app_), (std::pair<std::optional<std::string>, std::optional<std::string>>{}));
}

TEST_F(AccountStatusTest, StateFollowsTheExpiry) {
    // An account is expired when its expiry is above zero and not later than now. So kNow itself
    // is already expired and kNow + 1 is still connected, while 0 and -5 count as having no
    // expiry.
    struct Case {
        std::int64_t expires_at;
        const char* state;
        bool telemetry_expired;
    } cases[] = {
        {kNow, "expired", true},        {kNow - 1, "expired", true}, {kNow + 1, "connected", false},
        {0, "connected", false},        {-5, "connected", false},
    };
    for (const auto& c : cases) {
        put(json{{"twitchStreamer", {{"accessToken", "t"}, {"expiresAt", c.expires_at}}},
                 {"kick", {{"accessToken", "k"}, {"login", "kk"}, {"userId", "9"}, {"expiresAt", c.expires_at}}}});
        emit_auth_status(app_);
        auto status = last_status();
        EXPECT_EQ(status["twitchStreamer"]["state"], c.state) << c.expires_at;
        // The record above stores no identity for the streamer, so this value is filled in when
        // the status is built.
        EXPECT_EQ(status["twitchStreamer"]["account"]["identity"], "streamer") << "an empty identity shows as streamer";
        // Compares the whole entry: a Kick account has just two members here, and its login
        // appears under "username".
        EXPECT_EQ(status["kick"],
                  (json{{"state", c.state}, {"account", {{"username", "kk"}, {"userId", "9"}}}}))
            << c.expires_at;
        auto accounts = telemetry_accounts(app_);
        ASSERT_TRUE(accounts && accounts->size() == 2u);
        // Index 0 is the streamer. Both accounts were stored with the same expiry.
        EXPECT_EQ((*accounts)[0].expired, c.telemetry_expired) << c.expires_at;
    }
}

TEST_F(AccountStatusTest, PostTargetsShowTheWebhookLabelAndThePairedTitle) {
    put(json{{"discordWebhook", "https://example.invalid/api/webhooks/123456789/secret-token"},
             {"telegram", {{"id", "i"}, {"secret", "s"}, {"paired", false}, {"title", "Stored"}}}});
    emit_auth_status(app_);
    auto status = last_status();
    // The literal is split after \xa6 because a hex escape takes in every hex digit that follows.
    // Joined to "6789" it would be read as one oversized escape.
    EXPECT_EQ(status["discord"], json::parse("{\"configured\":true,\"label\":\"\xe2\x80\xa6" "6789\"}"));
    EXPECT_EQ(status["telegram"], kNotConfigured) << "stored but not paired";

    // Pairing without a title keeps the one already stored, so "Stored" becomes the label once the
    // chat counts as paired.
    save_telegram_pairing(app_, true, std::nullopt);
    emit_auth_status(app_);
    EXPECT_EQ(last_status()["telegram"], json::parse(R"({"configured":true,"label":"Stored"})"));
    // Unpairing clears the stored title. Pairing again without a title then finds nothing to keep,
    // so the entry is configured but its label is null.
    save_telegram_pairing(app_, false, std::nullopt);
    save_telegram_pairing(app_, true, std::nullopt);
    emit_auth_status(app_);
    EXPECT_EQ(last_status()["telegram"], json::parse(R"({"configured":true,"label":null})"));
}

TEST(DiscordWebhookLabel, ShowsTheLastFourCharactersOfTheId) {
    // The label is an ellipsis plus the last four characters of the path segment after "webhooks".
    // A shorter id such as "12" is shown whole, and a missing segment or an empty id leaves the
    // ellipsis alone. Characters are counted, not bytes: the id with two accented letters keeps
    // four characters, which are six bytes in UTF-8.
    struct Case {
        const char* url;
        const char* label;
    } cases[] = {
        {"https://example.invalid/api/webhooks/123456789/tok/en", "\xe2\x80\xa6" "6789"},
        {"https://example.invalid/api/webhooks/12/tok", "\xe2\x80\xa6" "12"},
        {"https://example.invalid/api/webhooks/123456789", "\xe2\x80\xa6" "6789"},
        {"https://example.invalid/api/hooks/123456789/tok", "\xe2\x80\xa6"},
        {"https://example.invalid/webhooks/ab\xc3\xa9\xc3\xa9" "cd/t", "\xe2\x80\xa6" "\xc3\xa9\xc3\xa9" "cd"},
        {"https://example.invalid/webhooks//tok", "\xe2\x80\xa6"},
    };
    for (const auto& c : cases) EXPECT_EQ(alerts::discord_webhook_label(c.url), c.label) << c.url;
}

TEST(JsonIdString, TakesTextAndSigned64BitIntegersOnly) {
    // The limits of the signed range are the edge here: 9223372036854775807 is accepted, and one
    // more, which the parser stores as an unsigned number, is refused. 1.0 is refused too,
    // although it is whole, because it is held as a floating-point value.
    struct Case {
        json value;
        std::optional<std::string> id;
    } cases[] = {
        {12345, "12345"},
        {-7, "-7"},
        {"abc", "abc"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), std::nullopt},
        {json::parse("9223372036854775808"), std::nullopt},
        {1.0, std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {json::array({1}), std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(json_id_string(c.value), c.id) << c.value.dump();
}

TEST_F(AccountStatusTest, ScopesMatchWholeAndByteForByte) {
    put(json{{"twitchStreamer",
              {{"accessToken", "t"}, {"scopes", {"user:read:chat", "channel:manage:broadcast"}}, {"isAffiliate", false}}}});
    EXPECT_TRUE(twitch_has_chat_read_scope(app_));
    EXPECT_TRUE(twitch_can_manage_broadcast(app_));
    // "user:read" is only the beginning of a granted scope, so a prefix or substring search would
    // wrongly accept it. The next line does the same for a comparison that ignores case.
    EXPECT_FALSE(twitch_streamer_has_scope(app_, "user:read"));
    EXPECT_FALSE(twitch_streamer_has_scope(app_, "USER:READ:CHAT"));
    // The scope itself is granted; the answer is no because isAffiliate is false. The next record
    // turns the flag on and the same query succeeds.
    EXPECT_FALSE(twitch_affiliate_has_scope(app_, "user:read:chat")) << "not an affiliate";
    put(json{{"twitchStreamer", {{"accessToken", "t"}, {"scopes", {"user:read:chat"}}, {"isAffiliate", true}}}});
    EXPECT_TRUE(twitch_affiliate_has_scope(app_, "user:read:chat"));
    put(json{{"twitchStreamer", {{"accessToken", ""}, {"scopes", {"user:read:chat"}}, {"isAffiliate", true}}}});
    EXPECT_FALSE(twitch_has_chat_read_scope(app_)) << "not usable without a token";
}

TEST_F(AccountStatusTest, CredentialsUseTheStoredAccountsAndWithholdTokensAboutToExpire) {
    put(json{{"twitchStreamer", {{"accessToken", "s-tok"}, {"userId", "100"}, {"login", "caster"}}},
             {"twitchBot", {{"accessToken", "b-tok"}, {"userId", "200"}, {"identity", "bot"}}},
             {"kick", {{"accessToken", "k-tok"}, {"userId", "300"}, {"login", "kicker"}}}});
    // No runtime key is set in this test, so the credentials are expected to carry the built-in
    // client id.
    const std::string client(kDefaultTwitchClientId);
    auto streamer = twitch_streamer_credentials(app_);
    ASSERT_TRUE(streamer);
    EXPECT_EQ(streamer->access_token, "s-tok");
    EXPECT_EQ(streamer->client_id, client);
    EXPECT_EQ(streamer->user_id, "100");
    // The flag asks for the bot as sender. Token and sender id then come from the bot, while the
    // broadcaster id stays the streamer's, since the message goes to the streamer's chat.
    auto as_bot = twitch_chat_credentials(app_, true);
    ASSERT_TRUE(as_bot);
    EXPECT_EQ(as_bot->access_token, "b-tok");
    EXPECT_EQ(as_bot->broadcaster_user_id, "100");
    EXPECT_EQ(as_bot->sender_user_id, "200");
    auto as_streamer = twitch_chat_credentials(app_, false);
    ASSERT_TRUE(as_streamer);
    EXPECT_EQ(as_streamer->access_token, "s-tok");
    EXPECT_EQ(as_streamer->sender_user_id, "100");
    auto kick = kick_credentials(app_);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->access_token, "k-tok");
    EXPECT_EQ(kick->user_id, "300");
    EXPECT_EQ(streamer_login(app_), "caster");
    EXPECT_EQ(connected_logins(app_), (std::pair<std::optional<std::string>, std::optional<std::string>>{"caster", "kicker"}));
    EXPECT_EQ(primary_streamer_account(app_)->platform, "twitch");

    // A bot token within 300 s of its expiry: the streamer sends instead.
    put(json{{"twitchStreamer", {{"accessToken", "s-tok"}, {"userId", "100"}, {"expiresAt", kNow + 301}}},
             {"twitchBot", {{"accessToken", "b-tok"}, {"userId", "200"}, {"expiresAt", kNow + 300}}},
             {"kick", {{"accessToken", "k-tok"}, {"userId", "300"}, {"login", "kicker"}, {"expiresAt", kNow + 300}}}});
    as_bot = twitch_chat_credentials(app_, true);
    ASSERT_TRUE(as_bot);
    EXPECT_EQ(as_bot->access_token, "s-tok");
    EXPECT_EQ(as_bot->sender_user_id, "100");
    // Credentials and connection follow different rules. The token is held back because of the
    // margin, yet the account still counts as connected.
    EXPECT_FALSE(kick_credentials(app_));
    EXPECT_TRUE(kick_connected(app_)) << "still stored and usable";
    EXPECT_EQ(primary_streamer_account(app_)->access_token, "s-tok");

    // Without a streamer account the Kick account is the primary one.
    put(json{{"kick", {{"accessToken", "k-tok"}, {"login", "kicker"}}}});
    // The stored Kick account has no user id, so the primary account is chosen without needing
    // one.
    auto primary = primary_streamer_account(app_);
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->platform, "kick");
    EXPECT_EQ(primary->login, "kicker");
    EXPECT_EQ(streamer_login(app_), "kicker");
}

TEST_F(AccountStatusTest, BlankClientIdInTheRemoteBlockFallsBackToTheBuiltInOne) {
    put(json{{"twitchStreamer", {{"accessToken", "t"}, {"userId", "1"}}}});
    app::load_runtime_keys(json{{"runtime_keys", {{"QIVO_TWITCH_CLIENT_ID", "other-client"}}}});
    EXPECT_EQ(twitch_streamer_credentials(app_)->client_id, "other-client");
    // A value of spaces only counts as blank. This load comes last, so the built-in id is in force
    // again when the test ends; the loader takes no app_, so the keys are not tied to one test's
    // application object.
    app::load_runtime_keys(json{{"runtime_keys", {{"QIVO_TWITCH_CLIENT_ID", "   "}}}});
    EXPECT_EQ(twitch_client_id(), std::string(kDefaultTwitchClientId));
    EXPECT_TRUE(twitch_streamer_connected(app_));
    EXPECT_EQ(twitch_streamer_credentials(app_)->client_id, std::string(kDefaultTwitchClientId));
}

TEST_F(AccountStatusTest, TelemetryListsUsableAccountsByPlace) {
    // The three accounts each test one rule. The streamer's stored identity "bot" is ignored in
    // favour of its place in the record, the expired bot is still listed but marked expired, and
    // the Kick account is left out because its token is empty.
    put(json{{"twitchStreamer", {{"accessToken", "t"}, {"login", "caster"}, {"isAffiliate", true}, {"identity", "bot"}}},
             {"twitchBot", {{"accessToken", "b"}, {"login", "helper"}, {"expiresAt", kNow - 10}}},
             {"kick", {{"accessToken", ""}, {"login", "gone"}}}});
    auto accounts = telemetry_accounts(app_);
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->size(), 2u);
    EXPECT_EQ(write_json_text(*accounts),
              R"([{"platform":"twitch","identity":"streamer","login":"caster","isAffiliate":true,"expired":false},)"
              R"({"platform":"twitch","identity":"bot","login":"helper","isAffiliate":false,"expired":true}])");
}

TEST_F(AccountStatusTest, UnreadableStoreAnswersEmptyAndStillEmits) {
    put(json{{"twitchStreamer", {{"accessToken", "t"}}}, {"kick", {{"accessToken", "k"}}}});
    // The accounts are stored before the environment is changed, so the empty answers below come
    // from the failed read and not from an empty record. With both variables unset, the settings
    // directory cannot be worked out.
    testing::ScopedEnv no_data_home{"XDG_DATA_HOME", nullptr};
    testing::ScopedEnv no_home{"HOME", nullptr};
    // No value, as opposed to an empty list, tells the caller that the accounts could not be read.
    EXPECT_FALSE(telemetry_accounts(app_));
    EXPECT_FALSE(twitch_streamer_connected(app_));
    EXPECT_FALSE(kick_connected(app_));
    EXPECT_FALSE(twitch_streamer_credentials(app_));
    EXPECT_FALSE(primary_streamer_account(app_));
    // The event is sent even when the read fails, with every entry checked below in its empty
    // form, so a listener still gets an answer.
    emit_auth_status(app_);
    auto status = last_status();
    EXPECT_EQ(status["twitch"], kDisconnected);
    EXPECT_EQ(status["kick"], kDisconnected);
    EXPECT_EQ(status["discord"], kNotConfigured);

    // This event needs only the platform name, so it goes out with the store still unreadable. It
    // is the newest event because the status was emitted before it.
    emit_token_expired(app_, "kick");
    auto events = shell_.events();
    EXPECT_EQ(events.back().event, kTokenExpiredEvent);
    EXPECT_EQ(events.back().payload, R"({"platform":"kick"})");
}

}  // namespace
}  // namespace qivo::streaming::engine
