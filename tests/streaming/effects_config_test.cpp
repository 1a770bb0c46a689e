// The effects section of the streaming configuration: the thirteen
// built-in effects, an effect spec's values when absent, the exact failure texts,
// the clean-up, and both written forms read back.
#include "streaming/config/effects_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "streaming/config/streaming_config.hpp"
#include "support/record_forms.hpp"

namespace qivo::streaming::engine {
namespace {

using testing::changed;
using testing::expect_both_forms_read_back;
using testing::record_outcome;

EffectSpec spec_from(std::string_view text) {
    auto r = read_json<EffectSpec>(JsonView(json::parse(text)));
    EXPECT_TRUE(r) << text << ": " << r.error();
    return r ? *r : EffectSpec{};
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(EffectsConfig, AbsentValuesAndTheThirteenBuiltIns) {
    for (const char* form : {"{}", "[]"}) {
        auto r = read_json<EffectsConfig>(JsonView(json::parse(form)));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, EffectsConfig{}) << form;
    }
    const EffectsConfig c;
    EXPECT_EQ(c.obstructive_budget_per_min, 6u);
    EXPECT_TRUE(c.emote_allowlist.empty());
    EXPECT_FALSE(c.enabled || c.calm_mode || c.pause_in_ranked || c.pause_in_tense || c.game_input_enabled ||
                 c.effect_commands_seeded);
    EXPECT_EQ(config::StreamingConfig{}.effects, c);

    std::vector<std::string> ids;
    for (const EffectSpec& s : c.specs) {
        ids.push_back(s.id);
        EXPECT_EQ(s.class_cooldown_seconds, 5u) << s.id;
        EXPECT_EQ(s.label, effect_kind_label(s.kind)) << s.id;
        EXPECT_EQ(s.id, "fx_" + std::string(enum_name(s.kind)));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"fx_fake_flash", "fx_screen_tint", "fx_screen_freeze", "fx_emote_bomb",
                                             "fx_confetti", "fx_hurt_vignette", "fx_crosshair_takeover",
                                             "fx_crosshair_chaos", "fx_crosshair_hide", "fx_crosshair_displace",
                                             "fx_crosshair_drift", "fx_crosshair_clone", "fx_game_keypress"}));
    EXPECT_EQ(write_json_text(c.specs[3]),
              R"({"id":"fx_emote_bomb","kind":"emote_bomb","label":"Emote bomb","effectClass":"cosmetic",)"
              R"("durationMs":4500,"intensity":0.8,"params":{"count":"24","emotes":"🎯 💥 🔥 🎉 💀"},)"
              R"("classCooldownSeconds":5})");
    EXPECT_EQ(write_json_text(c.specs[11]),
              R"({"id":"fx_crosshair_clone","kind":"crosshair_clone","label":"Crosshair clone",)"
              R"("effectClass":"cosmetic","durationMs":15000,"intensity":0.85,"params":{"spacingCm":"1.2"},)"
              R"("classCooldownSeconds":5})");
    EXPECT_EQ(to_json_value(c.specs[11])["intensity"].dump(), "0.85");
    EXPECT_EQ(c.specs[2].kind, EffectKind::screen_freeze);
    EXPECT_EQ(static_cast<int>(EffectKind::screen_freeze), 11);
    EXPECT_EQ(effect_kind_label(EffectKind::game_keypress), "Drop weapon / knife");
    EXPECT_EQ(c.specs[0].effect_class, EffectClass::obstructive);
    EXPECT_TRUE(c.specs[2].params.empty());

    // A later param replaces an earlier one of the same key.
    const EffectSpec made = effect_spec_new("x", EffectKind::confetti, "", EffectClass::cosmetic, 1, 2.0f,
                                            {{"count", "1"}, {"count", "2"}});
    EXPECT_EQ(made.params, (std::map<std::string, std::string>{{"count", "2"}}));
    EXPECT_EQ(made.intensity, 2.0f);
}

