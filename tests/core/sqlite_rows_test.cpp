// Walking the rows of a statement and reading a row as typed columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sqlite.hpp"
#include "support/temp_dir.hpp"

namespace qivo {
namespace {

// Gives each test a new database whose rows put NULL in different columns: b in row 2, c in row 3.
// The 2 given to c is stored as 2.0, because the column is REAL.
class SqliteRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto conn = SqliteConnection::open(dir_ / "t.db", SqliteOpen::read_write | SqliteOpen::create);
        ASSERT_TRUE(conn) << conn.error();
        conn_ = std::move(*conn);
        ASSERT_TRUE(conn_.exec("CREATE TABLE t (a INTEGER, b TEXT, c REAL);"
                               "INSERT INTO t VALUES (1, 'one', 1.5), (2, NULL, 2), (3, 'three', NULL);"));
    }

    // Declared before the connection, so the connection is destroyed first, while the directory
    // object still exists.
    qivo::testing::TempDir dir_;
    SqliteConnection conn_;
};

TEST_F(SqliteRowsTest, ReadTakesTheColumnsInOrderAndStopsAtTheFirstThatDoesNotRead) {
    auto stmt = conn_.prepare("SELECT a, b, c FROM t ORDER BY a");
    ASSERT_TRUE(stmt) << stmt.error();
    std::vector<std::string> seen;
    auto walked = stmt->for_each_row([&](const SqliteRow& row) {
        auto loose = row.read<std::int64_t, std::optional<std::string>, std::optional<double>>();
        ASSERT_TRUE(loose) << loose.error();
        const auto& [a, b, c] = *loose;
        seen.push_back(std::to_string(a) + ":" + b.value_or("-") + ":" + (c ? std::to_string(*c) : "-"));

        // Strict columns: a NULL text or real fails with the read's own text.
        auto strict = row.read<std::int64_t, std::string, double>();
        if (a == 1) {
            ASSERT_TRUE(strict) << strict.error();
            EXPECT_EQ(std::get<1>(*strict), "one");
        } else {
            ASSERT_FALSE(strict);
            // Row 2 fails on b although its c is good; row 3 reads b and fails on c. The typed
            // read has to return that single column's error unchanged.
            const std::string expected = a == 2 ? row.text(1).error() : row.real(2).error();
            EXPECT_EQ(strict.error(), expected);
        }
    });
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"1:one:1.500000", "2:-:2.000000", "3:three:-"}));
}

TEST_F(SqliteRowsTest, WalkEndsWithTheFailingStepAndQueryInt64BindsInOrder) {
    // A step that fails part way: the walk reports SQLite's text.
    auto stmt = conn_.prepare("SELECT CASE WHEN a < 3 THEN a ELSE abs(-9223372036854775807 - 1) END FROM t");
    // Rows 1 and 2 give their own a. Row 3 asks for abs of the smallest 64-bit integer, which has
    // no positive counterpart, so SQLite raises an integer overflow in that step, after the
    // callback has run twice.
    ASSERT_TRUE(stmt) << stmt.error();
    int rows = 0;
    auto walked = stmt->for_each_row([&](const SqliteRow&) { ++rows; });
    ASSERT_FALSE(walked);
    EXPECT_EQ(rows, 2);
    EXPECT_NE(walked.error().find("integer overflow"), std::string::npos) << walked.error();

    EXPECT_EQ(conn_.query_int64("SELECT COUNT(*) FROM t"), 3);
    // "three" goes to ?1 and 1 to ?2, so row 3 matches; swapped, no row would.
    EXPECT_EQ(conn_.query_int64("SELECT a FROM t WHERE b = ?1 AND a > ?2", "three", 1), 3);
    auto none = conn_.query_int64("SELECT a FROM t WHERE a > ?1", 5);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Query returned no rows");
    EXPECT_FALSE(conn_.query_int64("SELECT nope FROM t"));
}

}  // namespace
}  // namespace qivo
