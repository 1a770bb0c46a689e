/*
 * Looks up a player's FACEIT profile by SteamID64 and turns the JSON answers into stats. Two
 * requests run in a row, since the second needs the player id found by the first. A missing key,
 * account or game entry ends as not found, while a failed request other than a 404 ends as failed.
 * Statistics arrive as text and go through one strict number parser, so an unreadable number
 * leaves its field empty without failing the profile. The base address is shared by all look-ups
 * and can be replaced.
 */
#include "scout/faceit.hpp"

#include <charconv>
#include <cmath>
#include <expected>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/proxy_client.hpp"
#include "app/remote_config.hpp"
#include "app/service_requests.hpp"
#include "core/json_parse.hpp"
#include "core/json_read.hpp"
#include "core/service_base.hpp"
#include "core/service_failure.hpp"
#include "core/text.hpp"
#include "game/text_file.hpp"
#include "steam/steam_api.hpp"

namespace qivo::scout {

namespace {

ServiceBase g_base{kFaceitDefaultBase};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the first significant digit of a number that did
// not fit a double: above 0 it overflowed, else it underflowed.
bool overflowed(std::string_view mantissa, std::string_view exponent) {
    long long exp = 0;
    bool exp_negative = false;
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        exp_negative = exponent.front() == '-';
        exponent.remove_prefix(1);
    }
    // Capped at a billion so that an exponent of many digits cannot overflow the accumulator.
    for (char c : exponent) exp = std::min(exp * 10 + (c - '0'), 1'000'000'000LL);
    if (exp_negative) exp = -exp;
    const std::size_t dot = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
    // Position of the first significant digit: "00123" gives 3 and "0.004" gives -2. With the
    // exponent added, 1e400 gives 401 and counts as overflowed, while 0.001e-400 gives -402 and
    // does not.
    long long magnitude = 0;
    if (auto k = whole.find_first_not_of('0'); k != std::string_view::npos) {
        magnitude = static_cast<long long>(whole.size() - k);
    } else if (auto j = fraction.find_first_not_of('0'); j != std::string_view::npos) {
        magnitude = -static_cast<long long>(j);
    }
    return magnitude + exp > 0;
}

// Gives nothing for a value that is no object as well as for a missing key, so callers can chain
// look-ups without testing the kind first.
std::optional<JsonView> member(JsonView object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    return object.find(key);
}

std::optional<std::string> text_member(JsonView object, std::string_view key) {
    auto v = member(object, key);
    if (!v || v->kind() != JsonKind::string) return std::nullopt;
    return std::string(v->as_string());
}

std::optional<std::int64_t> integer_member(JsonView object, std::string_view key) {
    auto v = member(object, key);
    if (!v) return std::nullopt;
    auto n = read_i64(*v);
    return n ? std::optional<std::int64_t>(*n) : std::nullopt;
}

std::optional<std::int64_t> count_member(JsonView object, std::string_view label) {
    auto v = faceit_label_value(object, label);
    return v ? std::optional<std::int64_t>(faceit_count(*v)) : std::nullopt;
}

// One path segment: percent-encoded, and never a dot segment that would move
// the request up the path.
std::string path_segment(std::string_view id) {
    if (id == "." || id == "..") return replace_all(std::string(id), ".", "%2E");
    return app::percent_encode(id);
}

// The body of an answer below 400 as text, or the outcome that ends the
// look-up.
std::expected<std::string, FaceitLookup> faceit_get(app::HttpRequest request, const std::string& authorization) {
    request.header("Authorization", authorization).timeout(kFaceitTimeout).max_body(steam::kSteamApiMaxBody);
    auto response = request.send();
    if (!response) return std::unexpected(FaceitFailed{response.error().text()});
    // Tested before the general error check, because a 404 is an answer about the player and not a
    // failure of the service.
    if (response->status == 404) return std::unexpected(FaceitNotFound{});
    if (response->status >= 400) return std::unexpected(FaceitFailed{answered_status("FACEIT", response->status)});
    return game::lossy_utf8(response->body);
}

void read_lifetime(JsonView stats, FaceitStats& out) {
    auto lifetime = member(stats, "lifetime");
    if (!lifetime || !lifetime->is_object()) return;
    out.win_rate = faceit_label_value(*lifetime, "Win Rate %");
    out.hs_pct = faceit_label_value(*lifetime, "Average Headshots %");
    out.adr = faceit_label_value(*lifetime, "ADR", "Average Damage per Round");
    out.kd = faceit_label_value(*lifetime, "Average K/D Ratio", "K/D Ratio");
    out.matches = count_member(*lifetime, "Matches");
    if (auto recent = lifetime->find("Recent Results"); recent && recent->is_array()) {
        for (std::size_t i = 0; i < recent->size(); ++i) {
            JsonView r = recent->element(i);
            // Only text elements are kept: "1" becomes true and other text false. Elements of
            // another kind are dropped, so positions here can differ from those in the answer.
            if (r.kind() == JsonKind::string) out.recent_results.push_back(r.as_string() == "1");
        }
    }
}

void read_segments(JsonView stats, FaceitStats& out) {
    auto segments = member(stats, "segments");
    if (!segments || !segments->is_array()) return;
    for (std::size_t i = 0; i < segments->size(); ++i) {
        JsonView e = segments->element(i);
        // A segment without a text type compares unequal and is skipped too.
        if (text_member(e, "type") != "Map") continue;
        // A mode that is missing or not text lets the segment through; only a text other than
        // "5v5" drops it.
        if (auto mode = member(e, "mode"); mode && mode->kind() == JsonKind::string && mode->as_string() != "5v5")
            continue;
        if (auto segment = read_faceit_segment(e)) out.segments.push_back(std::move(*segment));
    }
}

}  // namespace

std::string faceit_api_base() { return g_base.get(); }

void set_faceit_api_base(std::string base) { g_base.set(std::move(base)); }

// Checks the whole text against the number grammar before converting it, since std::from_chars
// takes no leading plus and stops quietly at the first character it cannot use. The sign is taken
// off first and put back on the result, so a second sign, as in "+-5", is refused.
std::optional<double> parse_faceit_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto sign = [&](double v) { return negative ? -v : v; };
    if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity"))
        return sign(std::numeric_limits<double>::infinity());
    if (ascii_iequals(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // Digits, an optional fraction, an optional exponent; a digit somewhere
    // before the exponent.
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // "5." and ".5" both pass, a lone "." does not.
    if (digits == 0) return std::nullopt;
    const std::string_view mantissa = text.substr(0, i);
    std::string_view exponent;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t exp_digits_start = j;
        while (j < text.size() && is_digit(text[j])) ++j;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (j == exp_digits_start) return std::nullopt;
        exponent = text.substr(i + 1, j - i - 1);
        i = j;
    }
    // Leftover characters refuse the text as a whole: "62%" gives nothing rather than 62.
    if (i != text.size()) return std::nullopt;

    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars reports too large and too small with the same error and leaves `value`
    // unchanged, so the two are told apart from the digits: infinity for one, zero for the other.
    if (ec == std::errc::result_out_of_range)
        return sign(overflowed(mantissa, exponent) ? std::numeric_limits<double>::infinity() : 0.0);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return sign(value);
}

std::optional<double> faceit_label_value(JsonView object, std::string_view label) {
    auto v = member(object, label);
    if (!v || v->kind() != JsonKind::string) return std::nullopt;
    return parse_faceit_number(v->as_string());
}

std::optional<double> faceit_label_value(JsonView object, std::string_view label, std::string_view fallback) {
    // The fallback is also used when the first label is present but does not read as a number.
    if (auto v = faceit_label_value(object, label)) return v;
    return faceit_label_value(object, fallback);
}

std::int64_t faceit_count(double value) {
    // The parser accepts "nan", and converting that to an integer would be undefined.
    if (std::isnan(value)) return 0;
    // 2^63 is exact as a double but the largest int64 is not, hence the test with >= above. Below,
    // -2^63 itself still fits, so only smaller values are clamped.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value < -limit) return std::numeric_limits<std::int64_t>::min();
    // In range now; the fraction is cut toward zero, so 12.9 gives 12.
    return static_cast<std::int64_t>(value);
}

// The label is required because it becomes the map name. Without a stats object the segment is
// still returned, with its numbers left empty.
std::optional<FaceitSegment> read_faceit_segment(JsonView element) {
    auto label = text_member(element, "label");
    if (!label) return std::nullopt;
    FaceitSegment segment;
    segment.map = std::move(*label);
    if (auto stats = member(element, "stats"); stats && stats->is_object()) {
        segment.matches = count_member(*stats, "Matches");
        segment.win_rate = faceit_label_value(*stats, "Win Rate %");
        segment.kd = faceit_label_value(*stats, "Average K/D Ratio", "K/D Ratio");
        segment.adr = faceit_label_value(*stats, "ADR", "Average Damage per Round");
        segment.hs_pct = faceit_label_value(*stats, "Average Headshots %");
    }
    return segment;
}

FaceitLookup fetch_faceit_profile(std::string_view steam_id64, std::string_view default_key) {
    const std::optional<std::string_view> key = app::runtime_key(app::kFaceitKeyKey, default_key);
    // Without a key no request is sent; this is the one not-found outcome here that is built with
    // true.
    if (!key || key->empty()) return FaceitNotFound{true};
    const std::string authorization = "Bearer " + std::string(*key);
    // Read once, so that both requests go to the same base even if it is replaced between them.
    const std::string base = faceit_api_base();

    auto account_body = faceit_get(
        app::proxied_get(base + "/data/v4/players").query("game", "cs2").query("game_player_id", steam_id64),
        authorization);
    if (!account_body) return account_body.error();
    auto account = parse_json(*account_body);
    if (!account) return FaceitFailed{unreadable_answer("FACEIT")};
    auto player_id = text_member(*account, "player_id");
    if (!player_id) return FaceitNotFound{};

    auto stats_body =
        faceit_get(app::proxied_get(base + "/data/v4/players/" + path_segment(*player_id) + "/stats/cs2"),
                   authorization);
    if (!stats_body) return stats_body.error();

    // Looked at only after the statistics request, so a failure there is what the caller gets even
    // for an account without a cs2 entry.
    auto games = member(*account, "games");
    auto cs2 = games ? member(*games, "cs2") : std::nullopt;
    if (!cs2) return FaceitNotFound{};
    FaceitStats out;
    out.nickname = text_member(*account, "nickname").value_or("");
    out.elo = integer_member(*cs2, "faceit_elo");
    out.skill_level = integer_member(*cs2, "skill_level");
    out.country = text_member(*account, "country");
    // The address can hold the placeholder "{lang}", which has to be filled in before the link can
    // be opened.
    if (auto url = text_member(*account, "faceit_url")) out.faceit_url = replace_all(std::move(*url), "{lang}", "en");

    auto stats = parse_json(*stats_body);
    if (!stats) return FaceitNotFound{};
    read_lifetime(*stats, out);
    read_segments(*stats, out);
    return out;
}

FaceitLookup fetch_faceit_profile(app::App& app, std::string_view steam_id64) {
    // Kept in a local because the call below receives only a view of it.
    const std::string default_key = app::service_faceit_key(app::service_link(app).service_file());
    return fetch_faceit_profile(steam_id64, default_key);
}

}  // namespace qivo::scout
