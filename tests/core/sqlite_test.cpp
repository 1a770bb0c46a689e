/*
 * Exercises SqliteConnection against a real database file, from preparing, binding and stepping
 * statements to caching, savepoints, transactions and close. Results test false on failure and
 * carry the error text, so the tests assert on them or dereference them. SqliteSavepoint and
 * SqliteTransaction act on the same connection as the plain calls between them, and leaving their
 * block without release or commit is itself the undo under test.
 */
#include "core/sqlite.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace qivo {
namespace {

// Opens a new file with an empty table t in which only a refuses NULL, so tests may leave out b
// and c.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto conn = SqliteConnection::open(dir_ / "t.db", SqliteOpen::read_write | SqliteOpen::create);
        ASSERT_TRUE(conn) << conn.error();
        conn_ = std::move(*conn);
        ASSERT_TRUE(conn_.exec("CREATE TABLE t (a INTEGER NOT NULL, b TEXT, c REAL)"));
    }

    qivo::testing::TempDir dir_;
    SqliteConnection conn_;
};

TEST_F(SqliteTest, CachedStatementsComeBackResetAndUnbound) {
    constexpr std::string_view insert = "INSERT INTO t (a, b) VALUES (?1, ?2)";
    constexpr std::string_view select = "SELECT a, b FROM t WHERE a >= ?1 ORDER BY a";
    for (int i = 1; i <= 3; ++i) {
        auto stmt = conn_.prepare_cached(insert);
        ASSERT_TRUE(stmt) << stmt.error();
        ASSERT_TRUE((*stmt)->bind_all(i, std::optional<std::string>()));
        ASSERT_TRUE((*stmt)->run());
    }
    {
        // Left after one row of three: the next borrower starts afresh.
        auto stmt = conn_.prepare_cached(select);
        // Rows 2 and 3 match. Stopping at 2 leaves the statement mid-walk with a value bound, so
        // the cache must both reset it and clear the binding before lending it again.
        ASSERT_TRUE((*stmt)->bind(1, 2));
        ASSERT_TRUE(*(*stmt)->step());
        EXPECT_EQ(*(*stmt)->row().int64(0), 2);
    }
    {
        auto first = conn_.prepare_cached(select);
        // The same text borrowed twice at once: each copy runs on its own.
        auto second = conn_.prepare_cached(select);
        ASSERT_TRUE(first && second);
        ASSERT_TRUE((*first)->bind(1, 1));
        ASSERT_TRUE(*(*first)->step());
        EXPECT_EQ(*(*first)->row().int64(0), 1);
        // Unbound: NULL, which matches nothing.
        EXPECT_FALSE(*(*second)->step());
        // The first copy goes on from 1 to 2 although the second was stepped in between, so the
        // two share no cursor.
        ASSERT_TRUE(*(*first)->step());
        EXPECT_EQ(*(*first)->row().int64(0), 2);
        EXPECT_EQ(*(*first)->row().opt_text(1), std::nullopt);
    }
    EXPECT_EQ(conn_.cached_statement_count(), 2u);
}