TEST(EffectsConfig, ASpecReadsWithItsAbsentValuesOrFailsWithItsText) {
    EXPECT_EQ(record_outcome<EffectSpec>(R"({"id":"c","kind":"confetti","note":1})"),
              R"({"id":"c","kind":"confetti","label":"","effectClass":"cosmetic","durationMs":3000,)"
              R"("intensity":0.8,"params":{},"classCooldownSeconds":10})");
    EXPECT_EQ(spec_from(R"({"id":"c","kind":"confetti","intensity":1})").intensity, 1.0f);
    EXPECT_EQ(spec_from(R"({"id":"c","kind":"confetti","params":{"count":"24"}})").params.at("count"), "24");

    const std::vector<std::pair<std::string, std::string>> rows = {
        {record_outcome<EffectSpec>(R"({"kind":"confetti"})"), "missing field `id`"},
        {record_outcome<EffectSpec>(R"(["c"])"), "invalid length 1, expected struct EffectSpec with 8 elements"},
        {record_outcome<EffectSpec>(R"({"id":"c","kind":"Confetti"})"),
         "unknown variant `Confetti`, expected one of `fake_flash`, `screen_tint`, `emote_bomb`, `confetti`, "
         "`hurt_vignette`, `crosshair_takeover`, `crosshair_chaos`, `crosshair_hide`, `crosshair_displace`, "
         "`crosshair_drift`, `crosshair_clone`, `screen_freeze`, `game_keypress`"},
        {record_outcome<EffectSpec>(R"({"id":"c","kind":"confetti","effectClass":"loud"})"),
         "unknown variant `loud`, expected `cosmetic` or `obstructive`"},
        {record_outcome<EffectSpec>(R"({"id":"c","kind":"confetti","params":{"count":24}})"),
         "invalid type: integer `24`, expected a string"},
        {record_outcome<EffectSpec>(R"({"id":"c","kind":"confetti","durationMs":-1})"),
         "invalid value: integer `-1`, expected u32"},
        {record_outcome<EffectSpec>(R"({"id":"c","kind":"confetti","durationMs":1.5})"),
         "invalid type: floating point `1.5`, expected u32"},
        {record_outcome<EffectSpec>(R"({"id":"c","kind":"confetti","intensity":"1"})"),
         R"(invalid type: string "1", expected f32)"},
        {record_outcome<EffectsConfig>(R"({"obstructiveBudgetPerMin":-1})"), "invalid value: integer `-1`, expected u32"},
        {record_outcome<EffectsConfig>(R"({"specs":null})"), "invalid type: null, expected a sequence"},
        {record_outcome<EffectsConfig>("[false,false,false,false,6,[],[],false,false,0]"),
         "invalid length 10, expected fewer elements in array"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);

    auto doc = config::streaming_config_from_json_value(json::parse(R"({"effects":{"specs":[{"id":"c"}]}})"));
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "missing field `kind`");
}

