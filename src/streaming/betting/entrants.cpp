/*
 * Filters recent chatters for two give-aways: raffle_candidates keeps all who qualify,
 * poke_candidates stops at the first. Both ask once which platform outputs are ready, test the
 * data at hand next and go to the ledger last, since that costs a lookup for each chatter who gets
 * that far. Neither changes the chatters, the maps or the ledger, so recording a win or a poke is
 * left to the caller.
 */
#include "streaming/betting/entrants.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/config/streaming_config.hpp"

namespace qivo::streaming::betting {

namespace {

// Whether each platform's output is ready, asked once per pass.
std::array<bool, 2> outputs_ready(app::App& app, const config::StreamingConfig& config) {
    // Callers index this by the numeric value of PlatformId, so the order must match the enum:
    // Twitch first, then Kick.
    return {bot::platform_output_ready(app, config.outputs, config::PlatformId::Twitch),
            bot::platform_output_ready(app, config.outputs, config::PlatformId::Kick)};
}

// Must produce the same form as the keys of the wins and poked maps, for example "twitch:123";
// otherwise cooldowns would silently stop matching.
std::string chatter_key(const engine::ChatterEntry& c) {
    return viewer_key(config::platform_id_name(c.platform), c.user_id);
}

}  // namespace

std::vector<engine::ChatterEntry> raffle_candidates(app::App& app, const std::vector<engine::ChatterEntry>& chatters,
                                                    const config::StreamingConfig& config,
                                                    const std::unordered_map<std::string, std::uint64_t>& wins,
                                                    std::uint64_t raffle_number, const RaffleConfig& raffle) {
    std::vector<engine::ChatterEntry> pool;
    // Returns before the outputs are asked, as there is nobody to filter.
    if (chatters.empty()) return pool;
    const auto ready = outputs_ready(app, config);
    const auto& excluded = config.tickets.raffle_excluded;
    for (const auto& c : chatters) {
        if (!ready[static_cast<std::size_t>(c.platform)]) continue;
        if (std::any_of(excluded.begin(), excluded.end(),
                        [&](const std::string& name) { return ascii_iequals(name, c.display_name); }))
            continue;
        if (auto it = wins.find(chatter_key(c)); it != wins.end()) {
            // The numbers are unsigned, so a win recorded above the current number counts as 0
            // raffles ago instead of wrapping to a huge distance.
            const std::uint64_t since = raffle_number > it->second ? raffle_number - it->second : 0;
            // With a win at raffle 10 and a cooldown of 3, the viewer is left out at 12 and back
            // in at 13. A cooldown of 0 excludes nobody.
            if (since < raffle.win_cooldown_raffles) continue;
        }
        if (ledger_is_banned(app, c.platform, c.user_id)) continue;
        pool.push_back(c);
    }
    return pool;
}

std::optional<engine::ChatterEntry> poke_candidates(app::App& app, const std::vector<engine::ChatterEntry>& chatters,
                                                    const config::StreamingConfig& config,
                                                    const std::unordered_map<std::string, Clock::Instant>& poked,
                                                    Clock::Instant now, const std::vector<std::string>& active_names,
                                                    const PokeConfig& poke) {
    if (chatters.empty()) return std::nullopt;
    const auto ready = outputs_ready(app, config);
    // The lower bound of one minute keeps a setting of 0 from allowing a poke of the same viewer
    // on every pass.
    const Clock::Duration cooldown = std::chrono::minutes{std::max<std::uint32_t>(poke.per_user_cooldown_minutes, 1)};
    for (const auto& c : chatters) {
        if (!ready[static_cast<std::size_t>(c.platform)]) continue;
        if (auto it = poked.find(chatter_key(c)); it != poked.end() && now - it->second < cooldown) continue;
        if (std::find(active_names.begin(), active_names.end(), c.display_name) != active_names.end()) continue;
        const std::int64_t balance = ledger_balance(app, c.platform, c.user_id);
        const bool banned = ledger_is_banned(app, c.platform, c.user_id);
        // The minimum is widened to the balance's signed type, so a negative balance compares as
        // below it.
        if (balance >= static_cast<std::int64_t>(poke.min_balance) && !banned) return c;
    }
    return std::nullopt;
}

}  // namespace qivo::streaming::betting
