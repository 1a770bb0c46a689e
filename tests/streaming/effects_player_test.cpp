// The effects player: gates, calm mode, the class cool-down, key presses,
// the screen freeze, the effects status and the four effect commands, called
// as the front end calls them.
#include "streaming/engine/effects_player.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "engine_fixture.hpp"
#include "platform/headless/headless_input_injector.hpp"
#include "platform/headless/headless_window_capture.hpp"
#include "streaming/engine/engine_hooks.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const EffectSpec& builtin(std::string_view id) {
    static const auto specs = default_effect_specs();
    for (const auto& s : specs)
        if (s.id == id) return s;
    throw std::logic_error("no built-in effect " + std::string(id));
}

// A picture of one colour, B, G, R, 255 per pixel.
platform::CapturedImage solid(std::int32_t w, std::int32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    platform::CapturedImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = b;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = r;
        img.pixels[i + 3] = 255;
    }
    img.window_rect = {0, 0, w, h};
    return img;
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};
// The picture inside a "data:image/jpeg;base64," address.
std::optional<Decoded> decode_data_url(const std::string& url) {
    const std::string prefix = "data:image/jpeg;base64,";
    if (!url.starts_with(prefix)) return std::nullopt;
    auto bytes = base64_decode(std::string_view(url).substr(prefix.size()));
    if (!bytes) return std::nullopt;
    std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
    const auto size = static_cast<unsigned long>(bytes->size());
    Decoded d;
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, size, &d.width, &d.height, &subsampling, &colorspace) != 0)
        return std::nullopt;
    d.rgb.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * 3);
    if (tjDecompress2(decoder.get(), data, size, d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0) != 0)
        return std::nullopt;
    return d;
}

class EffectsPlayerTest : public EngineFixture {
protected:
    EffectsPlayerTest() {
        app_.states().put(std::static_pointer_cast<platform::WindowCapture>(capture_));
        app_.states().put(std::static_pointer_cast<platform::InputInjector>(injector_));
        injector_->set_accept(true);
        effects().enabled = true;
    }

    // The effects record of the effective configuration, changed in place.
    EffectsConfig& effects() {
        std::lock_guard lock(state_->config_cache.mu);
        if (!state_->config_cache.value) state_->config_cache.value = config::StreamingConfig{};
        return state_->config_cache.value->effects;
    }
    void set_automation(bool on) {
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value->automation_enabled = on;
    }

    std::vector<json> played() {
        std::vector<json> out;
        for (const auto& p : payloads(kEffectEvent)) out.push_back(json::parse(p));
        return out;
    }
    bool stamped() {
        std::lock_guard lock(state_->effect_class_last_fire.mu);
        return !state_->effect_class_last_fire.value.empty();
    }

    std::shared_ptr<platform::HeadlessWindowCapture> capture_ = std::make_shared<platform::HeadlessWindowCapture>();
    std::shared_ptr<platform::HeadlessInputInjector> injector_ = std::make_shared<platform::HeadlessInputInjector>();
};

TEST(EffectEvent, ClampsAndSoftensInCalmMode) {
    struct Case {
        EffectClass cls;
        std::uint32_t duration;
        float intensity;
        bool calm;
        std::uint32_t want_duration;
        const char* want_intensity;  // as written in the event
    };
    const auto O = EffectClass::obstructive, C = EffectClass::cosmetic;
    const Case cases[] = {
        {O, 10000, 1.0f, true, 2500, "0.45"},  {O, 2600, 0.7f, true, 2500, "0.45"},
        {O, 5000, 0.4f, true, 2500, "0.4"},    {O, 10000, 1.0f, false, 10000, "1.0"},
        {C, 4500, 0.8f, true, 4500, "0.64000005"}, {C, 4000, 0.9f, true, 4000, "0.71999997"},
        {C, 100, 1.5f, false, 250, "1.0"},     {C, 60000, -0.5f, false, 30000, "0.0"},
        {O, 100, 1.5f, true, 250, "0.45"},     {C, 100, 1.5f, true, 250, "0.8"},
    };
    for (const auto& c : cases) {
        auto spec = effect_spec_new("x", EffectKind::screen_tint, "Tint", c.cls, c.duration, c.intensity, {});
        const auto text = json::parse(write_json_text(build_effect_event(spec, "v", c.calm)));
        SCOPED_TRACE(text.dump());
        EXPECT_EQ(text["durationMs"], c.want_duration);
        EXPECT_EQ(json::parse(c.want_intensity), text["intensity"]);
        EXPECT_EQ(write_json_text(build_effect_event(spec, "v", c.calm).intensity), c.want_intensity);
        EXPECT_EQ(text["effectClass"], c.cls == O ? "obstructive" : "cosmetic");
    }
}

