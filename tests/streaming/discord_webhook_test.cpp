// The Discord webhook client: which pasted texts are webhook addresses,
// storing one, the exact bodies of both request forms and how every answer
// of a real peer on 127.0.0.1 becomes success or a message.
#include "streaming/clients/discord_webhook.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/proxy_client.hpp"
#include "relay_fixture.hpp"

namespace qivo::streaming::alerts {
namespace {

using engine::eventually;
using nlohmann::json;

const std::string kId = "123456789012345678";
const std::string kToken(68, 't');

std::string hook(std::string_view host, std::string_view id = "123456789012345678",
                 std::string_view token = std::string_view(kToken)) {
    return "https://" + std::string(host) + "/api/webhooks/" + std::string(id) + "/" + std::string(token);
}

// Together the cases fix the rules: https in lower case, one of the two domains in lower case or a
// subdomain of it, /api/webhooks/, an id of digits only and at least 30 characters after it. Those
// 30 include the query: the token abc passes because abc with its query is 39 characters long.
// evildiscord.com shows that a matching ending is not enough without a dot before it.
TEST(DiscordWebhookUrl, AcceptsOnlyDiscordsTwoDomainsWithAnIdAndAToken) {
    const std::string tail = "/api/webhooks/" + kId + "/" + kToken;
    struct Case {
        std::string url;
        bool accepted;
    } cases[] = {
        {hook("discord.com"), true},
        {hook("discordapp.com"), true},
        {hook("ptb.discord.com"), true},
        {hook("canary.discordapp.com"), true},
        {"  " + hook("discord.com") + "\n", true},
        {hook("discord.com", kId, std::string(30, 't')), true},
        {hook("discord.com", kId, "abc?wait=true&thread_id=123456789012345"), true},
        {"http://discord.com" + tail, false},
        {"HTTPS://discord.com" + tail, false},
        {"https://DISCORD.COM" + tail, false},
        {"https://discord.com.evil.example" + tail, false},
        {"https://evildiscord.com" + tail, false},
        {"https://discord.com/webhooks/" + kId + "/" + kToken, false},
        {hook("discord.com", "12a4"), false},
        {"https://discord.com/api/webhooks//" + kToken, false},
        {"https://discord.com/api/webhooks/" + kId, false},
        {"https://discord.com/api/webhooks/" + kId + "/", false},
        {hook("discord.com", kId, std::string(29, 't')), false},
        {"https://discord.com?/api/webhooks/" + kId + "/" + kToken, false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_discord_webhook_url(c.url), c.accepted) << c.url;

    // 399 bytes is the longest address taken.
    const std::string base = hook("discord.com", kId, "");
    // base is 52 characters long without a token, so 347 more reach the limit and 348 pass it.
    EXPECT_TRUE(validate_discord_webhook_url(base + std::string(399 - base.size(), 't')));
    EXPECT_FALSE(validate_discord_webhook_url(base + std::string(400 - base.size(), 't')));
}

TEST(DiscordWebhookUrl, LabelShowsTheLastFourCharactersOfTheId) {
    // The literal is split because a hex escape takes every hex digit that follows it, and 6789
    // would become part of \xa6. An id shorter than four characters is shown whole, and a text
    // that is no webhook address leaves the ellipsis alone.
    EXPECT_EQ(discord_webhook_label(hook("discord.com", "123456789")), "\xe2\x80\xa6" "6789");
    EXPECT_EQ(discord_webhook_label(hook("discord.com", "12")), "\xe2\x80\xa6" "12");
    EXPECT_EQ(discord_webhook_label("https://example.com/x"), "\xe2\x80\xa6");
}

class DiscordClient : public engine::RelayFixture {};

TEST_F(DiscordClient, AnswersBecomeSuccessOrOneText) {
    // Two bytes per character tell a cut by characters from a cut by bytes: the error text must
    // keep 200 of them, which is 400 bytes. A cut at 200 bytes would keep 100.
    std::string multibyte;
    for (int i = 0; i < 1000; ++i) multibyte += "\xc3\xa9";  // 1,000 characters, 2,000 bytes
    std::string two_hundred;
    for (int i = 0; i < 200; ++i) two_hundred += "\xc3\xa9";
    // A redirect counts as success, and a 429 gets its own text without the answer's body. The 403
    // body is not valid UTF-8 and is left out whole, so the text ends after the status and a
    // space, as it does for the empty 500 body.
    struct Case {
        testing::Reply reply;
        std::string outcome;  // "ok" or the failure text
    } cases[] = {
        {testing::reply(200, "{}"), "ok"},
        {testing::reply(204, ""), "ok"},
        {testing::reply(302, "", {{"Location", "/nowhere"}}), "ok"},
        {testing::reply(429, R"({"retry_after":5})", {{"Retry-After", "5"}}), "Discord is rate-limiting posts"},
        {testing::reply(400, multibyte), "Discord webhook failed: HTTP 400 " + two_hundred},
        {testing::reply(400, std::string(1000, 'x')), "Discord webhook failed: HTTP 400 " + std::string(200, 'x')},
        {testing::reply(500, ""), "Discord webhook failed: HTTP 500 "},
        {testing::reply(403, "bad \xff byte"), "Discord webhook failed: HTTP 403 "},
    };
    const json payload{{"content", "hi"}};
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    for (const auto& c : cases) {
        for (bool multipart : {false, true}) {
            webhook_.script({c.reply});
            auto st = multipart ? post_discord_multipart(webhook_url(), payload, "f.png", png)
                                : post_discord_json(webhook_url(), payload);
            EXPECT_EQ(st ? "ok" : st.error(), c.outcome) << c.reply.status << (multipart ? " multipart" : " json");
        }
    }

    // No answer at all: the client's own text, as a plain request gets it.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/api/webhooks/1/t";
    // A plain request to the same closed port supplies the expected text, so none has to be
    // written out here. The elapsed time inside it differs from run to run and is taken out of
    // both.
    auto transport = app::proxied_post(closed).send();
    ASSERT_FALSE(transport);
    auto st = post_discord_json(closed, payload);
    ASSERT_FALSE(st);
    EXPECT_EQ(testing::without_elapsed_ms(st.error()), testing::without_elapsed_ms(transport.error().text()));
    EXPECT_TRUE(st.error().starts_with("ConnectionFailed")) << st.error();
}

TEST_F(DiscordClient, BodiesGoOutByteForByte) {
    const json payload{{"embeds", json::array({{{"title", "Défaite — a"}, {"color", 1}}})}};
    ASSERT_TRUE(post_discord_json(webhook_url(), payload));
    auto req = webhook_.wait_for(1);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/api/webhooks/123/tok");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    // color comes first although title was added first, because json sorts object keys. The
    // literal is split after \xa9 so that the f and a of "faite" are not read as more hex digits.
    EXPECT_EQ(req.body, "{\"embeds\":[{\"color\":1,\"title\":\"D\xc3\xa9" "faite \xe2\x80\x94 a\"}]}");

    // The length 14 is spelled out because the literal holds zero bytes, at which a C string would
    // end. It closes with a line break and two dashes, the start of a delimiter without the
    // boundary, which must pass through as ordinary picture data.
    std::string picture("\x89PNG\r\n\x1a\n\0\0\r\n--", 14);
    picture += std::string(3000, '\xab');
    const std::vector<std::uint8_t> png(picture.begin(), picture.end());
    // An empty picture still gets its files[0] part, with nothing between the headers and the
    // closing delimiter.
    for (const auto& bytes : {png, std::vector<std::uint8_t>{}}) {
        ASSERT_TRUE(post_discord_multipart(webhook_url(), payload, "qivo-match.png", bytes));
        const std::string b = "QivoFormBoundary9f31c7e2ab";
        const std::string expected =
            "--" + b + "\r\nContent-Disposition: form-data; name=\"payload_json\"\r\nContent-Type: application/json\r\n\r\n" +
            payload.dump() + "\r\n--" + b +
            "\r\nContent-Disposition: form-data; name=\"files[0]\"; filename=\"qivo-match.png\"\r\n"
            "Content-Type: image/png\r\n\r\n" +
            std::string(bytes.begin(), bytes.end()) + "\r\n--" + b + "--\r\n";
        auto sent = webhook_.wait_for(webhook_.count());
        EXPECT_EQ(sent.header("Content-Type"), "multipart/form-data; boundary=" + b);
        EXPECT_EQ(sent.body, expected) << bytes.size();
    }
}

// A value that holds the fixed boundary gets a fresh one: named in the
// Content-Type, held by no value, and every part reads back whole.
TEST_F(DiscordClient, ValueHoldingTheBoundaryIsSentWithAnother) {
    const std::string fixed = "QivoFormBoundary9f31c7e2ab";
    // The line breaks are escaped once this is inside JSON, but the boundary's own letters and
    // digits stay as they are, and finding those is what must lead to another boundary.
    const std::string label = "GG\r\n--" + fixed + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nevil";
    const json payload{{"content", label}};
    const std::vector<std::uint8_t> png = {1, 2, 3};
    ASSERT_TRUE(post_discord_multipart(webhook_url(), payload, "f.png", png));
    auto req = webhook_.wait_for(1);
    const std::string type = req.header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    const std::string boundary = type.substr(prefix.size());
    EXPECT_NE(boundary, fixed);
    // 70 characters is the longest boundary that MIME allows.
    EXPECT_LE(boundary.size(), 70u);
    EXPECT_EQ(label.find(boundary), std::string::npos);

    // Split at the delimiter: exactly the two parts, each whole.
    const std::string delimiter = "\r\n--" + boundary;
    // The first delimiter has no line break before it in the body; adding one lets a single search
    // string find them all.
    const std::string body = "\r\n" + req.body;
    std::vector<std::string> parts;
    std::size_t at = body.find(delimiter);
    // One part is the text between two delimiters, less the line break after the first; hence the
    // + 2 for the start and the - 2 for the length. At the closing delimiter no next one is found,
    // and the loop leaves "at" there for the check below. With no delimiter at all, substr would
    // throw and fail the test.
    while (at != std::string::npos) {
        const std::size_t next = body.find(delimiter, at + delimiter.size());
        if (next == std::string::npos) break;
        parts.push_back(body.substr(at + delimiter.size() + 2, next - at - delimiter.size() - 2));
        at = next;
    }
    EXPECT_EQ(body.substr(at), delimiter + "--\r\n");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(json::parse(parts[0].substr(parts[0].find("\r\n\r\n") + 4)), payload);
    EXPECT_EQ(parts[1].substr(parts[1].find("\r\n\r\n") + 4), std::string("\x01\x02\x03"));

    // Without the boundary in a value: the fixed one.
    ASSERT_TRUE(post_discord_multipart(webhook_url(), json{{"content", "--QivoFormBoundary"}}, "f.png", png));
    // Only the beginning of the fixed boundary is in the value, and that is not enough to replace
    // it.
    EXPECT_EQ(webhook_.wait_for(2).header("Content-Type"), "multipart/form-data; boundary=" + fixed);
}

TEST_F(DiscordClient, SettingTheWebhookStoresItTrimmedAndCountsOnlyTheFirst) {
    // Counts the announcements since the test began, so the numbers below add up: one for each
    // address stored, none for a refused one.
    const auto auth_events = [&] {
        std::size_t n = 0;
        for (const auto& name : event_names()) n += name == "streaming:auth_status";
        return n;
    };
    const std::string first = hook("discord.com");
    const std::string second = hook("ptb.discord.com", "42");

    // Refused: the exact text, nothing stored, nothing announced.
    auto refused = set_discord_webhook(app_, "https://example.com/api/webhooks/1/" + kToken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "That doesn't look like a Discord webhook URL (Server Settings \xe2\x86\x92 Integrations \xe2\x86\x92 "
              "Webhooks \xe2\x86\x92 Copy URL)");
    EXPECT_FALSE(read().discord_webhook);
    EXPECT_EQ(auth_events(), 0u);

    ASSERT_TRUE(set_discord_webhook(app_, " \t" + first + "  "));
    EXPECT_EQ(read().discord_webhook, first);
    EXPECT_EQ(auth_events(), 1u);
    ASSERT_TRUE(set_discord_webhook(app_, second));
    EXPECT_EQ(read().discord_webhook, second);

    // A refused text keeps the stored one.
    EXPECT_FALSE(set_discord_webhook(app_, "not a url"));
    EXPECT_EQ(read().discord_webhook, second);
    EXPECT_EQ(auth_events(), 2u);

    // Null, empty and blank all remove it; none of them counts.
    for (std::optional<std::string> clear : {std::optional<std::string>{}, std::optional<std::string>{""},
                                             std::optional<std::string>{" \n "}}) {
        // Stored again before each clearing, so there is something to remove. Three events are
        // counted in all: the first address, then the sets in passes two and three, which follow a
        // clearing. The set in pass one finds the same address still stored and does not count,
        // nor did the second address replacing the first.
        ASSERT_TRUE(set_discord_webhook(app_, second));
        ASSERT_TRUE(set_discord_webhook(app_, clear));
        EXPECT_FALSE(read().discord_webhook);
        EXPECT_EQ(on_disk().value_or(json{}).value("discordWebhook", json()), json());
    }
    // Counted for the first address, and again for each set after a clear.
    EXPECT_EQ(usage_events_settled(3),
              (std::vector<std::string>{"discord_configured", "discord_configured", "discord_configured"}));
}

TEST_F(DiscordClient, StoreThatCannotBeWrittenAnswersItsTextAndAnnouncesNothing) {
    // The sealer's key folder sits under a plain file: every sealed write fails.
    testing::write_file(tmp_ / "blocked", "x");
    auto blocked = std::make_shared<platform::KeyFileSealer>(tmp_ / "blocked" / "seal.key");
    platform::set_secret_sealer(blocked);
    auto st = set_discord_webhook(app_, hook("discord.com"));
    ASSERT_FALSE(st);
    EXPECT_FALSE(st.error().empty());
    // The sealer is asked directly for its own message, so this checks that the reason reaches the
    // caller unchanged.
    EXPECT_EQ(st.error(), blocked->seal("x", "streaming.discordWebhook").error());
    // The working sealer goes back before the read, so that an empty result means nothing was
    // stored and not that it could not be opened.
    platform::set_secret_sealer(sealer_);
    EXPECT_FALSE(read().discord_webhook);
    EXPECT_TRUE(event_names().empty());
    EXPECT_TRUE(usage_events_settled().empty());
}

}  // namespace
}  // namespace qivo::streaming::alerts