TEST(EffectsConfig, TheCleanUpBoundsValuesAndDropsBlankOrRepeatedIds) {
    struct Row {
        std::string spec;
        std::string label;
        std::uint32_t duration_ms;
        float intensity;
        std::uint32_t class_cooldown;
    };
    const std::string label60 = repeat("x", 60);
    const std::string emoji48 = repeat("\xF0\x9F\x94\xA5", 48);
    const std::vector<Row> rows = {
        {R"({"id":"a","kind":"confetti"})", "Confetti burst", 3000, 0.8f, 10},
        {R"({"id":"a","kind":"confetti","label":" \t ","durationMs":100,"intensity":2})", "Confetti burst", 250, 1.0f,
         10},
        {R"({"id":"a","kind":"screen_tint","label":"  Red  ","durationMs":60000,"intensity":-0.5,)"
         R"("classCooldownSeconds":601})",
         "Red", 30000, 0.0f, 600},
        {R"({"id":"a","kind":"confetti","durationMs":250,"classCooldownSeconds":0})", "Confetti burst", 250, 0.8f, 0},
        {R"({"id":"a","kind":"confetti","durationMs":30000,"classCooldownSeconds":600})", "Confetti burst", 30000,
         0.8f, 600},
        {R"({"id":"a","kind":"confetti","label":")" + label60 + R"("})", repeat("x", 48), 3000, 0.8f, 10},
        {R"({"id":"a","kind":"confetti","label":")" + emoji48 + R"("})", emoji48, 3000, 0.8f, 10},
    };
    for (const Row& row : rows) {
        EffectsConfig c;
        c.specs = {spec_from(row.spec)};
        const EffectSpec before = c.specs[0];
        normalize_effects_config(c);
        ASSERT_EQ(c.specs.size(), 1u) << row.spec;
        const EffectSpec& s = c.specs[0];
        EXPECT_EQ(s.label, row.label) << row.spec;
        EXPECT_EQ(s.duration_ms, row.duration_ms) << row.spec;
        EXPECT_EQ(s.intensity, row.intensity) << row.spec;
        EXPECT_EQ(s.class_cooldown_seconds, row.class_cooldown) << row.spec;
        EXPECT_EQ(std::tuple(s.kind, s.effect_class, s.params), std::tuple(before.kind, before.effect_class,
                                                                           before.params));
    }

    // Ids: trimmed (Unicode white space too); blank and repeated ones dropped,
    // the earlier kept; case counts.
    EffectsConfig c;
    c.specs = {spec_from(R"({"id":" a ","kind":"confetti","label":"first"})"),
               spec_from(R"({"id":"a","kind":"confetti","label":"second"})"),
               spec_from(R"({"id":"","kind":"confetti"})"), spec_from(R"({"id":"\u3000","kind":"confetti"})"),
               spec_from(R"({"id":"A","kind":"confetti"})"),
               spec_from(R"({"id":"\u00a0b","kind":"confetti"})")};
    normalize_effects_config(c);
    std::vector<std::string> kept;
    for (const EffectSpec& s : c.specs) kept.push_back(s.id + ":" + s.label);
    EXPECT_EQ(kept, (std::vector<std::string>{"a:first", "A:Confetti burst", "b:Confetti burst"}));

    // The budget, and an empty list that stays empty.
    for (const auto& [budget, want] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 1}, {1, 1}, {60, 60}, {61, 60}, {4294967295u, 60}}) {
        EffectsConfig b;
        b.obstructive_budget_per_min = budget;
        b.specs.clear();
        normalize_effects_config(b);
        EXPECT_EQ(b.obstructive_budget_per_min, want) << budget;
        EXPECT_TRUE(b.specs.empty());
    }
    // The built-ins are already clean.
    EffectsConfig builtins;
    normalize_effects_config(builtins);
    EXPECT_EQ(builtins, EffectsConfig{});
}

TEST(EffectsConfig, BothWrittenFormsReadBackEqual) {
    EffectsConfig c;
    c.enabled = true;
    c.calm_mode = true;
    c.pause_in_ranked = true;
    c.obstructive_budget_per_min = 4294967295u;
    c.emote_allowlist = {"Kappa", ""};
    c.game_input_enabled = true;
    c.effect_commands_seeded = true;
    c.specs.push_back(effect_spec_new("odd", EffectKind::game_keypress, "\"q\"", EffectClass::obstructive, 0, 0.1f,
                                      {{"customInput", "x"}, {"", ""}}));
    c.specs.back().class_cooldown_seconds = 4294967295u;
    c.specs.push_back(effect_spec_new("tiny", EffectKind::confetti, "", EffectClass::cosmetic, 1, 1e-7f, {}));
    for (const EffectsConfig& value : {c, changed<EffectsConfig>([](EffectsConfig& e) { e.specs.clear(); })}) {
        expect_both_forms_read_back(value);
    }
}

}  // namespace
}  // namespace qivo::streaming::engine