TEST(EffectEvent, WritesItsKeysInOrderWithTheNextNonce) {
    const auto n = effect_nonce_peek();
    auto event = build_effect_event(builtin("fx_confetti"), "viewer", false);
    EXPECT_EQ(write_json_text(event), R"({"nonce":"fx-)" + std::to_string(n) +
                                          R"(","kind":"confetti","effectClass":"cosmetic","label":"Confetti burst",)"
                                          R"("durationMs":4000,"intensity":0.9,"params":{"count":"40",)"
                                          R"("shape":"confetti"},"sourceUser":"viewer"})");
    EXPECT_EQ(build_effect_event(builtin("fx_confetti"), "viewer", false).nonce, "fx-" + std::to_string(n + 1));
}

TEST(EffectKeypress, ChoosesTheInputFromItsPreset) {
    struct Case {
        std::initializer_list<std::pair<std::string_view, std::string_view>> params;
        game::GameInput input;
    };
    const game::GameInput g = game::KeyInput{0x47};
    const Case cases[] = {
        {{{"preset", "jump"}}, game::KeyInput{0x20}},
        {{{"preset", "switch_knife"}}, game::KeyInput{0x33}},
        {{{"preset", "reload"}}, game::KeyInput{0x52}},
        {{{"preset", "drop_weapon"}}, g},
        {{{"preset", "Jump"}}, g},
        {{}, g},
        {{{"preset", "custom"}, {"customInput", "mbtn:x2"}}, game::ButtonInput{platform::PointerButton::X2}},
        {{{"preset", "custom"}, {"customInput", "wheel:down"}}, game::WheelInput{-120}},
        {{{"preset", "custom"}, {"customInput", "vk:0"}}, g},
        {{{"preset", "custom"}}, g},
        {{{"customInput", "vk:32"}}, g},
    };
    for (const auto& c : cases) {
        auto spec = effect_spec_new("k", EffectKind::game_keypress, "", EffectClass::cosmetic, 1600, 0.8f, c.params);
        EXPECT_EQ(effect_keypress_input(spec), c.input) << json(spec.params).dump();
    }
}

TEST_F(EffectsPlayerTest, NoncesCountEveryEventIncludingTheObsTest) {
    const auto n = effect_nonce_peek();
    EXPECT_EQ(call("obs_send_test_effect"), "ok true");
    EXPECT_EQ(call("streaming_effect_test_fire", R"({"args":{"specId":"fx_fake_flash"}})"), "ok true");
    auto events = played();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["nonce"], "fx-" + std::to_string(n));
    EXPECT_EQ(events[0]["sourceUser"], "Qivo · test");
    EXPECT_EQ(events[1]["nonce"], "fx-" + std::to_string(n + 1));
    EXPECT_EQ(events[1]["sourceUser"], "you · test");
    EXPECT_EQ(json::parse(overlay().back()),
              (json{{"payload", json::parse(payloads(kEffectEvent).back())}, {"type", "effect_play"}}));
}

TEST_F(EffectsPlayerTest, ClassCooldownHoldsChatEffectsOfTheSameClassOnly) {
    const auto& confetti = builtin("fx_confetti");
    EXPECT_EQ(effect_class_cooldown_remaining(app_, confetti), std::nullopt);
    EXPECT_TRUE(fire_effect(app_, confetti, EffectFireSource::chat, "a"));
    clock_.advance(3s);
    EXPECT_FALSE(fire_effect(app_, confetti, EffectFireSource::redemption, "b"));
    EXPECT_EQ(effect_class_cooldown_remaining(app_, confetti), 2u);
    // The other class does not wait, and starts its own wait.
    EXPECT_TRUE(fire_effect(app_, builtin("fx_fake_flash"), EffectFireSource::chat, "c"));
    EXPECT_EQ(effect_class_cooldown_remaining(app_, builtin("fx_screen_tint")), 5u);
    // Each spec waits its own number of seconds; 0 never waits.
    auto patient = confetti;
    patient.class_cooldown_seconds = 60;
    EXPECT_EQ(effect_class_cooldown_remaining(app_, patient), 57u);
    patient.class_cooldown_seconds = 0;
    EXPECT_EQ(effect_class_cooldown_remaining(app_, patient), std::nullopt);

    clock_.advance(1999ms);  // 4.999 s after the first
    EXPECT_FALSE(fire_effect(app_, confetti, EffectFireSource::chat, "d"));
    EXPECT_EQ(effect_class_cooldown_remaining(app_, confetti), 1u);
    clock_.advance(1ms);
    EXPECT_EQ(effect_class_cooldown_remaining(app_, confetti), std::nullopt);
    EXPECT_TRUE(fire_effect(app_, confetti, EffectFireSource::chat, "e"));

    std::vector<std::string> users;
    for (const auto& e : played()) users.push_back(e["sourceUser"]);
    EXPECT_EQ(users, (std::vector<std::string>{"a", "c", "e"}));
}

