#pragma once
// stats.db in a temp folder, and readers of what the rating and merge code
// wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "stats/stats_fixture.hpp"

namespace qivo::sync::testing {

// A match row with every column the rating and merge code reads.
using Row = stats::testing::MatchSpec;

// What the reconciliation decides for one match.
struct Rating {
    std::optional<std::int64_t> rating;
    std::optional<std::int64_t> delta;
    std::optional<std::string> source;
    std::optional<std::int64_t> exact;

    bool operator==(const Rating&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rating& r) {
    auto n = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("NULL"); };
    return os << "{" << n(r.rating) << ", " << n(r.delta) << ", " << r.source.value_or("NULL") << ", " << n(r.exact)
              << "}";
}

class RatingDbTest : public stats::testing::StatsDbTest {
protected:
    std::int64_t insert(const Row& r) { return add_match(r); }

    Rating rating_of(std::int64_t id) {
        auto lock = db().lock();
        auto stmt = lock->prepare(
            "SELECT cs_rating, cs_rating_delta, cs_rating_source, rating_delta_exact FROM matches WHERE id = ?1");
        EXPECT_TRUE(stmt->bind_all(id));
        auto stepped = stmt->step();
        EXPECT_TRUE(stepped && *stepped) << "no match " << id;
        if (!stepped || !*stepped) return {};
        auto r = stmt->row().read<std::optional<std::int64_t>, std::optional<std::int64_t>,
                                  std::optional<std::string>, std::optional<std::int64_t>>();
        EXPECT_TRUE(r) << r.error();
        return Rating{std::get<0>(*r), std::get<1>(*r), std::get<2>(*r), std::get<3>(*r)};
    }

    // One integer (or none for NULL or no row) of a query without values.
    std::optional<std::int64_t> scalar(std::string_view sql) {
        auto lock = db().lock();
        auto stmt = lock->prepare(sql);
        EXPECT_TRUE(stmt) << stmt.error();
        auto stepped = stmt->step();
        if (!stepped || !*stepped) return std::nullopt;
        auto v = stmt->row().opt_int64(0);
        return v ? *v : std::nullopt;
    }

    // Every row of every table, in a stable order, as text; without
    // SQLite's own tables (the AUTOINCREMENT counters) when asked.
    std::string dump(bool with_internal_tables = true) {
        std::string out;
        auto lock = db().lock();
        std::vector<std::string> tables;
        auto list = lock->prepare(with_internal_tables
                                      ? "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"
                                      : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                        "'sqlite%' ORDER BY name");
        (void)list->for_each_row([&](const SqliteRow& row) { tables.emplace_back(row.raw_text(0)); });
        for (const auto& t : tables) {
            auto stmt = lock->prepare("SELECT * FROM \"" + t + "\" ORDER BY rowid");
            if (!stmt) continue;
            out += "[" + t + "]\n";
            (void)stmt->for_each_row([&](const SqliteRow& row) {
                for (int i = 0; i < row.column_count(); ++i) {
                    out += row.type(i) == SqlType::Null ? std::string("NULL") : std::string(row.raw_text(i));
                    out += '|';
                }
                out += '\n';
            });
        }
        return out;
    }
};

}  // namespace qivo::sync::testing
