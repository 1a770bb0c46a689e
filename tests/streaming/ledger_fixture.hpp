#pragma once
// The engine's application with a real stats.db in its temp folder, the
// ledger's tables created, and small readers of the four tables.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sqlite.hpp"
#include "engine_fixture.hpp"
#include "stats/stats_db.hpp"
#include "streaming/betting/ledger.hpp"

namespace qivo::streaming::engine {

class LedgerFixture : public EngineFixture {
protected:
    LedgerFixture() {
        auto db = stats::open_stats_db(tmp_ / "db");
        EXPECT_TRUE(db) << db.error();
        db_ = *db;
        auto lock = db_->lock();
        auto st = betting::init_ledger_schema(*lock);
        EXPECT_TRUE(st) << st.error();
        app_.states().put(db_);
    }

    // Runs SQL (a batch) on the database, failing the test on an error.
    void exec(const std::string& sql) {
        auto lock = db_->lock();
        auto st = lock->exec(sql);
        ASSERT_TRUE(st) << st.error();
    }
    // Rows of a query as "a|b|c" texts (NULL as "null").
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        auto lock = db_->lock();
        auto stmt = lock->prepare(sql);
        EXPECT_TRUE(stmt) << stmt.error();
        if (!stmt) return out;
        auto st = stmt->for_each_row([&](const SqliteRow& row) {
            std::string line;
            for (int i = 0; i < row.column_count(); ++i) {
                if (i) line += '|';
                line += row.type(i) == SqlType::Null ? std::string("null") : std::string(row.raw_text(i));
            }
            out.push_back(std::move(line));
        });
        EXPECT_TRUE(st) << st.error();
        return out;
    }
    std::vector<std::string> balances() {
        return rows("SELECT viewer_key, platform, display, balance, updated FROM ledger_balance ORDER BY viewer_key");
    }
    std::vector<std::string> journal() {
        return rows("SELECT viewer_key, platform, delta, reason, event_id, ts FROM ledger_entry ORDER BY id");
    }
    std::vector<std::string> processed() {
        return rows("SELECT platform, event_id, ts FROM ledger_processed ORDER BY platform, event_id");
    }
    // Makes every insert into `table` fail with "<table> refused".
    void refuse_inserts(const std::string& table) {
        exec("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, '" +
             table + " refused'); END");
    }

    std::shared_ptr<stats::StatsDb> db_;
    const std::string T = std::to_string(kNow);  // the clock's Unix time as stored
};

}  // namespace qivo::streaming::engine