TEST_F(EffectsPlayerTest, GatesRefuseChatAndRedemptionsButNotTests) {
    struct Case {
        const char* what;
        bool enabled, automation, pause_ranked, pause_tense, ranked, tense;
        bool chat;
    };
    const Case cases[] = {
        {"all open", true, true, false, false, false, false, true},
        {"effects off", false, true, false, false, false, false, false},
        {"automation off", true, false, false, false, false, false, false},
        {"ranked, paused in ranked", true, true, true, false, true, false, false},
        {"tense, paused in tense", true, true, false, true, false, true, false},
        {"ranked and tense, no pauses", true, true, false, false, true, true, true},
        {"paused in both, neither ranked nor tense", true, true, true, true, false, false, true},
    };
    const auto clear_stamps = [&] {
        std::lock_guard lock(state_->effect_class_last_fire.mu);
        state_->effect_class_last_fire.value.clear();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        effects().enabled = c.enabled;
        effects().pause_in_ranked = c.pause_ranked;
        effects().pause_in_tense = c.pause_tense;
        set_automation(c.automation);
        state_->ranked = c.ranked;
        state_->tense = c.tense;
        clear_stamps();
        const auto before = played().size();
        EXPECT_EQ(fire_effect(app_, builtin("fx_emote_bomb"), EffectFireSource::redemption, "v"), c.chat);
        EXPECT_EQ(played().size(), before + (c.chat ? 1 : 0));
        EXPECT_EQ(stamped(), c.chat);
        // A test passes every gate and starts no wait.
        clear_stamps();
        EXPECT_TRUE(fire_effect(app_, builtin("fx_emote_bomb"), EffectFireSource::test, "t"));
        EXPECT_FALSE(stamped());
    }
    effects() = EffectsConfig{};
    effects().enabled = true;
    set_automation(true);
    state_->ranked = false;
    state_->tense = false;

    // A test while the class cools down.
    effects() = EffectsConfig{};
    effects().enabled = true;
    EXPECT_TRUE(fire_effect(app_, builtin("fx_fake_flash"), EffectFireSource::chat, "v"));
    EXPECT_EQ(call("streaming_effect_test_fire", R"({"args":{"specId":"fx_screen_tint"}})"), "ok true");

    // Panic refuses every source and sends nothing.
    state_->effects_panic = true;
    const auto before = played().size();
    EXPECT_FALSE(fire_effect(app_, builtin("fx_confetti"), EffectFireSource::test, "t"));
    EXPECT_EQ(call("obs_send_test_effect"), "ok false");
    EXPECT_EQ(played().size(), before);
}

TEST_F(EffectsPlayerTest, KeypressPressesOnlyForGatedSourcesWithGameInputOn) {
    const auto& keypress = builtin("fx_game_keypress");
    // A test is accepted without pressing anything or starting a wait.
    EXPECT_EQ(call("streaming_effect_test_fire", R"({"args":{"specId":"fx_game_keypress"}})"), "ok true");
    EXPECT_FALSE(fire_effect(app_, keypress, EffectFireSource::chat, "v"));  // game input off
    effects().game_input_enabled = true;
    // The game does not have the focus here: the press is not accepted, so
    // the fire fails and no wait starts.
    EXPECT_FALSE(fire_effect(app_, keypress, EffectFireSource::chat, "v"));
    EXPECT_TRUE(injector_->sent().empty());
    EXPECT_FALSE(stamped());
    EXPECT_TRUE(played().empty()) << "a key press is never played on the overlays";
}

