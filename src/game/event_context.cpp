/*
 * Turns the game state's JSON into named values and renders single values as text.
 * build_event_context reads the state, derives the kill ratio and the player's own and enemy
 * scores, and runs the registered hooks last. event_context_text then finds a field through the
 * record declaration of EventContext and formats it by key and value type. Values that do not
 * apply stay unset, which is distinct from zero and yields no text.
 */
#include "game/event_context.hpp"

#include <fmt/format.h>

#include <array>
#include <tuple>
#include <nlohmann/json.hpp>
#include <utility>

#include "game/gsi_hooks.hpp"
#include "game/gsi_merge.hpp"
#include "game/gsi_shared.hpp"

namespace qivo::game {

namespace {

// Game name after "weapon_" -> display name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 42> kWeaponNames{{
    {"ak47", "AK-47"},
    {"m4a1", "M4A4"},
    {"m4a1_silencer", "M4A1-S"},
    {"awp", "AWP"},
    {"aug", "AUG"},
    {"sg556", "SG 553"},
    {"famas", "FAMAS"},
    {"galilar", "Galil AR"},
    {"ssg08", "SSG 08"},
    {"scar20", "SCAR-20"},
    {"g3sg1", "G3SG1"},
    {"deagle", "Desert Eagle"},
    {"revolver", "R8 Revolver"},
    {"glock", "Glock-18"},
    {"hkp2000", "P2000"},
    {"usp_silencer", "USP-S"},
    {"p250", "P250"},
    {"fiveseven", "Five-SeveN"},
    {"tec9", "Tec-9"},
    {"cz75a", "CZ75-Auto"},
    {"elite", "Dual Berettas"},
    {"mac10", "MAC-10"},
    {"mp9", "MP9"},
    {"mp7", "MP7"},
    {"mp5sd", "MP5-SD"},
    {"ump45", "UMP-45"},
    {"p90", "P90"},
    {"bizon", "PP-Bizon"},
    {"nova", "Nova"},
    {"xm1014", "XM1014"},
    {"sawedoff", "Sawed-Off"},
    {"mag7", "MAG-7"},
    {"negev", "Negev"},
    {"m249", "M249"},
    {"hegrenade", "HE Grenade"},
    {"flashbang", "Flashbang"},
    {"smokegrenade", "Smoke"},
    {"incgrenade", "Incendiary"},
    {"molotov", "Molotov"},
    {"decoy", "Decoy"},
    {"taser", "Zeus x27"},
    {"c4", "C4"},
}};

// How a field's value reads as template text.
enum class Form { Decimal, Money, Signed, TwoDecimals, OneDecimal, Text };

// The key alone picks the form, so a new field that needs a sign, a currency mark or one decimal
// must be added here.
constexpr Form form_of(std::string_view key) {
    if (key == "money") return Form::Money;
    if (key == "rankChange") return Form::Signed;
    if (key == "kd") return Form::TwoDecimals;
    if (key == "hsPct" || key == "adr") return Form::OneDecimal;
    return Form::Decimal;  // integers; texts ignore the form
}

// Signed always shows a sign: 25 gives "+25" and 0 gives "+0". Money has no thousands separator:
// 4750 gives "$4750". The decimal-place forms mean nothing for integers and fall to the default.
std::string text_form(Form form, std::int64_t v) {
    switch (form) {
        case Form::Money:
            return fmt::format("${}", v);
        case Form::Signed:
            return fmt::format("{:+}", v);
        default:
            return fmt::format("{}", v);
    }
}

// Any form but OneDecimal gives two places, so a floating-point field with an unlisted key also
// prints like "1.50".
std::string text_form(Form form, double v) {
    return form == Form::OneDecimal ? fmt::format("{:.1f}", v) : fmt::format("{:.2f}", v);
}

// Lets the generic visitor in event_context_text handle text fields with the same call as numbers.
std::string text_form(Form, const std::string& v) { return v; }

}  // namespace

