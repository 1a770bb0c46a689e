// The look of a GIF alert: its default records, the reading of both forms
// with the exact failure texts, the text form, and the normalisation.
#include "streaming/config/giphy_visual.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qivo::streaming::alerts {
namespace {

// Float fields are written with a decimal part, as 100.0, and integer fields without one, as 5000.
// The key order is part of the expected text.
constexpr std::string_view kDefaultVisualText =
    R"({"placement":{"anchor":"top-right","order":0,"dx":0,"dy":0,"random":false},"sizePct":100.0,)"
    R"("opacity":100.0,"filters":{"grayscale":false,"blur":0.0,"hueRotate":0.0,"invert":false,"rounded":8.0,)"
    R"("borderGlow":false,"glowBright":1.0,"glowColor":"#16f2b3"},"sound":{"enabled":true,"volume":70.0},)"
    R"("durationMs":5000})";

// A visual read from a parsed document (of a key given twice the last counts).
Result<GiphyVisual> parsed(std::string_view text) { return read_json<GiphyVisual>(JsonView(json::parse(text))); }

// A failed read is recorded and the test goes on with GiphyVisual{}, so one bad row does not hide
// the rows after it.
GiphyVisual parsed_ok(std::string_view text) {
    auto r = parsed(text);
    EXPECT_TRUE(r) << text << ": " << r.error();
    return r ? *r : GiphyVisual{};
}

TEST(GiphyVisualRecord, MissingRecordsTakeTheDefaultRecordsWhileAbsentKeysTakeTheirOwnValues) {
    // Two sets of defaults meet here. A missing "filters" takes the whole default record with
    // rounded at 8, while a present but empty "filters" takes each field's own default, with
    // rounded at 0. Sound works the same way: missing means on at 70, empty means off at 0.
    const GiphyVisual def = giphy_visual_default();
    EXPECT_EQ(def.filters.rounded, 8.0f);
    EXPECT_EQ(def.sound, (GiphySound{.enabled = true, .volume = 70}));
    EXPECT_EQ(def.duration_ms, 5000u);
    EXPECT_EQ(def.placement.anchor, "top-right");
    EXPECT_EQ(write_json_text(def), kDefaultVisualText);
    EXPECT_EQ(write_json_text(GiphyPlacement{}), R"({"anchor":"top-right","order":0,"dx":0,"dy":0,"random":false})");

    // Keys are matched with their case, so "Placement" is unknown and its 5 is ignored instead of
    // failing as a wrong type.
    for (const char* text : {"{}", "[]", R"({"Placement":5,"extra":[1,{"x":null}]})"})
        EXPECT_EQ(parsed_ok(text), def) << text;

    const GiphyVisual empty_filters = parsed_ok(R"({"filters":{}})");
    EXPECT_EQ(empty_filters.filters, GiphyFilters{});
    EXPECT_EQ(empty_filters.filters.rounded, 0.0f);
    EXPECT_EQ(empty_filters.filters.glow_bright, 1.0f);
    EXPECT_EQ(empty_filters.filters.glow_color, "#16f2b3");
    EXPECT_EQ(empty_filters.sound, def.sound);

    const GiphyVisual empty_sound = parsed_ok(R"({"sound":{}})");
    EXPECT_EQ(empty_sound.sound, (GiphySound{.enabled = false, .volume = 0}));
    EXPECT_EQ(empty_sound.filters, def.filters);

    // By position, the empty array is the placement and 50 the size; the fields after them come
    // from the default record.
    GiphyVisual half = def;
    half.size_pct = 50;
    EXPECT_EQ(parsed_ok("[[],50]"), half);

    // A float field takes an integer and keeps it as a float.
    const GiphyVisual eighty = parsed_ok(R"({"sizePct":80})");
    EXPECT_EQ(eighty.size_pct, 80.0f);
    EXPECT_NE(write_json_text(eighty).find(R"("sizePct":80.0,)"), std::string::npos);

    // The test visual differs from the default in its anchor only.
    GiphyVisual test = giphy_test_visual();
    EXPECT_EQ(test.placement.anchor, "above-crosshair");
    // Putting the anchor back lets a single comparison cover all the other fields.
    test.placement.anchor = def.placement.anchor;
    EXPECT_EQ(test, def);

    // Both written forms read back as the same visual.
    GiphyVisual odd = def;
    // The values are picked to strain the round trip: negative numbers, quotes that need escaping,
    // a 0.1f that has no exact binary form, and a duration of 0.
    odd.placement = {.anchor = "mid-left", .order = -3, .dx = -5, .dy = 7, .random = true};
    odd.filters.glow_color = "rgb(1, 2, 3) \"x\"";
    odd.filters.hue_rotate = 0.1f;
    odd.duration_ms = 0;
    EXPECT_EQ(read_json_text<GiphyVisual>(write_json_text(odd)), odd);
    EXPECT_EQ(read_json<GiphyVisual>(JsonView(to_json_value(odd))), odd);
}

TEST(GiphyVisualRecord, ValuesOfTheWrongFormFailWithTheirExactTexts) {
    // Integers are strict in form as well as range: 1.0 is refused for dx although it is a whole
    // number, while float fields take integers. The length rows exceed the 6 fields of a visual
    // and the 8 of the filters by one.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"[{},100,100,{},{},5000,1]", "invalid length 7, expected fewer elements in array"},
        {R"({"placement":{"anchor":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"placement":{"random":"yes"}})", R"(invalid type: string "yes", expected a boolean)"},
        {R"({"placement":{"dx":1.0}})", "invalid type: floating point `1.0`, expected i64"},
        {R"({"placement":[null]})", "invalid type: null, expected a string"},
        {R"({"placement":"top-left"})", R"(invalid type: string "top-left", expected struct GiphyPlacement)"},
        {R"({"durationMs":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"durationMs":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"durationMs":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"sizePct":null})", "invalid type: null, expected f32"},
        {R"({"filters":{"blur":"2"}})", R"(invalid type: string "2", expected f32)"},
        {R"({"filters":[false,0,0,false,0,false,1,"#fff",0]})", "invalid length 9, expected fewer elements in array"},
        {R"({"sound":true})", "invalid type: boolean `true`, expected struct GiphySound"},
        {"5", "invalid type: integer `5`, expected struct GiphyVisual"},
    };
    for (const auto& [text, want] : rows) {
        auto r = parsed(text);
        EXPECT_FALSE(r) << text;
        // The error may be read only when the result failed, and the check above does not stop the
        // loop on a success.
        if (!r) {
            EXPECT_EQ(r.error(), want) << text;
        }
    }
}

TEST(GiphyVisualRecord, ARepeatedKeyFailsInTextButTheLastCountsInAParsedDocument) {
    // The text reader meets both keys in turn and can refuse the second, also inside a nested
    // record. json::parse has already reduced them to the last one, so the same input reads as "b"
    // from a document.
    constexpr std::string_view twice = R"({"anchor":"a","anchor":"b"})";
    EXPECT_EQ(read_json_text<GiphyPlacement>(twice).error(), "duplicate field `anchor`");
    EXPECT_EQ(read_json_text<GiphyVisual>(R"({"placement":{"anchor":"a","anchor":"b"}})").error(),
              "duplicate field `anchor`");
    auto last = read_json<GiphyPlacement>(JsonView(json::parse(twice)));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->anchor, "b");
}