TEST_F(EffectsPlayerTest, ScreenFreezeSendsTheGameWindowScaledToItsLongestSide) {
    // Blue 0, green 128, red 255: the overlays must get orange, not azure.
    capture_->script({solid(3840, 2160, 0, 128, 255), std::nullopt});
    auto spec = builtin("fx_screen_freeze");
    spec.params["frameUrl"] = "stale";
    spec.params["keep"] = "me";
    EXPECT_TRUE(fire_effect(app_, spec, EffectFireSource::test, "t"));
    auto events = played();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["params"]["keep"], "me");
    auto picture = decode_data_url(events[0]["params"]["frameUrl"].get<std::string>());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2560);
    EXPECT_EQ(picture->height, 1440);
    const std::size_t mid = (720u * 2560u + 1280u) * 3u;
    EXPECT_NEAR(picture->rgb[mid], 255, 4);
    EXPECT_NEAR(picture->rgb[mid + 1], 128, 4);
    EXPECT_NEAR(picture->rgb[mid + 2], 0, 4);

    // No game window: nothing sent, no wait started.
    EXPECT_FALSE(fire_effect(app_, spec, EffectFireSource::chat, "v"));
    EXPECT_EQ(played().size(), 1u);
    EXPECT_FALSE(stamped());
}

TEST(ScreenFreeze, ScalesOnlyPicturesLongerThan2560AndRefusesShortPixelData) {
    struct Case {
        std::int32_t w, h, want_w, want_h;
    };
    for (const Case c : {Case{2560, 40, 2560, 40}, {1920, 1080, 1920, 1080}, {40, 2561, 40, 2560},
                         {5120, 30, 2560, 15}, {7000, 16, 2560, 6}}) {
        auto img = solid(c.w, c.h, 10, 20, 30);
        auto url = screen_freeze_data_url({img.pixels, img.width, img.height});
        ASSERT_TRUE(url) << c.w << "x" << c.h;
        auto picture = decode_data_url(*url);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(picture->height, c.want_h) << c.w << "x" << c.h;
    }
    auto img = solid(32, 32, 0, 0, 0);
    img.pixels.pop_back();
    EXPECT_EQ(screen_freeze_data_url({img.pixels, 32, 32}), std::nullopt);
    EXPECT_EQ(screen_freeze_data_url({{}, 0, 0}), std::nullopt);
}

TEST_F(EffectsPlayerTest, StatusFollowsTheSwitchesAndFlags) {
    struct Case {
        bool enabled, calm, pause_ranked, pause_tense, panic, ranked, tense;
        const char* want;
    };
    const Case cases[] = {
        {false, true, true, true, true, true, true, R"({"suspended":false,"reason":null,"calm":false,"panic":true})"},
        {true, true, false, false, false, true, true, R"({"suspended":false,"reason":null,"calm":true,"panic":false})"},
        {true, false, true, true, false, true, true,
         R"({"suspended":true,"reason":"ranked","calm":false,"panic":false})"},
        {true, false, true, true, false, false, true,
         R"({"suspended":true,"reason":"tense","calm":false,"panic":false})"},
        {true, true, true, true, true, true, true, R"({"suspended":true,"reason":"panic","calm":true,"panic":true})"},
    };
    for (const auto& c : cases) {
        effects().enabled = c.enabled;
        effects().calm_mode = c.calm;
        effects().pause_in_ranked = c.pause_ranked;
        effects().pause_in_tense = c.pause_tense;
        state_->effects_panic = c.panic;
        state_->ranked = c.ranked;
        state_->tense = c.tense;
        EXPECT_EQ(call("streaming_effects_status"), std::string("ok ") + c.want);
    }
    EXPECT_TRUE(payloads(kEffectsStatusEvent).empty()) << "the query publishes nothing";
}