TEST_F(SqliteTest, ValuesAreBoundNeverSpliced) {
    // Spliced into the SQL, this would close the literal and drop t; bound, it is plain data and
    // comes back equal, quote included.
    const std::string hostile = "x'); DROP TABLE t; --";
    auto ins = conn_.prepare("INSERT INTO t (a, b, c) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(ins->bind_all(1, hostile, 2.5));
    ASSERT_TRUE(ins->run());
    auto sel = conn_.prepare("SELECT b, c FROM t WHERE b = ?1");
    ASSERT_TRUE(sel->bind(1, hostile));
    ASSERT_TRUE(*sel->step());
    EXPECT_EQ(*sel->row().text("b"), hostile);
    EXPECT_EQ(*sel->row().real("c"), 2.5);

    // One statement per prepare.
    auto two = conn_.prepare("SELECT 1; DROP TABLE t");
    ASSERT_FALSE(two);
    EXPECT_TRUE(conn_.prepare("SELECT 1;  "));
}

TEST_F(SqliteTest, FailuresCarrySqliteTextAndReadsCheckTheStorageClass) {
    auto ins = conn_.prepare("INSERT INTO t (a) VALUES (?1)");
    ASSERT_TRUE(ins->bind(1, sql_null));
    auto st = ins->run();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "NOT NULL constraint failed: t.a");

    auto bad = conn_.prepare("SELECT nope FROM t");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no such column: nope");

    auto row = conn_.prepare("SELECT 1.5, 'txt', NULL, 7, x'ff'");
    ASSERT_TRUE(*row->step());
    const SqliteRow r = row->row();
    // The real 1.5 is not narrowed to an integer, while the integer 7 does read as 7.0. NULL fails
    // a plain read and becomes nullopt through the opt_ reads, which still reject a wrong type:
    // opt_text on 7 fails.
    EXPECT_FALSE(r.int64(0));
    EXPECT_EQ(*r.real(3), 7.0);
    EXPECT_FALSE(r.int64(1));
    EXPECT_FALSE(r.int64(2));
    EXPECT_EQ(*r.opt_int64(2), std::nullopt);
    EXPECT_EQ(*r.opt_text(2), std::nullopt);
    EXPECT_FALSE(r.opt_text(3));
    EXPECT_FALSE(r.text(4));
    // The columns are 0 to 4, so index 9, like an unknown name, has to come back as an error.
    EXPECT_FALSE(r.int64(9));
    EXPECT_FALSE(r.int64("missing"));
    EXPECT_EQ(r.int64(0).error(), "Invalid column type Real at index: 0, name: 1.5");

    auto empty = conn_.prepare("SELECT a FROM t");
    auto none = empty->single_int64();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Query returned no rows");
}

// An empty text is bound as the empty text, whatever view carries it.
TEST_F(SqliteTest, EmptyTextsBindAsTextNotNull) {
    auto ins = conn_.prepare("INSERT INTO t (a, b) VALUES (?1, ?2)");
    // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL,
    // so the binding must treat this case apart. With NULL stored, b = '' would match nothing and
    // the count would be 0.
    ASSERT_TRUE(ins->bind_all(1, std::string_view{}));
    ASSERT_TRUE(ins->run());
    EXPECT_EQ(*conn_.query_int64("SELECT COUNT(*) FROM t WHERE b = ''"), 1);
}

// A savepoint keeps its writes only when released, alone or inside an
// outer transaction, and going away unreleased undoes just its own writes.
TEST_F(SqliteTest, SavepointsKeepOrUndoTheirWritesAloneOrNested) {
    auto count = [&] { return *conn_.query_int64("SELECT COUNT(*) FROM t"); };
    {
        SqliteSavepoint sp(conn_, "one");
        ASSERT_TRUE(sp.opened());
        ASSERT_TRUE(conn_.exec("INSERT INTO t (a) VALUES (1)"));
        // With no transaction around it, releasing the outermost savepoint commits, so autocommit
        // is on again afterwards.
        ASSERT_TRUE(sp.release());
    }
    EXPECT_TRUE(conn_.in_autocommit());
    EXPECT_EQ(count(), 1);
    {
        SqliteSavepoint sp(conn_, "two");
        ASSERT_TRUE(conn_.exec("INSERT INTO t (a) VALUES (2)"));
    }
    EXPECT_TRUE(conn_.in_autocommit());
    EXPECT_EQ(count(), 1);

    ASSERT_TRUE(conn_.exec("BEGIN"));
    ASSERT_TRUE(conn_.exec("INSERT INTO t (a) VALUES (3)"));
    {
        SqliteSavepoint sp(conn_, "inner");
        ASSERT_TRUE(conn_.exec("INSERT INTO t (a) VALUES (4)"));
        // Undoes row 4 only, since row 3 was written before the savepoint opened. The name can
        // then be used again; its release merges row 5 into the outer transaction, giving 1,3,5
        // after COMMIT.
        sp.rollback();
    }
    {
        SqliteSavepoint sp(conn_, "inner");
        ASSERT_TRUE(conn_.exec("INSERT INTO t (a) VALUES (5)"));
        ASSERT_TRUE(sp.release());
    }
    EXPECT_FALSE(conn_.in_autocommit()) << "the outer transaction stays open";
    ASSERT_TRUE(conn_.exec("COMMIT"));
    auto rows = conn_.prepare("SELECT group_concat(a, ',') FROM (SELECT a FROM t ORDER BY a)");
    ASSERT_TRUE(*rows->step());
    EXPECT_EQ(*rows->row().text(0), "1,3,5");
}

