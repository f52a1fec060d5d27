// The statement forms an option write is built from, on each engine, as the engine runs them in the
// isolation the connection keeps: an insert of a key's row only when the key has none, which one
// statement (one exchange) makes safe against a second writer of the same key, and an update that
// tells whether the key has a row also when the row already holds the value.

#include "Database.h"
#include "OptionTable.h"
#include "RunnerFixture.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using OptionWriteForm = RunnerTest;

// The product's insert of the key's row when it has none.
Statement insertIfMissing(const std::string &entry, const std::string &value)
{
    return InsertOptionIfMissing(TestDb::Engine(), "-", "Cards", entry, value);
}

std::size_t rowsOf(const std::string &entry)
{
    return TestDb::Query(
               "select i_value from av_ini where i_user = '-' and i_group = 'Cards' and i_entry = ?", {entry})
        .size();
}

// A first writer has inserted the key's row and not committed yet (it stands between its check and
// its end); a second writer's insert of the same key, on a connection of its own in autocommit,
// waits for it, then finds the row and inserts nothing. Without the wait the key would end with
// two rows.
TEST_F(OptionWriteForm, insertIfMissingWaitsForAnUncommittedInsertOfTheKeyThenAddsNothing)
{
    Connection firstConnection;
    UseTestLogin(firstConnection);
    firstConnection.open();
    StatementRunner first{firstConnection};
    EXPECT_EQ(firstConnection.engine(), TestDb::Engine());
    firstConnection.beginTransaction();
    const RunResult firstInsert = first.RunSQL(insertIfMissing("HidePin", "first"), QueryMode::Command);
    ASSERT_TRUE(firstInsert.ran()) << firstInsert.failures.front();

    std::atomic<bool> secondDone = false;
    bool secondRan = false;
    std::thread second([&] {
        secondRan = run(insertIfMissing("HidePin", "second"), QueryMode::Command).ran();
        secondDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool waited = !secondDone;
    firstConnection.commit();
    second.join();
    EXPECT_TRUE(waited) << "the second insert did not wait for the first writer";
    EXPECT_TRUE(secondRan) << (shown.empty() ? std::string() : shown.front());
    EXPECT_EQ(rowsOf("HidePin"), 1u);
    EXPECT_EQ(TestDb::OptionRows(), std::vector<std::string>{"-/Cards/HidePin=first"});
}

// Two writers of a key without a row, in autocommit, at the same moment, again and again: the key
// ends with one row each time; a writer may be told of a conflict (InnoDB's deadlock), and then
// finds the other's row when it tries again.
TEST_F(OptionWriteForm, twoInsertsIfMissingAtOnceLeaveOneRow)
{
    Connection otherConnection;
    UseTestLogin(otherConnection);
    otherConnection.open();
    StatementRunner other{otherConnection};
    const int rounds = 30;
    int doubled = 0, conflicts = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string entry = "Race" + std::to_string(round);
        std::atomic<int> ready = 0;
        std::string failures[2];
        const auto insert = [&](StatementRunner &writer, int index) {
            ++ready;
            while (ready < 2) {
            }
            const RunResult inserted =
                writer.RunSQL(insertIfMissing(entry, "v" + std::to_string(index)), QueryMode::Command);
            if (inserted.failed())
                failures[index] = inserted.failures.back();
        };
        std::thread a(insert, std::ref(runner), 0);
        std::thread b(insert, std::ref(other), 1);
        a.join();
        b.join();
        for (const std::string &failure : failures) {
            if (failure.empty())
                continue;
            ++conflicts;
            EXPECT_NE(failure.find("Deadlock found"), std::string::npos) << failure;
        }
        if (rowsOf(entry) != 1)
            ++doubled;
    }
    EXPECT_EQ(doubled, 0) << "rounds of " << rounds << " that left the key without exactly one row";
    if (CurrentBackend() != Backend::Mariadb) {
        EXPECT_EQ(conflicts, 0);
    }
    RecordProperty("conflicts", conflicts);
}

// MariaDB counts only the rows an update changed: a row that already holds the value counts as
// none. The update and a count of the key's rows as one compound statement, one exchange, tell
// whether the key has a row whatever it held.
TEST_F(OptionWriteForm, updateThatCountsTheKeysRowsOnMariadb)
{
    if (!UpdateCountsItsRows(TestDb::Engine()))
        GTEST_SKIP() << "the engine counts the rows an update matched";
    const Statement update = UpdateOptionRows(TestDb::Engine(), "-", "Cards", "HidePin", "1");
    struct Case
    {
        std::vector<std::string> before;
        const char *matched;
    };
    for (const Case &c : {Case{{}, "0"}, Case{{"1"}, "1"}, Case{{"0"}, "1"}, Case{{"1", "Y"}, "2"}}) {
        TestDb::Exec("delete from av_ini");
        for (const std::string &value : c.before)
            TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', ?)", {value});
        RunResult updated = run(update, QueryMode::Query);
        ASSERT_TRUE(updated.hasRows()) << shown.front();
        EXPECT_EQ(updated.text(0, "matched"), c.matched) << c.before.size() << " rows before";
        EXPECT_EQ(TestDb::OptionRows(), std::vector<std::string>(c.before.size(), "-/Cards/HidePin=1"));
        // The statement's other results are gone with it: the next one runs on the same handle.
        RunResult counted = run({"select count(*) as n from av_ini", {}}, QueryMode::Query);
        ASSERT_TRUE(counted.hasRows());
        EXPECT_EQ(counted.text(0, "n"), std::to_string(c.before.size()));
    }
    EXPECT_TRUE(shown.empty()) << shown.front();
}

// PostgreSQL's driver sends a statement bound it is given as the server's statement_timeout, an
// exchange of its own before the connection's first statement: the driver is given none, and the
// session sends the bound in the text of the connection's first statement, so that the server
// keeps it from that statement on, with no exchange of its own.
TEST_F(OptionWriteForm, postgresServerKeepsTheBoundFromTheFirstStatementOn)
{
    if (CurrentBackend() != Backend::Postgres)
        GTEST_SKIP() << "the other drivers keep the bound without an exchange";
    RunResult shownBound = run({"show statement_timeout", {}}, QueryMode::Query);
    ASSERT_TRUE(shownBound.hasRows()) << shown.front();
    EXPECT_EQ(shownBound.text(0, "statement_timeout"), "30s");
    EXPECT_EQ(runner.statementCount(), 1);
}

} // namespace

