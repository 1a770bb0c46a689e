// The stored streaming accounts in a real settings file, sealed with a key
// file of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

#include "streaming/clients/session_id.hpp"
#include "streaming/clients/account_status.hpp"
#include "accounts_fixture.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// put() sets the raw JSON value without saving it, read() decodes it into a record, and on_disk()
// shows what a write has saved to the file. The tests use the difference to tell whether a
// function really wrote.
class AccountStoreTest : public AccountsFixture {};

// Builds an account from its three text values and leaves the other members at their defaults, so
// the expiry, scopes and identity have to be set by the test that needs them.
StoredTokens account(std::string access, std::string refresh, std::string login) {
    StoredTokens t;
    t.access_token = std::move(access);
    t.refresh_token = std::move(refresh);
    t.login = std::move(login);
    return t;
}

// Two accounts are the same when their JSON texts match, so the comparison covers every member
// that is written out.
bool same(const StoredTokens& a, const StoredTokens& b) { return write_json_text(a) == write_json_text(b); }

unsigned mode_of(const std::filesystem::path& p) {
    // The struct starts zeroed, so a file that does not exist gives mode 0 and fails the
    // comparison with 0600. The mask drops the file type bits.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Groups of 8, 4, 4, 4 and 12 lower-case hex digits with four hyphens make 36 characters. The
// secrets below are two such ids joined, hence 72.
const std::regex kSessionIdForm("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

TEST_F(AccountStoreTest, ValuesThatDoNotDecodeReadAsTheEmptyRecord) {
    // One bad member empties the whole record on reading. In the telegram case the webhook "w" is
    // well formed, yet it is not returned either. The last case lists nine values for an account
    // of eight members.
    struct Case {
        const char* name;
        json value;
    } cases[] = {
        {"a number", 5},
        {"null access token", json::parse(R"({"twitchStreamer":{"accessToken":null}})")},
        {"fractional expiry", json::parse(R"({"kick":{"accessToken":"k","expiresAt":1.5}})")},
        {"expiry as text", json::parse(R"({"kick":{"accessToken":"k","expiresAt":"5"}})")},
        {"telegram without secret", json::parse(R"({"discordWebhook":"w","telegram":{"id":"i"}})")},
        {"an account with too many values", json::parse(R"({"kick":["a","r",0,"l","u",[],false,"",9]})")},
    };
    for (const auto& c : cases) {
        put(c.value);
        auto record = read();
        EXPECT_EQ(write_json_text(record), write_json_text(StreamingStoreKey{})) << c.name;
    }

    // No key at all is the empty record too, without an error.
    store()->remove(kStreamingStoreKey);
    EXPECT_EQ(write_json_text(read()), write_json_text(StreamingStoreKey{}));

    // An empty account entry reads with its defaults but is not usable.
    put(json::parse(R"({"twitchStreamer":{},"kick":["tok","ref",12]})"));
    auto record = read();
    ASSERT_TRUE(record.twitch_streamer);
    EXPECT_TRUE(same(*record.twitch_streamer, StoredTokens{}));
    // An account is present here but has an empty access token, so presence alone does not make it
    // usable.
    EXPECT_FALSE(usable(record.twitch_streamer));
    ASSERT_TRUE(record.kick);  // the array form, by position
    EXPECT_EQ(record.kick->access_token, "tok");
    EXPECT_EQ(record.kick->expires_at, 12);
}

TEST_F(AccountStoreTest, RoundTripKeepsEveryValueSealsSecretsAndWritesAbsentAsNull) {
    // Fills the members with recognisable texts, so that the search through the file below can
    // find any secret that was written in the clear. twitchBot stays unset, to show an absent
    // account beside present ones.
    StreamingStoreKey full;
    full.twitch_streamer = account("streamer-access-123", "streamer-refresh-456", "caster");
    full.twitch_streamer->expires_at = kNow + 3600;
    full.twitch_streamer->user_id = "1001";
    full.twitch_streamer->scopes = {"user:read:chat", "channel:manage:broadcast"};
    full.twitch_streamer->is_affiliate = true;
    full.twitch_streamer->identity = "streamer";
    full.kick = account("kick-access-789", "", "kicker");
    full.discord_webhook = "https://example.invalid/api/webhooks/123456789/webhook-token-abc";
    full.telegram = TelegramInstall{"install-id", "telegram-secret-xyz", true, "My chat"};
    full.hub_relay_secret = "hub-secret-qrs";
    write(full);

    EXPECT_EQ(write_json_text(read()), write_json_text(full));

    // Searches the raw file text, not the parsed value, so a secret would be found wherever it was
    // written. For the webhook only its token part is searched.
    auto text = *testing::read_file(settings_file());
    for (const char* secret : {"streamer-access-123", "streamer-refresh-456", "kick-access-789", "webhook-token-abc",
                               "telegram-secret-xyz", "hub-secret-qrs"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(mode_of(settings_file()), 0600u);

    auto disk = *on_disk();
    // Six members are written although twitchBot is unset, because an absent value becomes null
    // instead of losing its key.
    EXPECT_EQ(disk.size(), 6u);
    EXPECT_TRUE(disk["twitchBot"].is_null());
    EXPECT_EQ(disk["kick"].size(), 8u);
    EXPECT_EQ(disk["kick"]["refreshToken"], "");  // nothing to hide in an empty text
    // The prefix marks a sealed text. Logins and ids, checked below, are stored as they are.
    EXPECT_TRUE(disk["kick"]["accessToken"].get<std::string>().starts_with("qvs1:"));
    EXPECT_EQ(disk["twitchStreamer"]["login"], "caster");
    EXPECT_EQ(disk["telegram"]["id"], "install-id");

    // Absent values are written as null, every key present.
    StreamingStoreKey sparse;
    // An installation without a title, so that the null rule is also checked one level down: all
    // four telegram members are written and the title is null.
    sparse.telegram = TelegramInstall{"i", "s", false, std::nullopt};
    write(sparse);
    disk = *on_disk();
    for (const char* key : {"twitchStreamer", "twitchBot", "kick", "discordWebhook", "hubRelaySecret"})
        EXPECT_TRUE(disk[key].is_null()) << key;
    EXPECT_EQ(disk["telegram"].size(), 4u);
    EXPECT_TRUE(disk["telegram"]["title"].is_null());
    EXPECT_EQ(write_json_text(read()), write_json_text(sparse));
}

TEST_F(AccountStoreTest, PlainValuesReadAsTheyAreAndAreSealedByTheNextWrite) {
    put(json{{"twitchStreamer", {{"accessToken", "plain-access"}, {"refreshToken", "plain-refresh"}}},
             {"hubRelaySecret", "plain-hub"}});
    auto record = read();
    EXPECT_EQ(record.twitch_streamer->access_token, "plain-access");
    EXPECT_EQ(record.hub_relay_secret, "plain-hub");

    save_telegram_pairing(app_, true, "x");  // no installation: writes nothing
    // put() alone does not create the file, so a missing file proves that the pairing call saved
    // nothing.
    EXPECT_FALSE(on_disk());

    // The change touches only the webhook, but a write covers the whole record. That is how the
    // plain tokens and the hub secret become sealed without anyone changing them.
    ASSERT_TRUE(update_streaming_store_key(app_, [](StreamingStoreKey& k) {
        k.discord_webhook = "https://example.invalid/api/webhooks/1/t";
        return true;
    }));
    auto disk = *on_disk();
    EXPECT_TRUE(disk["twitchStreamer"]["accessToken"].get<std::string>().starts_with("qvs1:"));
    EXPECT_TRUE(disk["twitchStreamer"]["refreshToken"].get<std::string>().starts_with("qvs1:"));
    EXPECT_TRUE(disk["hubRelaySecret"].get<std::string>().starts_with("qvs1:"));
    // Reading after the write gives the same plain texts as before, so sealing does not show to
    // callers.
    record = read();
    EXPECT_EQ(record.twitch_streamer->access_token, "plain-access");
    EXPECT_EQ(record.twitch_streamer->refresh_token, "plain-refresh");
    EXPECT_EQ(record.hub_relay_secret, "plain-hub");
}

TEST_F(AccountStoreTest, ValueSealedUnderAnotherKeyReadsDisconnectedAndIsReportedOnce) {
    // A second sealer with its own key file stands for a value sealed under a key that this test's
    // sealer does not hold.
    platform::KeyFileSealer other(tmp_ / "other" / "seal.key");
    auto sealed = other.seal("foreign-token", "streaming.twitchStreamer.accessToken");
    ASSERT_TRUE(sealed);
    // The same text under another path does not open either.
    auto moved = sealer_->seal("moved-token", "streaming.twitchBot.accessToken");
    ASSERT_TRUE(moved);
    put(json{{"twitchStreamer", {{"accessToken", *sealed}, {"login", "caster"}}},
             {"kick", {{"accessToken", *moved}}}});

    ::testing::internal::CaptureStderr();
    // Three reads meet two secrets that do not open. Reporting on every read would give six lines;
    // one per path gives two.
    for (int i = 0; i < 3; ++i) {
        auto record = read();
        // Only the secret is lost: it reads as empty while the login beside it survives. The empty
        // token is what makes the account disconnected.
        EXPECT_EQ(record.twitch_streamer->access_token, "");
        EXPECT_EQ(record.twitch_streamer->login, "caster");
        EXPECT_FALSE(usable(record.kick));
        EXPECT_EQ(account_status(record.twitch_streamer, kNow).state, "disconnected");
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // one line per path
    EXPECT_THAT(err, HasSubstr("streaming.twitchStreamer.accessToken"));
    EXPECT_THAT(err, HasSubstr("streaming.kick.accessToken"));
    EXPECT_EQ(err.find("foreign-token"), std::string::npos);
}

TEST_F(AccountStoreTest, ASecretThatDoesNotOpenIsWrittenBackAsStoredUnlessItsMemberChanges) {
    const std::filesystem::path other_key = tmp_ / "other" / "seal.key";
    // Held by a shared pointer because the same sealer is installed further down, when the test
    // brings the key back.
    auto other = std::make_shared<platform::KeyFileSealer>(other_key);
    auto access = other->seal("kept-token", "streaming.twitchStreamer.accessToken");
    auto refresh = other->seal("kept-refresh", "streaming.twitchStreamer.refreshToken");
    auto webhook = other->seal("https://hook", "streaming.discordWebhook");
    ASSERT_TRUE(access && refresh && webhook);
    put(json{{"twitchStreamer", {{"accessToken", *access}, {"refreshToken", *refresh}, {"login", "caster"}}},
             {"discordWebhook", *webhook}});

    ::testing::internal::CaptureStderr();
    // Another member changes; the webhook is replaced.
    ASSERT_TRUE(update_streaming_store_key(app_, [](StreamingStoreKey& k) {
        // The three changes cover three cases: a member unrelated to the sealed ones, a plain
        // member beside two unopened tokens, and an unopened secret that gets a new value.
        k.hub_relay_secret = "relay";
        k.twitch_streamer->login = "renamed";
        k.discord_webhook = "https://new-hook";
        return true;
    }));
    (void)::testing::internal::GetCapturedStderr();
    const json written = on_disk().value_or(json());
    // The tokens read as empty inside the update, but the stored sealed text is written back
    // unchanged. Writing the empty value instead would destroy tokens that the right key could
    // still open.
    EXPECT_EQ(written["twitchStreamer"]["accessToken"], *access);
    EXPECT_EQ(written["twitchStreamer"]["refreshToken"], *refresh);
    // The webhook was given a new value, so its old sealed text must not be put back.
    EXPECT_NE(written["discordWebhook"], *webhook);

    // With the key file back, the tokens read again.
    platform::set_secret_sealer(other);
    // Only the Twitch account is checked, because its tokens are the values still sealed with the
    // other key. The changed login is there as well, so keeping the tokens did not cost the
    // update.
    auto record = read();
    EXPECT_EQ(record.twitch_streamer->access_token, "kept-token");
    EXPECT_EQ(record.twitch_streamer->refresh_token, "kept-refresh");
    EXPECT_EQ(record.twitch_streamer->login, "renamed");
    // Puts the test's own sealer back, since the call above replaced it for more than this one
    // read.
    platform::set_secret_sealer(sealer_);
}

TEST_F(AccountStoreTest, UndecodableValueIsKeptAsideAndItsReadableMembersCarriedOver) {
    // Two members do not decode: kick has a null access token and hubRelaySecret is a number. The
    // other two are well formed and should survive the rescue.
    const json stored = json::parse(R"({
        "twitchStreamer": {"accessToken": "keep-me", "login": "caster"},
        "kick": {"accessToken": null},
        "discordWebhook": "https://example.invalid/api/webhooks/42/t",
        "hubRelaySecret": 7})");
    put(stored);
    EXPECT_EQ(write_json_text(read()), write_json_text(StreamingStoreKey{}));  // still reads as empty

    ::testing::internal::CaptureStderr();
    // Reading alone left the value as it was. This call has to write a new secret, and that write
    // would replace the undecodable value, so the copy is made here.
    auto secret = hub_relay_secret_get_or_create(app_);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(secret) << secret.error();
    EXPECT_EQ(secret->size(), 72u);

    auto side = settings_file().parent_path() / "qivo.json.streaming.unreadable";
    auto kept = testing::read_file(side);
    ASSERT_TRUE(kept);
    // The copy holds the complete original value, including the plain token, which is why it gets
    // the same 0600 mode as the settings file.
    EXPECT_EQ(json::parse(*kept), stored);
    EXPECT_EQ(mode_of(side), 0600u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The message names the members that could not be carried over, but none of the stored values,
    // as the search for "keep-me" checks.
    EXPECT_THAT(err, HasSubstr("kick, hubRelaySecret"));
    EXPECT_THAT(err, HasSubstr("qivo.json.streaming.unreadable"));
    EXPECT_EQ(err.find("keep-me"), std::string::npos);

    auto record = read();
    ASSERT_TRUE(record.twitch_streamer);
    EXPECT_EQ(record.twitch_streamer->access_token, "keep-me");
    EXPECT_EQ(record.discord_webhook, "https://example.invalid/api/webhooks/42/t");
    EXPECT_FALSE(record.kick);
    // The unreadable number was replaced by the newly made secret, and the stored one equals what
    // the caller received.
    EXPECT_EQ(record.hub_relay_secret, *secret);

    // The next write finds a readable value: no second copy.
    save_telegram_pairing(app_, false, std::nullopt);
    ASSERT_TRUE(telegram_install_get_or_create(app_));
    EXPECT_FALSE(std::filesystem::exists(side.string() + "-2"));

    // A value that is no object at all keeps nothing but the copy.
    put(json("just text"));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(hub_relay_secret_get_or_create(app_));
    err = ::testing::internal::GetCapturedStderr();
    // With no object there are no members to name, so the message refers to the value as a whole.
    EXPECT_THAT(err, HasSubstr("(streaming)"));
    // The first copy still exists, so the second takes the suffix "-2" instead of overwriting it.
    EXPECT_EQ(testing::read_file(side.string() + "-2"), "\"just text\"");
    EXPECT_FALSE(read().twitch_streamer);
}

TEST_F(AccountStoreTest, UnreadableStoreFailsWritersWithItsText) {
    testing::ScopedEnv no_data_home{"XDG_DATA_HOME", nullptr};
    testing::ScopedEnv no_home{"HOME", nullptr};
    auto record = read_streaming_store_key(app_);
    ASSERT_FALSE(record);
    const std::string text = record.error();
    EXPECT_FALSE(text.empty());

    bool changed = false;
    auto st = update_streaming_store_key(app_, [&](StreamingStoreKey&) { return changed = true; });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), text);
    EXPECT_FALSE(changed);
    auto install = telegram_install_get_or_create(app_);
    ASSERT_FALSE(install);
    EXPECT_EQ(install.error(), text);
    EXPECT_FALSE(hub_relay_secret_get_or_create(app_));
    // These two lookups report a failed read as no value, unlike the writers above, which pass the
    // error text on.
    EXPECT_FALSE(stored_telegram_install(app_));
    EXPECT_FALSE(stored_discord_webhook(app_));
    save_telegram_pairing(app_, true, "t");  // silent
}

TEST_F(AccountStoreTest, GetOrCreateMakesFreshIdsOnceAndPairingKeepsOrClearsTheTitle) {
    auto install = telegram_install_get_or_create(app_);
    ASSERT_TRUE(install) << install.error();
    EXPECT_TRUE(std::regex_match(install->id, kSessionIdForm)) << install->id;
    ASSERT_EQ(install->secret.size(), 72u);
    EXPECT_TRUE(std::regex_match(install->secret.substr(0, 36), kSessionIdForm)) << install->secret;
    EXPECT_TRUE(std::regex_match(install->secret.substr(36), kSessionIdForm)) << install->secret;
    // The halves must differ, so the secret is not one id repeated.
    EXPECT_NE(install->secret.substr(0, 36), install->secret.substr(36));
    EXPECT_FALSE(install->paired);
    EXPECT_FALSE(install->title);
    EXPECT_TRUE(on_disk()->contains("telegram"));

    // The second call finds the stored installation and returns it unchanged. A new id or secret
    // on each call would break an existing pairing.
    auto again = telegram_install_get_or_create(app_);
    ASSERT_TRUE(again);
    EXPECT_EQ(write_json_text(*again), write_json_text(*install));
    EXPECT_EQ(write_json_text(*stored_telegram_install(app_)), write_json_text(*install));

    auto hub = hub_relay_secret_get_or_create(app_);
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->size(), 72u);
    EXPECT_EQ(*hub_relay_secret_get_or_create(app_), *hub);

    // The steps build on each other and cannot be reordered. The last one gets no title because
    // the step before it unpaired and dropped "Chat B"; directly after the third step it would
    // have kept that title.
    struct Step {
        bool paired;
        std::optional<std::string> title;
        bool want_paired;
        std::optional<std::string> want_title;
    } steps[] = {
        {true, "Chat A", true, "Chat A"},
        {true, std::nullopt, true, "Chat A"},  // no title given keeps the stored one
        {true, "Chat B", true, "Chat B"},
        {false, "Chat C", false, std::nullopt},  // unpaired drops the title, whatever is given
        {true, std::nullopt, true, std::nullopt},
    };
    for (const auto& s : steps) {
        save_telegram_pairing(app_, s.paired, s.title);
        auto now = stored_telegram_install(app_);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->paired, s.want_paired);
        EXPECT_EQ(now->title, s.want_title);
        // Pairing changes neither the id nor the secret, whatever the step does to the title.
        EXPECT_EQ(now->id, install->id);
        EXPECT_EQ(now->secret, install->secret);
    }
}

TEST_F(AccountStoreTest, ConcurrentWritersKeepEachOthersMembers) {
    // Each writer changes only its own member; none may undo another's.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value, because it changes while the threads already
        // run. The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                (void)update_streaming_store_key(app_, [&](StreamingStoreKey& k) {
                    // Threads 0 to 2 each own one account. Thread 3 also gets a reference to kick
                    // here but does not use it; it writes the webhook instead.
                    auto& place = t == 0 ? k.twitch_streamer : t == 1 ? k.twitch_bot : k.kick;
                    if (t < 3)
                        place = account("tok-" + std::to_string(t) + "-" + std::to_string(i), "r", "l");
                    else
                        k.discord_webhook = "https://example.invalid/api/webhooks/" + std::to_string(i) + "/t";
                    return true;
                });
            }
        });
    }
    // All writers must have finished before the record is read, or the last rounds could still be
    // missing.
    for (auto& th : threads) th.join();
    auto record = read();
    ASSERT_TRUE(record.twitch_streamer && record.twitch_bot && record.kick && record.discord_webhook);
    // Each thread's last round has i = 19. If two updates could overlap, one might write back an
    // older copy of another's member, leaving a lower number or no account.
    EXPECT_EQ(record.twitch_streamer->access_token, "tok-0-19");
    EXPECT_EQ(record.twitch_bot->access_token, "tok-1-19");
    EXPECT_EQ(record.kick->access_token, "tok-2-19");
    EXPECT_EQ(record.discord_webhook, "https://example.invalid/api/webhooks/19/t");
}

TEST(SessionId, IsFreshLowerCaseHexInFiveGroups) {
    // A set drops duplicates, so 50 entries at the end mean that all 50 ids were different.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto id = chat::new_session_id();
        ASSERT_TRUE(id) << id.error();
        EXPECT_TRUE(std::regex_match(*id, kSessionIdForm)) << *id;
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace qivo::streaming::engine