// A transaction keeps its writes only when committed; a COMMIT that fails
// (here a deferred foreign key left dangling) undoes them all and leaves the
// connection in autocommit, and a second one cannot nest inside it.
TEST_F(SqliteTest, TransactionsCommitOrUndoEverythingEvenWhenTheCommitFails) {
    auto count = [&] { return *conn_.query_int64("SELECT COUNT(*) FROM t"); };
    {
        SqliteTransaction tx(conn_);
        ASSERT_TRUE(tx.opened());
        ASSERT_TRUE(conn_.exec("INSERT INTO t (a) VALUES (1)"));
        SqliteTransaction nested(conn_);
        EXPECT_FALSE(nested.opened());
        ASSERT_TRUE(tx.commit());
    }
    EXPECT_EQ(count(), 1);
    {
        SqliteTransaction tx(conn_);
        ASSERT_TRUE(conn_.exec("INSERT INTO t (a) VALUES (2)"));
    }
    EXPECT_TRUE(conn_.in_autocommit());
    EXPECT_EQ(count(), 1);

    ASSERT_TRUE(conn_.exec("PRAGMA foreign_keys=ON; CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                           "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    SqliteTransaction tx(conn_);
    ASSERT_TRUE(conn_.exec("INSERT INTO t (a) VALUES (3)"));
    // No parent 42 exists, but a deferred key is checked only at COMMIT, so the insert itself
    // succeeds.
    ASSERT_TRUE(conn_.exec("INSERT INTO child VALUES (42)"));
    auto st = tx.commit();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("FOREIGN KEY"), std::string::npos) << st.error();
    // SQLite keeps the transaction open when a deferred key fails the COMMIT. Autocommit here
    // therefore shows that commit() rolled back, taking row 3 and the child row with it.
    EXPECT_TRUE(conn_.in_autocommit());
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(*conn_.query_int64("SELECT COUNT(*) FROM child"), 0);
}

// A close with cached statements checkpoints a WAL database and removes its
// journal; the connection then refuses every use in words instead of
// reaching into a closed handle.
TEST_F(SqliteTest, CloseCheckpointsTheJournalAndLaterUseFails) {
    ASSERT_TRUE(conn_.exec("PRAGMA journal_mode=WAL"));
    for (int i = 0; i < 50; ++i) {
        auto stmt = conn_.prepare_cached("INSERT INTO t (a, b) VALUES (?1, 'row')");
        ASSERT_TRUE(stmt);
        ASSERT_TRUE((*stmt)->bind_all(i));
        ASSERT_TRUE((*stmt)->run());
    }
    const auto wal = (dir_ / "t.db").string() + "-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    // One text run fifty times keeps one cached statement. It is still prepared when close()
    // starts and must be finalized, since SQLite finishes closing only once no statement is left.
    ASSERT_EQ(conn_.cached_statement_count(), 1u);

    ASSERT_TRUE(conn_.close());
    EXPECT_FALSE(std::filesystem::exists(wal));
    EXPECT_FALSE(std::filesystem::exists((dir_ / "t.db").string() + "-shm"));
    EXPECT_TRUE(conn_.close()) << "a second close does nothing";
    EXPECT_EQ(conn_.exec("SELECT 1").error(), "the database is closed");
    EXPECT_EQ(conn_.prepare_cached("SELECT 1").error(), "the database is closed");
    EXPECT_EQ(conn_.query_int64("SELECT 1").error(), "the database is closed");
    EXPECT_TRUE(conn_.in_autocommit());
    EXPECT_EQ(conn_.changes(), 0);

    // The fifty rows are there without the journal, so the checkpoint moved them into the main
    // file.
    auto again = SqliteConnection::open(dir_ / "t.db", SqliteOpen::read_write);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->query_int64("SELECT count(*) FROM t").value_or(-1), 50);
}

}  // namespace
}  // namespace qivo