// The same race in each isolation a data source may keep for its connections (both writers keep
// it): the insert must be safe on its own whatever the connection's own isolation.
TEST_F(OptionWriteForm, twoInsertsIfMissingAtOnceLeaveOneRowInEveryIsolation)
{
    std::vector<const char *> levels;
    std::string setSession;
    switch (CurrentBackend()) {
    case Backend::Sqlite:
        GTEST_SKIP() << "SQLite has one isolation";
    case Backend::Postgres:
        setSession = "set session characteristics as transaction isolation level ";
        levels = {"read committed", "repeatable read", "serializable"};
        break;
    case Backend::Mariadb:
        setSession = "set session transaction isolation level ";
        levels = {"read uncommitted", "read committed", "repeatable read", "serializable"};
        break;
    }
    const auto toQ = [](const Statement &statement, std::vector<QString> &values) {
        for (const std::string &value : statement.values)
            values.push_back(QString::fromStdString(value));
        return QString::fromStdString(statement.sql);
    };
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const char *level = levels[l];
        Connection writers[2];
        for (Connection &writer : writers) {
            UseTestLogin(writer);
            writer.open();
            writer.session().run(QString::fromStdString(setSession + level), {}, 0);
        }
        const int rounds = 20;
        int doubled = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::string entry = "Iso" + std::to_string(l) + "." + std::to_string(round);
            std::atomic<int> ready = 0;
            std::string failures[2];
            const auto insert = [&](int index) {
                std::vector<QString> values;
                const QString sql = toQ(insertIfMissing(entry, "v" + std::to_string(index)), values);
                ++ready;
                while (ready < 2) {
                }
                try {
                    writers[index].session().run(sql, values, 0);
                } catch (const OdbcError &error) {
                    failures[index] = error.text().toStdString();
                    // InnoDB tells one of two writers that found no row of a deadlock; it then finds
                    // the other's row when the write is tried again.
                    if (CurrentBackend() != Backend::Mariadb ||
                        error.kind() != OdbcError::Kind::WriteConflict)
                        failures[index] = "not a conflict: " + failures[index];
                    else
                        failures[index].clear();
                }
            };
            std::thread a(insert, 0);
            std::thread b(insert, 1);
            a.join();
            b.join();
            for (const std::string &failure : failures)
                EXPECT_TRUE(failure.empty()) << level << ": " << failure;
            if (rowsOf(entry) != 1)
                ++doubled;
        }
        EXPECT_EQ(doubled, 0) << level << ": rounds of " << rounds
                              << " that left the key without exactly one row";
    }
}