// The prefix is optional: "weapon_ak47" and "ak47" both give "AK-47". A name missing from the
// table keeps its spelling with underscores turned to spaces, so "weapon_knife_t" becomes "knife
// t".
std::string weapon_display_name(std::string_view game_name) {
    std::string_view rest = game_name;
    if (rest.size() >= 7 && rest.starts_with("weapon_")) rest.remove_prefix(7);
    for (const auto& [game, display] : kWeaponNames)
        if (game == rest) return std::string(display);
    std::string out(rest);
    for (char& c : out)
        if (c == '_') c = ' ';
    return out;
}

EventContext build_event_context(app::App& app, const nlohmann::json& state) {
    EventContext ctx;
    // Without a player object the statistics stay unset instead of showing as zeros.
    if (state.is_object() && state.contains("player")) {
        const std::int64_t kills = json_int_at(state, {"player", "match_stats", "kills"});
        const std::int64_t deaths = json_int_at(state, {"player", "match_stats", "deaths"});
        ctx.kills = kills;
        ctx.deaths = deaths;
        ctx.assists = json_int_at(state, {"player", "match_stats", "assists"});
        ctx.mvps = json_int_at(state, {"player", "match_stats", "mvps"});
        ctx.health = json_int_at(state, {"player", "state", "health"});
        ctx.money = json_int_at(state, {"player", "state", "money"});
        // With no deaths the ratio is the kill count, which avoids dividing by zero: 10 kills and
        // 4 deaths give 2.5, 7 and 0 give 7.
        ctx.kd = deaths > 0 ? static_cast<double>(kills) / static_cast<double>(deaths) : static_cast<double>(kills);
    }
    // Round 0 is left unset, so it yields no text.
    if (std::int64_t round = json_int_at(state, {"map", "round"}); round != 0) ctx.round = round;

    ctx.side = json_text_at(state, {"player", "team"});
    // Scores are relative to the player's side, so any other or absent side leaves both unset. For
    // side T with CT at 5 and T at 8, scoreSelf is 8 and scoreEnemy 5.
    if (ctx.side == "CT" || ctx.side == "T") {
        const std::int64_t ct = json_int_at(state, {"map", "team_ct", "score"});
        const std::int64_t t = json_int_at(state, {"map", "team_t", "score"});
        const bool is_ct = ctx.side == "CT";
        ctx.scoreSelf = is_ct ? ct : t;
        ctx.scoreEnemy = is_ct ? t : ct;
    }
    ctx.map = json_text_at(state, {"map", "name"});
    ctx.mode = json_text_at(state, {"map", "mode"});
    ctx.streamer = json_text_at(state, {"player", "name"});

    if (const nlohmann::json* weapon = active_weapon(state)) {
        if (auto name = json_text_at(*weapon, {"name"})) ctx.weapon = weapon_display_name(*name);
    }

    // Hooks run after the state's values are filled in; run earlier, they would meet an empty
    // context and the assignments above could overwrite their work.
    run_hooks(game_hooks(app)->event_context, app, ctx);
    return ctx;
}

// An unknown name and a known field without a value both return nothing; callers cannot tell them
// apart.
std::optional<std::string> event_context_text(const EventContext& context, std::string_view name) {
    std::optional<std::string> out;
    const auto visit = [&](const auto& field) {
        if (field.key != name) return false;
        if (const auto& value = context.*(field.member)) out = text_form(form_of(field.key), *value);
        // True means the key matched, even when the field is unset, and ends the search.
        return true;
    };
    // The fold over || visits fields in declaration order and stops at the first match.
    std::apply([&](const auto&... fields) { (void)(visit(fields) || ...); }, record_decl_v<EventContext>.fields);
    return out;
}

EventContext current_event_context(app::App& app) {
    // Starts as an empty object, so without shared state the context is still built and the hooks
    // still run.
    nlohmann::json state = nlohmann::json::object();
    if (auto gsi = gsi_shared_state(app)) state = get_active_gsi(*gsi);
    return build_event_context(app, state);
}

}  // namespace qivo::game
