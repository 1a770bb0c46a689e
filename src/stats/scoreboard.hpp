#pragma once
// The scoreboard of a stored match: one line per player with the per-round
// history, kept as compact JSON in the `scoreboard` column of `matches`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::stats {

struct RoundStat {
    std::uint8_t kills = 0;  // kills in that round, 5 standing for five or more
    bool died = false;

    bool operator==(const RoundStat&) const = default;
};
constexpr auto json_record(const RoundStat*) {
    using R = RoundStat;
    return qivo::record("RoundStat", qivo::required("kills", &R::kills), qivo::required("died", &R::died));
}

struct ScoreboardPlayer {
    std::uint32_t account_id = 0;
    std::string steam_id64;
    std::uint8_t team = 0;
    bool is_self = false;
    std::optional<std::string> name;
    std::int32_t kills = 0;
    std::int32_t deaths = 0;
    std::int32_t assists = 0;
    std::int32_t hs_kills = 0;
    std::int32_t mvps = 0;
    std::int32_t score = 0;
    std::optional<std::string> avatar;
    std::vector<RoundStat> rounds;

    bool operator==(const ScoreboardPlayer&) const = default;
};
constexpr auto json_record(const ScoreboardPlayer*) {
    using R = ScoreboardPlayer;
    return qivo::record("ScoreboardPlayer", qivo::required("accountId", &R::account_id),
                        qivo::required("steamId64", &R::steam_id64), qivo::required("team", &R::team),
                        qivo::required("isSelf", &R::is_self), qivo::field("name", &R::name),
                        qivo::required("kills", &R::kills), qivo::required("deaths", &R::deaths),
                        qivo::required("assists", &R::assists), qivo::required("hsKills", &R::hs_kills),
                        qivo::required("mvps", &R::mvps), qivo::required("score", &R::score),
                        qivo::field("avatar", &R::avatar), qivo::field("rounds", &R::rounds));
}

// The lines of a stored scoreboard text, or nothing when the text is not an
// acceptable scoreboard (every reader then treats the match as having none):
// unknown keys are skipped, a known key given twice, a missing required key
// or a value of the wrong kind or range rejects the whole text.
std::optional<std::vector<ScoreboardPlayer>> parse_scoreboard(std::string_view text);

// The stored form: compact JSON, every key of every line in declaration order.
std::string scoreboard_to_json(const std::vector<ScoreboardPlayer>& lines);

// A good scoreboard kept in its stored form, so that it can be handed on as
// JSON without being read and written again. Its JSON is that of its lines.
class StoredScoreboard {
public:
    explicit StoredScoreboard(const std::vector<ScoreboardPlayer>& lines) : text_(scoreboard_to_json(lines)) {}

    // A stored text already in the stored form is kept as it is; another
    // good scoreboard is read and written in it; anything else gives none.
    static std::optional<StoredScoreboard> from_text(std::string_view text);

    // The stored form: exactly scoreboard_to_json(lines()).
    const std::string& text() const { return text_; }
    std::vector<ScoreboardPlayer> lines() const;

    bool operator==(const StoredScoreboard&) const = default;

private:
    struct Verbatim {};
    StoredScoreboard(Verbatim, std::string_view text) : text_(text) {}
    std::string text_;
};

}  // namespace qivo::stats

namespace qivo {

template <>
struct JsonCodec<stats::StoredScoreboard> {
    static Result<stats::StoredScoreboard> read(JsonView v) {
        auto lines = JsonCodec<std::vector<stats::ScoreboardPlayer>>::read(v);
        if (!lines) return fail(std::move(lines.error()));
        return stats::StoredScoreboard(*lines);
    }
    static void write(JsonSink& s, const stats::StoredScoreboard& board) { s.compact_text(board.text()); }
};

}  // namespace qivo
