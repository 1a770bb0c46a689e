// The page messages a lens page sends, the records the hub writes about its
// pages, and the query of the lens routes.
#include "lens/lens_page.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qivo::lens {
namespace {

// The tag of a decoded message, or "fail".
std::string tag_of(const Result<PageMsg>& m) {
    static const char* names[] = {"status", "catalog", "applied", "consent", "latency", "cameras", "ping"};
    return m ? names[m->index()] : "fail";
}

TEST(ParsePageMsg, EnvelopeAndPayloadRules) {
    struct Case {
        const char* text;
        const char* tag;  // "fail" when the text must not decode
    };
    const Case cases[] = {
        {R"({"t":"ping"})", "ping"},
        {R"({"t":"ping","payload":{"x":1}})", "ping"},
        {R"({"payload":{},"t":"status"})", "status"},
        {"{\"t\":\"status\",\"payload\":{}}\n", "status"},
        {R"({"t":"status","payload":{},"extra":[1,{"a":1,"a":2}]})", "status"},
        {R"(["ping"])", "ping"},
        {R"(["applied",["n",true]])", "applied"},
        {R"({"t":"status"})", "fail"},
        {R"({"t":"Status","payload":{}})", "fail"},
        {R"({"t":1,"payload":{}})", "fail"},
        {R"({"t":"status","t":"status","payload":{}})", "fail"},
        {R"({"t":"status","payload":{},"payload":{}})", "fail"},
        {R"({"payload":{}})", "fail"},
        {R"({"t":"ping"}x)", "fail"},
        {R"({"t":"status","payload":null})", "fail"},
        {R"({"t":"status","payload":"x"})", "fail"},
        {R"({"t":"status","payload":{"state":null}})", "fail"},
        {R"({"t":"status","payload":{"cameraOk":1}})", "fail"},
        {R"({"t":"status","payload":{"cameraOk":"true"}})", "fail"},
        {R"({"t":"status","payload":{"state":"a","state":"b"}})", "fail"},
        {R"({"t":"applied","payload":{"nonce":"n","ok":true,"ok":false}})", "fail"},
        {R"({"t":"applied","payload":["n",true,null,1]})", "fail"},
        {R"({"t":"consent","payload":{"contentHash":"h","acceptedAt":1.5}})", "fail"},
        {R"({"t":"consent","payload":{"acceptedAt":5.0}})", "fail"},
        {R"({"t":"consent","payload":{"acceptedAt":1.7e12}})", "fail"},
        {R"({"t":"consent","payload":{"acceptedAt":9223372036854775808}})", "fail"},
        {R"({"t":"latency","payload":{"camMs":"12"}})", "fail"},
        {R"({"t":"cameras","payload":{"labels":["A",null]}})", "fail"},
        {R"({"t":"cameras","payload":{"labels":null}})", "fail"},
        {R"({"t":"catalog","payload":{"entries":[{"id":"a"},{"id":"b","iconUrl":null}]}})", "fail"},
        {"", "fail"},
        {"[]", "fail"},
        {R"(["applied",{},{}])", "fail"},
    };
    for (const auto& c : cases) EXPECT_EQ(tag_of(parse_page_msg(c.text)), c.tag) << c.text;
}

TEST(ParsePageMsg, RecordsReadTheirValuesAndDefaults) {
    auto status = parse_page_msg(R"({"t":"status","payload":{"state":"error","error":null,"more":[[1]]}})");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(std::get<LensPageStatus>(*status), (LensPageStatus{"error", false, false, "", std::nullopt, std::nullopt}));

    auto consent = parse_page_msg(R"({"t":"consent","payload":{"contentHash":"h","acceptedAt":-1}})");
    ASSERT_TRUE(consent) << consent.error();
    EXPECT_EQ(std::get<LensConsent>(*consent), (LensConsent{-1, "h"}));
    auto exact = parse_page_msg(R"({"t":"consent","payload":{"acceptedAt":1712345678901}})");
    ASSERT_TRUE(exact);
    EXPECT_EQ(std::get<LensConsent>(*exact).accepted_at, 1712345678901);

    struct Latency {
        const char* payload;
        std::optional<double> cam_ms;
    };
    for (const auto& c : {Latency{R"({"camMs":12.5})", 12.5}, Latency{R"({"camMs":-3})", -3.0},
                          Latency{R"({"camMs":12})", 12.0}, Latency{R"({"camMs":null})", std::nullopt},
                          Latency{"{}", std::nullopt}}) {
        auto m = parse_page_msg(std::string(R"({"t":"latency","payload":)") + c.payload + "}");
        ASSERT_TRUE(m) << c.payload;
        EXPECT_EQ(std::get<LatencyPayload>(*m).cam_ms, c.cam_ms) << c.payload;
    }

    auto applied = parse_page_msg(R"({"t":"applied","payload":["n",true]})");
    ASSERT_TRUE(applied);
    EXPECT_EQ(std::get<AppliedPayload>(*applied), (AppliedPayload{"n", true, std::nullopt}));

    auto catalog = parse_page_msg(R"({"t":"catalog","payload":{"entries":[{"id":"a"},["b","g","B","i","p"]]}})");
    ASSERT_TRUE(catalog);
    const auto& entries = std::get<CatalogPayload>(*catalog).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (LensCatalogEntry{"a", "", "", "", ""}));
    EXPECT_EQ(entries[1], (LensCatalogEntry{"b", "g", "B", "i", "p"}));

    auto cameras = parse_page_msg(R"({"t":"cameras","payload":{}})");
    ASSERT_TRUE(cameras);
    EXPECT_TRUE(std::get<CamerasPayload>(*cameras).labels.empty());
}

TEST(LensRecords, WritersCarryEveryKeyInFieldOrder) {
    EXPECT_EQ(write_json_text(LensPageStatus{}),
              R"({"state":"","cameraOk":false,"consentOk":false,"activeLensId":"","error":null,"detail":null})");
    EXPECT_EQ(write_json_text(LensClientInfo{"p1", "obs", true, {"Cam"}, std::nullopt}),
              R"({"id":"p1","role":"obs","isRemote":true,"cameras":["Cam"],"status":null})");
    EXPECT_EQ(write_json_text(LensConsent{-5, "h"}), R"({"acceptedAt":-5,"contentHash":"h"})");
}

TEST(LensWsQueryReader, FormDecodingFlagsAndRepeats) {
    auto q = read_lens_ws_query("/lens/snapapi/x?token=a%2Bb&page=a+b&foo=1&foo=2&vcam=%FF&VCAM=1&relay");
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(q->token, "a+b");
    EXPECT_EQ(q->page, "a b");
    EXPECT_EQ(q->vcam, "\xEF\xBF\xBD");
    EXPECT_EQ(q->relay, "");

    for (const char* target : {"/lens?vcam=true", "/lens?vcam=01", "/lens?vcam=", "/lens?vcam", "/lens?VCAM=1", "/lens"}) {
        auto read = read_lens_ws_query(target);
        ASSERT_TRUE(read) << target;
        EXPECT_FALSE(query_flag(read->vcam)) << target;
    }
    EXPECT_TRUE(query_flag(read_lens_ws_query("/lens?vcam=1")->vcam));

    auto twice = read_lens_ws_query("/lens?vcam=1&vcam=1");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "Failed to deserialize query string: duplicate field `vcam`");
}

}  // namespace
}  // namespace qivo::lens