TEST_F(EffectsPlayerTest, PublishingSendsChangesAndOneClearOnSuspension) {
    effects().pause_in_tense = true;
    publish_effects_status(app_);
    publish_effects_status(app_);
    state_->tense = true;
    publish_effects_status(app_);
    EXPECT_EQ(call("streaming_effects_panic", R"({"args":{"on":true}})"), "ok null");
    EXPECT_EQ(call("streaming_effects_panic", R"({"args":{"on":true}})"), "ok null");
    EXPECT_EQ(call("streaming_effects_panic", R"({"args":{}})"), "ok null");
    EXPECT_FALSE(state_->effects_panic);
    state_->tense = false;
    publish_effects_status(app_);

    std::vector<std::string> sent;
    for (const auto& text : overlay()) {
        auto message = json::parse(text);
        sent.push_back(message["type"].get<std::string>() + " " + message["payload"].dump());
    }
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"(effects_status {"calm":false,"panic":false,"reason":null,"suspended":false})",
                        R"(effects_status {"calm":false,"panic":false,"reason":"tense","suspended":true})",
                        "effect_clear null",
                        R"(effects_status {"calm":false,"panic":true,"reason":"panic","suspended":true})",
                        R"(effects_status {"calm":false,"panic":false,"reason":"tense","suspended":true})",
                        R"(effects_status {"calm":false,"panic":false,"reason":null,"suspended":false})",
                    }));
    EXPECT_EQ(payloads(kEffectClearEvent), std::vector<std::string>{"null"});
    EXPECT_EQ(payloads(kEffectsStatusEvent).front(), R"({"suspended":false,"reason":null,"calm":false,"panic":false})");
}

TEST_F(EffectsPlayerTest, FirstPublicationThatIsSuspendedAlsoClears) {
    state_->effects_panic = true;
    publish_effects_status(app_);
    EXPECT_EQ(payloads(kEffectsStatusEvent).size(), 1u);
    EXPECT_EQ(payloads(kEffectClearEvent).size(), 1u);
}

TEST_F(EffectsPlayerTest, CommandsReadTheirArgumentsAndFindSpecsExactly) {
    EXPECT_EQ(call("streaming_effects_panic", R"({"args":{"on":1}})"),
              "invalid args `args` for command `streaming_effects_panic`: `args.on`: invalid type: integer `1`, "
              "expected a boolean");
    EXPECT_FALSE(state_->effects_panic);
    EXPECT_EQ(call("streaming_effect_test_fire", R"({"args":{}})"),
              "invalid args `args` for command `streaming_effect_test_fire`: missing field `specId`");
    for (const char* id : {"fx_confetti ", "FX_CONFETTI", ""}) {
        EXPECT_EQ(call("streaming_effect_test_fire", json{{"args", {{"specId", id}}}}.dump()),
                  "That effect no longer exists — save your changes and try again.")
            << '"' << id << '"';
    }
    EXPECT_TRUE(played().empty());
    // A disabled feature does not stop a test, and calm mode softens it.
    effects().enabled = false;
    effects().calm_mode = true;
    EXPECT_EQ(call("streaming_effect_test_fire", R"({"args":{"specId":"fx_confetti"}})"), "ok true");
    EXPECT_EQ(played().back()["intensity"], json::parse("0.71999997"));
}

TEST_F(EffectsPlayerTest, ObsTestPicksConfettiThenTheOverlayKindsThenItsOwn) {
    const auto fired_id_label = [&] {
        EXPECT_EQ(call("obs_send_test_effect"), "ok true");
        return played().back()["label"].get<std::string>();
    };
    // The thirteen built-ins: the configured confetti.
    auto all = default_effect_specs();
    for (auto& s : all)
        if (s.id == "fx_confetti") s.label = "Mine";
    effects().specs = all;
    EXPECT_EQ(fired_id_label(), "Mine");

    // Nothing the OBS page draws: the built-in confetti under its own id.
    for (auto specs : {std::vector<EffectSpec>{}, {builtin("fx_screen_freeze"), builtin("fx_game_keypress")}}) {
        effects().specs = specs;
        EXPECT_EQ(call("obs_send_test_effect"), "ok true");
        auto e = played().back();
        EXPECT_EQ(e["kind"], "confetti");
        EXPECT_EQ(e["label"], "Confetti burst");
        EXPECT_EQ(e["params"], json({{"shape", "confetti"}, {"count", "40"}}));
        EXPECT_EQ(e["durationMs"], 4000);
    }

    // No confetti: the counter picks among the drawable kinds (the manual
    // clock's wall time has no nanoseconds).
    effects().specs = {builtin("fx_crosshair_hide"), builtin("fx_fake_flash"), builtin("fx_screen_tint"),
                       builtin("fx_emote_bomb")};
    for (int i = 0; i < 3; ++i) {
        const auto pick = effect_nonce_peek() % 3;
        EXPECT_EQ(fired_id_label(), (std::array{"Fake flashbang", "Screen tint", "Emote bomb"}[pick]));
    }
    effects().specs = {builtin("fx_crosshair_chaos")};
    EXPECT_EQ(fired_id_label(), "Crosshair chaos");
}

}  // namespace
}  // namespace qivo::streaming::engine