// The visual read from `text`, normalised, against the visual read from
// `text` with `change` applied.
struct NormalRow {
    std::string text;
    // Changes the freshly read visual into the expected one, so a row states only what
    // normalisation alters; an empty function means that nothing may change.
    std::function<void(GiphyVisual&)> change;
};

TEST(GiphyVisualNormalise, BringsEveryValueIntoRangeAndLeavesTheRestAlone) {
    // Numbers outside their range go to the nearest limit, such as dx 5000 to 1920 and dy -2000 to
    // -1080, and the extreme 64-bit offsets must end there too. A duration of 0 is exempt and
    // stays 0, while 100 rises to 250. The hue wraps around the circle instead: -30 gives 330, 360
    // gives 0 and 725 gives 725 - 720 = 5. Unknown anchors and colour texts are left as they are;
    // only a blank colour falls back to the default.
    const std::vector<NormalRow> rows = {
        {"{}", [](GiphyVisual&) {}},
        {R"({"durationMs":100})", [](GiphyVisual& v) { v.duration_ms = 250; }},
        {R"({"durationMs":0})", [](GiphyVisual&) {}},
        {R"({"durationMs":20000})", [](GiphyVisual& v) { v.duration_ms = 15000; }},
        {R"({"durationMs":4294967295})", [](GiphyVisual& v) { v.duration_ms = 15000; }},
        {R"({"placement":{"dx":5000,"dy":-2000}})",
         [](GiphyVisual& v) { v.placement.dx = 1920; v.placement.dy = -1080; }},
        {R"({"placement":{"dx":-9223372036854775808,"dy":9223372036854775807}})",
         [](GiphyVisual& v) { v.placement.dx = -1920; v.placement.dy = 1080; }},
        {R"({"placement":{"anchor":"nowhere","order":-7,"random":true}})", [](GiphyVisual&) {}},
        {R"({"sizePct":10,"opacity":-5})", [](GiphyVisual& v) { v.size_pct = 25; v.opacity = 0; }},
        {R"({"sizePct":500,"opacity":150})", [](GiphyVisual& v) { v.size_pct = 200; v.opacity = 100; }},
        {R"({"sizePct":1e39,"opacity":-1e39})", [](GiphyVisual& v) { v.size_pct = 200; v.opacity = 0; }},
        {R"({"filters":{"hueRotate":-30}})", [](GiphyVisual& v) { v.filters.hue_rotate = 330; }},
        {R"({"filters":{"hueRotate":360}})", [](GiphyVisual& v) { v.filters.hue_rotate = 0; }},
        {R"({"filters":{"hueRotate":725}})", [](GiphyVisual& v) { v.filters.hue_rotate = 5; }},
        {R"({"filters":{"hueRotate":1e39}})", [](GiphyVisual& v) { v.filters.hue_rotate = 0; }},
        {R"({"filters":{"hueRotate":-1e39}})", [](GiphyVisual& v) { v.filters.hue_rotate = 0; }},
        {R"({"filters":{"blur":20,"glowBright":0,"rounded":100}})",
         [](GiphyVisual& v) { v.filters.blur = 12; v.filters.glow_bright = 0.25f; v.filters.rounded = 64; }},
        {R"({"filters":{"blur":-1,"glowBright":10,"rounded":-4}})",
         [](GiphyVisual& v) { v.filters.blur = 0; v.filters.glow_bright = 3; v.filters.rounded = 0; }},
        {R"({"filters":{"glowColor":" \u3000\t"}})", [](GiphyVisual& v) { v.filters.glow_color = "#16f2b3"; }},
        {R"({"filters":{"glowColor":"  #ff0000\n"}})", [](GiphyVisual& v) { v.filters.glow_color = "#ff0000"; }},
        {R"({"filters":{"glowColor":"no colour","grayscale":true,"invert":true,"borderGlow":true}})",
         [](GiphyVisual&) {}},
        {R"({"sound":{"enabled":false,"volume":150}})", [](GiphyVisual& v) { v.sound.volume = 100; }},
        {R"({"sound":[true,-3]})", [](GiphyVisual& v) { v.sound.volume = 0; }},
    };
    for (const NormalRow& row : rows) {
        GiphyVisual got = parsed_ok(row.text);
        // The expected visual starts as a copy of the one read, taken before normalisation, so a
        // change to a field the row does not name fails the comparison as well.
        GiphyVisual want = got;
        row.change(want);
        normalize_giphy_visual(got);
        EXPECT_EQ(got, want) << row.text << "\n  got:  " << write_json_text(got)
                             << "\n  want: " << write_json_text(want);
    }
}

// A hue beyond the float range is infinite: written as it is, it becomes null
// and the text no longer reads; normalised, it is 0 and reads back.
TEST(GiphyVisualNormalise, AHueThatIsNotFiniteBecomesZeroSoTheWrittenVisualReadsBack) {
    GiphyVisual v = parsed_ok(R"({"filters":{"hueRotate":1e39}})");
    // 1e39 fits a double but lies beyond the largest float, about 3.4e38, so the read succeeds
    // with an infinite value.
    EXPECT_TRUE(std::isinf(v.filters.hue_rotate));
    // JSON has no way to write infinity, so the hue comes out as null, which an f32 field refuses.
    // Normalising has to come before writing, or the record could not be loaded again.
    EXPECT_EQ(read_json_text<GiphyVisual>(write_json_text(v)).error(), "invalid type: null, expected f32");
    normalize_giphy_visual(v);
    auto back = read_json_text<GiphyVisual>(write_json_text(v));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->filters.hue_rotate, 0.0f);
    // The route through a JSON value has to hold too, as it does not pass through the written
    // text.
    auto from_value = read_json<GiphyVisual>(JsonView(to_json_value(v)));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, v);
}

}  // namespace
}  // namespace qivo::streaming::alerts
